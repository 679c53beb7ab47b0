"""vantrel-web over HTTPS end to end: the built program with a self-signed
certificate made for the run (openssl req -x509), against vantrel-sim on a
pseudo-terminal, spoken to as a page speaks to it with that certificate as
the only trust anchor. The same guards as over HTTP, a Secure cookie,
modern TLS only; a plain HTTP request, a client that stalls in the
handshake or a certificate that cannot serve hurt nobody.

Env: VANTREL_WEB, VANTRELCTL and VANTREL_SIM give the binaries; the openssl
command (Debian's openssl).
"""

import json
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import unittest

import simrig
import webrig

SPREAD_C = {"radio": "spread", "radio-port": "C"}
OPENSSL = shutil.which("openssl")


def ready():
    return webrig.WEB and webrig.CTL and simrig.SIM and OPENSSL


def openssl(*args):
    done = subprocess.run([OPENSSL, *args], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError("openssl %s: %s" % (" ".join(args), done.stderr))
    return done.stdout


def make_certificate(folder, name):
    """A self-signed certificate for 127.0.0.1 and its key (EC P-256); their paths."""
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + "-key.pem")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
            "-subj", "/CN=vantrel-web test", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert)
    return cert, key


def trusting(cert, **versions):
    """A client context that trusts that certificate alone."""
    context = ssl.create_default_context(ssl.Purpose.SERVER_AUTH, cafile=cert)
    for name, value in versions.items():
        setattr(context, name, value)
    return context


@unittest.skipUnless(ready(), "VANTREL_WEB, VANTRELCTL, VANTREL_SIM and openssl")
class OverHttps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="vantrel-web-tls-")
        cls.cert, cls.key = make_certificate(cls.folder.name, "server")
        cls.tls = trusting(cls.cert)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def web(self, sim):
        return webrig.Web(sim.path, ["--tls-cert", self.cert, "--tls-key", self.key], tls=self.tls)

    def test_pairing_gives_a_secure_cookie_over_modern_tls(self):
        with simrig.LinkedSim() as sim, self.web(sim) as web:
            self.assertEqual(web.url, "https://127.0.0.1:%d/?code=%s" % (web.port, web.code))
            # The log names the certificate, as the phone's browser shows it.
            fingerprint = openssl("x509", "-noout", "-fingerprint", "-sha256", "-in", self.cert).split("=")[1].strip()
            self.assertEqual(web.proc.stderr.readline(),
                             "vantrel-web: HTTPS; the certificate's SHA-256 fingerprint is %s\n" % fingerprint)
            status, _, page = web.request("GET", "/")
            self.assertEqual(status, 401)
            self.assertNotIn(b"<script", page)
            self.assertEqual(web.get("info")[0], 401)
            status, headers = web.pair()
            self.assertEqual((status, headers["location"]), (303, "/"))
            flags = [f.strip() for f in headers["set-cookie"].split(";")[1:]]
            self.assertEqual(sorted(flags), ["HttpOnly", "Path=/", "SameSite=Strict", "Secure"])
            self.assertEqual(web.get("info")[0], 200)
            status, _, page = web.request("GET", "/")
            self.assertEqual(status, 200)
            self.assertIn(b"<script", page)
            # A new code for a second phone names https too.
            status, _, data = web.post("pair")
            self.assertEqual(status, 200)
            self.assertRegex(data["url"], r"^https://127\.0\.0\.1:%d/\?code=[0-9a-f]{24}$" % web.port)

            for versions, expected in [({}, {"TLSv1.2", "TLSv1.3"}),
                                       ({"maximum_version": ssl.TLSVersion.TLSv1_2}, {"TLSv1.2"})]:
                with self.subTest(versions), socket.create_connection((web.address, web.port), timeout=30) as raw, \
                        trusting(self.cert, **versions).wrap_socket(raw, server_hostname="127.0.0.1") as s:
                    self.assertIn(s.version(), expected)
                    self.assertIsNone(s.compression())
                    if s.version() == "TLSv1.2":
                        self.assertRegex(s.cipher()[0], r"^ECDHE-(ECDSA|RSA)-(AES\d+-GCM|CHACHA20-POLY1305)")

    def test_a_bad_host_and_a_post_from_another_origin_are_403(self):
        with simrig.LinkedSim(trace=True) as sim, self.web(sim) as web:
            web.pair()
            for host in ["evil.example:%d" % web.port, "localhost:%d" % web.port]:
                with self.subTest(host=host):
                    self.assertEqual(web.request("GET", "/api/v1/info", headers={"Host": host})[0], 403)
                    status, _, _ = web.request("POST", "/api/v1/show", SPREAD_C,
                                               {"Host": host, "Origin": "https://" + host})
                    self.assertEqual(status, 403)
            # The page's own origin is https: the same address over http is another site.
            for origin in ["http://127.0.0.1:%d" % web.port, "https://evil.example", "null", None]:
                with self.subTest(origin=origin):
                    headers = {"Origin": origin} if origin else {}
                    status, _, data = web.request("POST", "/api/v1/set", {"settings": {"retries": 0}, **SPREAD_C},
                                                  headers)
                    self.assertEqual(status, 403, data)
            sim.stop()
            self.assertEqual(simrig.sent(simrig.read_trace(sim.trace)), b"", "nothing went to the line")

    def test_one_operation_at_a_time_with_its_progress_pushed(self):
        with simrig.LinkedSim() as sim, self.web(sim) as web:
            web.pair()
            with web.events() as one, web.events() as two:
                results = []
                t = threading.Thread(
                    target=lambda: results.append(web.post("set", {"settings": {"frequency-plan": 4}, **SPREAD_C})))
                t.start()
                for ev in (one, two):
                    ev.wait_for("stage", lambda d: d["text"] == "programming the radio")
                status, _, data = web.post("show", SPREAD_C)
                self.assertEqual(status, 409, data)
                self.assertEqual(data["busy"]["command"], "set")
                for ev in (one, two):
                    end = ev.wait_for("end")
                    self.assertEqual((end["command"], end["status"], end["result"]), ("set", 0, "verified"))
                t.join(webrig.RUN_TIMEOUT)
                self.assertEqual(results[0][0], 200)
                self.assertEqual(results[0][2]["result"], "verified")
            self.assertEqual([(c["command"], c["outcome"]) for c in web.history()], [("set", "verified")])

    def test_plain_http_to_the_https_port_is_refused_and_it_serves_on(self):
        with simrig.LinkedSim() as sim, self.web(sim) as web:
            plain = webrig.Web.__new__(webrig.Web)
            plain.__dict__.update(web.__dict__, scheme="http", cookie=None)
            status, headers, page = plain.request("GET", "/?code=" + web.code)
            self.assertEqual(status, 400)
            self.assertEqual(headers["connection"], "close")
            self.assertIn(b"https://", page)
            self.assertNotIn("set-cookie", headers)
            # Nor bytes that are neither.
            with socket.create_connection((web.address, web.port), timeout=30) as s:
                s.sendall(b"\x00\x01\x02\x03 no request\r\n\r\n")
                try:
                    answer = s.recv(4096)
                except ConnectionResetError:
                    answer = b""
                self.assertEqual(answer, b"", "closed without an answer")
            self.assertIsNone(web.proc.poll())
            # The code was not spent over plain HTTP.
            self.assertEqual(web.pair()[0], 303)
            self.assertEqual(web.get("info")[0], 200)

    def test_a_client_stalled_in_the_handshake_holds_up_no_other(self):
        with simrig.LinkedSim() as sim, self.web(sim) as web, \
                socket.create_connection((web.address, web.port), timeout=30) as silent, \
                socket.create_connection((web.address, web.port), timeout=30) as halfway:
            # One says nothing; one begins a ClientHello and stops.
            halfway.sendall(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03")
            self.assertEqual(web.pair()[0], 303)
            self.assertEqual(web.get("info")[0], 200)
            with web.events() as ev:
                self.assertIsNone(ev.wait_for("state"))
            # Both still held open, waiting on their own time-out.
            for s in (silent, halfway):
                s.setblocking(False)
                with self.assertRaises(BlockingIOError):
                    s.recv(1)

    def test_a_certificate_or_key_that_cannot_serve_ends_it_at_start(self):
        folder = self.folder.name
        other_cert, other_key = make_certificate(folder, "other")
        garbage = os.path.join(folder, "garbage.pem")
        with open(garbage, "w") as f:
            f.write("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n")
        locked = os.path.join(folder, "locked-key.pem")
        openssl("pkey", "-in", self.key, "-aes256", "-passout", "pass:secret", "-out", locked)
        missing = os.path.join(folder, "missing.pem")
        cases = [
            (["--tls-cert", missing, "--tls-key", self.key], "--tls-cert %s: cannot read it: No such file" % missing),
            (["--tls-cert", garbage, "--tls-key", self.key], "--tls-cert %s: no certificate in it (" % garbage),
            (["--tls-cert", self.key, "--tls-key", self.key], "--tls-cert %s: no certificate in it (" % self.key),
            (["--tls-cert", self.cert, "--tls-key", missing], "--tls-key %s: cannot read it: No such file" % missing),
            (["--tls-cert", self.cert, "--tls-key", self.cert],
             "--tls-key %s: no private key in it without a pass phrase (" % self.cert),
            (["--tls-cert", self.cert, "--tls-key", locked],
             "--tls-key %s: no private key in it without a pass phrase (" % locked),
            (["--tls-cert", self.cert, "--tls-key", other_key],
             "--tls-key %s: not the key of the certificate in %s" % (other_key, self.cert)),
            (["--tls-cert", other_cert], "--tls-cert: --tls-cert and --tls-key go together"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                done = subprocess.run([webrig.WEB, "--port", "/dev/null", "--listen", "127.0.0.1:0", *args],
                                      stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                      timeout=webrig.RUN_TIMEOUT)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stdout, "", "no open line")
                self.assertIn("vantrel-web: " + said, done.stderr)


if __name__ == "__main__":
    unittest.main()
