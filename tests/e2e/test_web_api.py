"""vantrel-web's API end to end: the built program against vantrel-sim on a
pseudo-terminal in real time, spoken to as a page speaks to it. Nobody
without the session changes anything, no other site gets in, one
operation runs at a time, and a pass once begun finishes whatever happens
to the page or the process.

Env: VANTREL_WEB, VANTRELCTL and VANTREL_SIM give the binaries.
"""

import json
import os
import pty
import select
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import unittest

import simrig
import webrig

SPREAD_C = {"radio": "spread", "radio-port": "C"}
PACIFIC_D = {"radio": "pacific", "radio-port": "D"}


def ready():
    return webrig.WEB and webrig.CTL and simrig.SIM


@unittest.skipUnless(ready(), "VANTREL_WEB, VANTRELCTL and VANTREL_SIM name the built programs")
class NobodyElseIn(unittest.TestCase):
    def test_without_a_session_every_request_is_401_and_nothing_is_sent(self):
        with simrig.LinkedSim(trace=True) as sim, webrig.Web(sim.path) as web:
            for method, name, body in [("POST", "set", {"settings": {"retries": 0}, **SPREAD_C}),
                                       ("POST", "show", SPREAD_C), ("POST", "scan", {}), ("POST", "undo", SPREAD_C),
                                       ("POST", "pair", {}), ("GET", "history", None), ("GET", "events", None),
                                       ("GET", "info", None)]:
                with self.subTest(name):
                    status, _, data = web.request(method, "/api/v1/" + name, body, {"Origin": web.origin})
                    self.assertEqual(status, 401, data)
            # A wrong cookie is no session either.
            status, _, _ = web.request("POST", "/api/v1/show", SPREAD_C,
                                       {"Origin": web.origin, "Cookie": "vantrel-session-%d=%s" % (web.port, "0" * 64)})
            self.assertEqual(status, 401)
            status, _, page = web.request("GET", "/")
            self.assertEqual(status, 401)
            self.assertNotIn(b"<script", page)
            sim.stop()
            self.assertEqual(simrig.sent(simrig.read_trace(sim.trace)), b"", "nothing went to the line")
            self.assertFalse(os.path.exists(os.path.join(web.state, "vantrel", "journal.jsonl")))

    def test_the_code_is_good_once_and_sigusr1_makes_a_new_one(self):
        with simrig.LinkedSim() as sim, tempfile.TemporaryDirectory() as tmp, \
                webrig.Web(sim.path, ["--code-file", os.path.join(tmp, "pairing")]) as web:
            code_file = os.path.join(tmp, "pairing")

            def filed():
                self.assertEqual(stat.S_IMODE(os.stat(code_file).st_mode), 0o640)
                with open(code_file) as f:
                    return f.read()
            self.assertEqual(filed(), "open %s\n" % web.url)
            self.assertEqual(len(web.code), 24, "96 bits")
            status, headers = web.pair("0" * 24)
            self.assertEqual(status, 403)
            self.assertNotIn("set-cookie", headers)
            status, headers = web.pair()
            self.assertEqual(status, 303)
            self.assertEqual(headers["location"], "/")
            cookie = headers["set-cookie"]
            self.assertIn("HttpOnly", cookie)
            self.assertIn("SameSite=Strict", cookie)
            self.assertEqual(web.get("info")[0], 200)
            # The same code again: no second session.
            again = webrig.Web.__new__(webrig.Web)
            again.__dict__.update(web.__dict__, cookie=None)
            self.assertEqual(again.pair(web.code)[0], 403)
            self.assertIsNone(again.cookie)
            # A new code for a second phone, from the paired page and by SIGUSR1.
            status, _, data = web.post("pair")
            self.assertEqual(status, 200)
            code = data["url"].split("code=")[1]
            self.assertNotEqual(code, web.code)
            # Said where the first was, too: the log and the file never show a dead code.
            self.assertEqual(web.proc.stdout.readline(), "open %s\n" % data["url"])
            self.assertEqual(filed(), "open %s\n" % data["url"])
            # A browser paired already that opens an address again keeps its
            # session and leaves the code alone.
            status, headers, _ = web.request("GET", "/?code=" + code)
            self.assertEqual((status, headers["location"]), (303, "/"))
            self.assertNotIn("set-cookie", headers)
            web.proc.send_signal(signal.SIGUSR1)
            line = web.proc.stdout.readline()
            self.assertRegex(line, r"^open http://127\.0\.0\.1:%d/\?code=[0-9a-f]{24}\n$" % web.port)
            newest = line.split("code=")[1].strip()
            self.assertNotIn(newest, (web.code, code))
            self.assertEqual(filed(), line)
            self.assertEqual(again.pair(code)[0], 403, "a newer code was made")
            self.assertEqual(again.pair(newest)[0], 303)
            self.assertEqual(again.get("info")[0], 200)

    def test_a_host_that_is_not_ours_is_403(self):
        with simrig.LinkedSim() as sim, webrig.Web(sim.path, ["--host-name", "base.local"]) as web:
            web.pair()
            for host in ["evil.example:%d" % web.port, "127.0.0.1:%d" % (web.port + 1), "localhost:%d" % web.port,
                         "127.0.0.1"]:
                with self.subTest(host):
                    self.assertEqual(web.request("GET", "/api/v1/info", headers={"Host": host})[0], 403)
                    self.assertEqual(web.request("GET", "/", headers={"Host": host})[0], 403)
                    status, _, _ = web.request("POST", "/api/v1/show", SPREAD_C,
                                               {"Host": host, "Origin": "http://" + host})
                    self.assertEqual(status, 403)
            # The code is not spent by a request under another name.
            status, _, _ = web.request("GET", "/?code=" + web.code, headers={"Host": "evil.example"})
            self.assertEqual(status, 403)
            self.assertEqual(web.request("GET", "/api/v1/info", headers={"Host": "base.local:%d" % web.port})[0], 200)
            self.assertEqual(web.request("GET", "/", headers={"Host": "BASE.local:%d" % web.port})[0], 200)

    def test_a_post_from_another_origin_is_403(self):
        with simrig.LinkedSim(trace=True) as sim, webrig.Web(sim.path) as web:
            web.pair()
            for origin in ["http://evil.example", "http://127.0.0.1:%d" % (web.port + 1), "null",
                           "https://127.0.0.1:%d" % web.port, None]:
                with self.subTest(origin):
                    headers = {"Origin": origin} if origin else {}
                    status, _, data = web.request("POST", "/api/v1/set", {"settings": {"retries": 0}, **SPREAD_C},
                                                  headers)
                    self.assertEqual(status, 403, data)
            sim.stop()
            self.assertEqual(simrig.sent(simrig.read_trace(sim.trace)), b"")

    def test_a_huge_body_is_refused(self):
        with simrig.LinkedSim() as sim, webrig.Web(sim.path) as web:
            web.pair()
            # The header alone tells: the answer comes before any of the body.
            with socket.create_connection((web.address, web.port), timeout=30) as s:
                s.sendall(("POST /api/v1/apply HTTP/1.1\r\nHost: %s:%d\r\nOrigin: %s\r\nCookie: %s\r\n"
                           "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                           % (web.host, web.port, web.origin, web.cookie, 64 * 1024 * 1024)).encode())
                answer = b""
                while b"\r\n\r\n" not in answer:
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    answer += chunk
            self.assertTrue(answer.startswith(b"HTTP/1.1 413 "), answer)
            self.assertEqual(web.get("info")[0], 200, "still serving")


def draws_qr_codes():
    """Whether this build says it draws the pairing address as a QR code."""
    helped = subprocess.run([webrig.WEB, "--help"], capture_output=True, text=True, timeout=60)
    return "QR code" in helped.stdout


@unittest.skipUnless(ready(), "VANTREL_WEB, VANTRELCTL and VANTREL_SIM name the built programs")
class TheOpenLine(unittest.TestCase):
    BLOCKS = ("\u2580", "\u2584", "\u2588", "\x1b[")

    def test_no_qr_code_when_standard_error_is_no_terminal(self):
        with simrig.LinkedSim() as sim, webrig.Web(sim.path) as web:
            web.proc.send_signal(signal.SIGUSR1)
            web.proc.stdout.readline()
            self.assertEqual(web.stop(), -signal.SIGTERM)
            err = web.proc.stderr.read()
            self.assertIn("ended by signal 15", err)
            self.assertEqual([b for b in self.BLOCKS if b in err], [], err)

    def test_a_qr_code_of_the_address_on_a_terminal_where_the_build_draws_them(self):
        master, slave = pty.openpty()
        with simrig.LinkedSim() as sim, tempfile.TemporaryDirectory() as state:
            proc = subprocess.Popen([webrig.WEB, "--port", sim.path, "--listen", "127.0.0.1:0"],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave, text=True,
                                    env=dict(os.environ, XDG_STATE_HOME=state))
            os.close(slave)
            try:
                line = proc.stdout.readline()
                self.assertRegex(line, r"^open http://")
                proc.send_signal(signal.SIGTERM)
                # The code comes right after the line; the end after the code.
                err = b""
                while b"ended by signal 15" not in err:
                    ready_to_read, _, _ = select.select([master], [], [], webrig.RUN_TIMEOUT)
                    self.assertTrue(ready_to_read, err)
                    try:
                        err += os.read(master, 65536)
                    except OSError:  # the other end closed
                        break
                self.assertEqual(proc.wait(webrig.RUN_TIMEOUT), -signal.SIGTERM)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                proc.stdout.close()
                os.close(master)
        text = err.decode("utf-8").replace("\r\n", "\n")
        drawn = [l for l in text.split("\n") if l.startswith("\x1b[30;47;107m") and l.endswith("\x1b[0m")]
        if not draws_qr_codes():
            self.assertEqual([b for b in self.BLOCKS if b in text], [], text)
            return
        rows = [l[len("\x1b[30;47;107m"):-len("\x1b[0m")] for l in drawn]
        # A code of version 1 or more (21 modules and up) inside its quiet zone of 4.
        self.assertGreaterEqual(len(rows), (21 + 8 + 1) // 2, text)
        self.assertEqual({len(r) for r in rows}, {len(rows[0])})
        self.assertIn(len(rows[0]), (2 * len(rows) - 1, 2 * len(rows)))
        self.assertEqual(rows[0].strip(), "", "the quiet zone")
        self.assertEqual(rows[-1].strip(), "", "the quiet zone")
        self.assertEqual({r[:4] for r in rows} | {r[-4:] for r in rows}, {"    "})
        self.assertLess(text.index("\u2588"), text.index("ended by signal"))


@unittest.skipUnless(ready(), "VANTREL_WEB, VANTRELCTL and VANTREL_SIM name the built programs")
class OneSchema(unittest.TestCase):
    def test_show_set_undo_are_vantrelctls_records_and_journal(self):
        with simrig.LinkedSim() as sim, webrig.Web(sim.path) as web:
            web.pair()
            status, headers, shown = web.post("show", SPREAD_C)
            self.assertEqual(status, 200, shown)
            self.assertEqual(headers["vantrel-status"], "0")
            ctl_status, out, err = web.ctl("--radio", "spread", "--radio-port", "C", "show", "--json")
            self.assertEqual(ctl_status, 0, err)
            self.assertEqual(shown, json.loads(out))

            status, headers, result = web.post("set", {"settings": {"frequency-plan": 3, "retries": "0"}, **SPREAD_C})
            self.assertEqual(status, 200, result)
            self.assertEqual(result["result"], "verified")
            self.assertIs(result["written"], True)
            self.assertEqual(result["differences"], [])
            self.assertEqual({c["setting"]: c["to"] for c in result["changes"]}, {"frequency-plan": 3, "retries": 0})
            changes = web.history()
            self.assertEqual([(c["command"], c["outcome"]) for c in changes], [("set", "verified")])

            # vantrelctl undoes the page's change; the page sees it in the history.
            ctl_status, out, err = web.ctl("--radio", "spread", "--radio-port", "C", "undo")
            self.assertEqual(ctl_status, 0, out + err)
            status, _, history = web.get("history")
            self.assertEqual(status, 200)
            self.assertEqual([c["command"] for c in history["changes"]], ["set", "undo"])
            self.assertIsNotNone(history["changes"][0]["undone-by"])

            # A value the radio cannot take is refused before anything is written.
            status, headers, data = web.post("set", {"settings": {"retries": 9}, **SPREAD_C})
            self.assertEqual(status, 400, data)
            self.assertEqual(headers["vantrel-status"], "2")
            self.assertIn("retries", data["error"])
            self.assertEqual(len(web.history()), 2)

    def test_check_of_a_base_and_a_rover_that_cannot_talk(self):
        base = {"vantrel-profile": 1, "family": "pacific", "settings": {
            "channel": {"number": 4, "tx-mhz": 460.0125, "rx-mhz": 465.0125}, "sensitivity": "low", "link-speed": 9600}}
        rover = {"vantrel-profile": 1, "family": "pacific", "settings": {
            "channel": {"number": 2, "tx-mhz": 451.5, "rx-mhz": 451.5}, "sensitivity": "moderate", "link-speed": 4800}}
        with simrig.LinkedSim() as sim, webrig.Web(sim.path) as web:
            web.pair()
            status, headers, report = web.post("check", {"profiles": [
                {"name": "base.json", "profile": json.dumps(base), "base": True},
                {"name": "rover.json", "profile": rover}]})
            self.assertEqual(status, 200, report)
            self.assertEqual(headers["vantrel-status"], "8")
            self.assertEqual(report["result"], "mismatch")
            self.assertEqual({f["setting"] for f in report["findings"] if f["severity"] == "mismatch"},
                             {"channel", "link-speed"})
            self.assertEqual({f["profile"] for f in report["findings"]} - {None}, {"rover.json"})
            # A profile with a key given twice goes through vantrelctl's reader.
            status, _, data = web.post("check", {"profiles": [
                {"name": "twice.json", "profile": '{"vantrel-profile": 1, "vantrel-profile": 1}'},
                {"name": "rover.json", "profile": rover}]})
            self.assertEqual(status, 400)
            self.assertTrue(data["error"].startswith("twice.json: "), data)


@unittest.skipUnless(ready(), "VANTREL_WEB, VANTRELCTL and VANTREL_SIM name the built programs")
class OneOperation(unittest.TestCase):
    def start_set(self, web, results):
        def run():
            results.append(web.post("set", {"settings": {"frequency-plan": 4}, **SPREAD_C}))
        t = threading.Thread(target=run)
        t.start()
        return t

    def test_a_second_request_while_a_pass_runs_is_busy_and_both_pages_see_it(self):
        with simrig.LinkedSim() as sim, webrig.Web(sim.path) as web:
            web.pair()
            with web.events() as one, web.events() as two:
                results = []
                t = self.start_set(web, results)
                for ev in (one, two):
                    ev.wait_for("begin", lambda d: d["command"] == "set")
                    ev.wait_for("stage", lambda d: d["text"] == "programming the radio")
                status, _, data = web.post("show", SPREAD_C)
                self.assertEqual(status, 409, data)
                self.assertEqual(data["busy"]["command"], "set")
                self.assertRegex(data["busy"]["since"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
                self.assertEqual(web.get("info")[2]["busy"]["command"], "set")
                for ev in (one, two):
                    end = ev.wait_for("end")
                    self.assertEqual((end["command"], end["status"], end["result"]), ("set", 0, "verified"))
                t.join(webrig.RUN_TIMEOUT)
                self.assertEqual(results[0][2]["result"], "verified")
            # The port is free between operations: vantrelctl reads the radio.
            status, out, err = web.ctl("--radio", "spread", "--radio-port", "C", "show", "--json")
            self.assertEqual(status, 0, err)
            self.assertEqual(json.loads(out)["settings"]["frequency-plan"], 4)

    def test_sigterm_mid_pass_lets_the_pass_finish_and_the_journal_take_it(self):
        with simrig.LinkedSim() as sim, webrig.Web(sim.path) as web:
            web.pair()
            with web.events() as ev:
                results = []
                t = self.start_set(web, results)
                ev.wait_for("stage", lambda d: d["text"] == "programming the radio")
                web.proc.send_signal(signal.SIGTERM)
                end = ev.wait_for("end")
                self.assertEqual((end["status"], end["result"]), (0, "verified"))
            t.join(webrig.RUN_TIMEOUT)
            self.assertEqual(results[0][0], 200)
            self.assertEqual(results[0][2]["result"], "verified")
            self.assertEqual(web.stop(), -signal.SIGTERM)
            err = web.proc.stderr.read()
            self.assertIn("the end was asked for (signal 15) during the pass", err)
            self.assertEqual([(c["command"], c["outcome"]) for c in web.history()], [("set", "verified")])

    def test_a_page_that_goes_away_mid_pass_never_cuts_it(self):
        with simrig.LinkedSim() as sim, webrig.Web(sim.path) as web:
            web.pair()
            with web.events() as ev:
                with socket.create_connection((web.address, web.port), timeout=30) as s:
                    body = json.dumps({"settings": {"frequency-plan": 5}, **SPREAD_C}).encode()
                    s.sendall(("POST /api/v1/set HTTP/1.1\r\nHost: %s:%d\r\nOrigin: %s\r\nCookie: %s\r\n"
                               "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                               % (web.host, web.port, web.origin, web.cookie, len(body))).encode() + body)
                    # Gone before the pass began: the operation is the server's, not the request's.
                    ev.wait_for("stage", lambda d: d["text"] == "reading the radio")
                ev.wait_for("stage", lambda d: d["text"] == "programming the radio")
                end = ev.wait_for("end")
                self.assertEqual(end["result"], "verified")
            self.assertEqual([(c["command"], c["outcome"]) for c in web.history()], [("set", "verified")])


if __name__ == "__main__":
    unittest.main()
