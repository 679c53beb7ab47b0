"""vantrelctl check end to end: the built program on profile files, as a
crew uses it: save each radio (against vantrel-sim on a pseudo-terminal),
then check the files. check itself opens no port.

Env: VANTRELCTL and VANTREL_SIM give the binaries.
"""

import json
import os
import subprocess
import tempfile
import unittest

import simrig

CTL = os.environ.get("VANTRELCTL")

# A spread-spectrum visit takes a few seconds on the line; wide limits only.
RUN_TIMEOUT = simrig.RUN_TIMEOUT


def ctl(*args, cwd=None):
    """Runs vantrelctl; (status, stdout, stderr)."""
    p = subprocess.run([CTL, *args], stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT,
                       text=True, cwd=cwd)
    return p.returncode, p.stdout, p.stderr


def write(folder, name, profile):
    with open(os.path.join(folder, name), "w") as f:
        json.dump(profile, f)


def pacific(tx, rx, link, **more):
    return {"vantrel-profile": 1, "family": "pacific",
            "settings": {"channel": {"number": 2, "tx-mhz": tx, "rx-mhz": rx}, "sensitivity": "low",
                         "link-speed": link}, **more}


class Check(unittest.TestCase):
    def setUp(self):
        # A test that cannot run fails.
        self.assertTrue(CTL and simrig.SIM, "VANTRELCTL and VANTREL_SIM name the built programs")

    def test_save_each_radio_then_check_the_files(self):
        # C: the transmitter of plan 1; B: a receive-only radio as a repeater
        # (mode 14, group 1 unit 1) of plan 5 at 9600 baud.
        sim_args = ["--port", "B=spread", "--set", "C.frequency-plan=0", "--set", "C.link-speed=0",
                    "--set", "B.transceiver=0", "--set", "B.mode-code=14", "--set", "B.address=1",
                    "--set", "B.frequency-plan=4", "--set", "B.link-speed=1"]
        with simrig.LinkedSim(sim_args) as sim, tempfile.TemporaryDirectory() as tmp:
            for port, name in (("C", "base.json"), ("B", "rover.json")):
                status, out, err = ctl("--port", sim.path, "--radio", "spread", "--radio-port", port, "save",
                                       os.path.join(tmp, name))
                self.assertEqual(status, 0, err)
            status, out, err = ctl("check", "base.json", "rover.json", cwd=tmp)
            self.assertEqual(status, 8, err)
            self.assertEqual(err, "")
            lines = out.splitlines()
            self.assertEqual(lines[2:], [
                "mismatch: rover.json: frequency-plan: 5, base.json has 1",
                "mismatch: rover.json: role: repeater is of the Broadcast w/Repeater topology, "
                "base.json (transmitter) of Broadcast",
                "mismatch: rover.json: role: repeater needs a radio that transmits, and the radio the profile "
                "was saved from (read-from) is receive-only",
                "warning: rover.json: link-speed: 9600, base.json has 19200; this assumes the link speed is the "
                "radios' own link, not only their line to the receiver",
                "3 mismatches, 1 warning: the radios cannot form one link",
            ])
            self.assertTrue(lines[0].startswith("radio: base.json: spread, Broadcast, sends: frequency-plan 1, "),
                            lines[0])
            self.assertTrue(lines[1].startswith("radio: rover.json: spread, Broadcast w/Repeater, receive-only: "),
                            lines[1])

            status, out, err = ctl("check", "--json", "base.json", "rover.json", cwd=tmp)
            self.assertEqual(status, 8, err)
            doc = json.loads(out)
            self.assertEqual(doc["result"], "mismatch")
            self.assertEqual([(f["severity"], f["profile"], f["setting"]) for f in doc["findings"]], [
                ("mismatch", "rover.json", "frequency-plan"), ("mismatch", "rover.json", "role"),
                ("mismatch", "rover.json", "role"), ("warning", "rover.json", "link-speed")])
            self.assertEqual([r["transceiver"] for r in doc["radios"]], [True, False])

    def test_pacific_files_that_work_and_that_cannot_be_judged(self):
        with tempfile.TemporaryDirectory() as tmp:
            write(tmp, "base.json", pacific(451.5, 451.5, 9600))
            write(tmp, "rover.json", pacific(460.0125, 451.5, 9600))
            # A fleet script's connection options are taken; no port is opened
            # (this one does not exist).
            status, out, err = ctl("--port", "/nonexistent/tty", "--radio", "pacific", "--radio-port", "D",
                                   "check", "--base", "base.json", "rover.json", cwd=tmp)
            self.assertEqual(status, 0, err)
            self.assertEqual(out, "radio: base.json: pacific, transmits: channel 2 (tx 451.5000 rx 451.5000 MHz), "
                                  "sensitivity low, link-speed 9600\n"
                                  "radio: rover.json: pacific, receives: channel 2 (tx 460.0125 rx 451.5000 MHz), "
                                  "sensitivity low, link-speed 9600\n"
                                  "no mismatch: the radios can form one link\n")
            status, out, err = ctl("check", "--json", "--base", "base.json", "rover.json", cwd=tmp)
            self.assertEqual((status, json.loads(out)["result"]), (0, "ok"), err)

            write(tmp, "number.json", {"vantrel-profile": 1, "family": "pacific",
                                       "settings": {"channel": {"number": 4}, "link-speed": 9600}})
            for args, reason in [
                (["--base", "base.json", "number.json"], "number.json: settings.channel: only the number 4"),
                (["base.json", "rover.json"], "no radio transmits"),
                (["--base", "base.json"], "check needs the profiles of two radios or more (1 given)"),
            ]:
                with self.subTest(reason):
                    status, out, err = ctl("check", *args, cwd=tmp)
                    self.assertEqual(status, 2, err)
                    self.assertEqual(out, "")
                    self.assertTrue(err.startswith("vantrelctl: " + reason), err)


# What a terminal acts on: C0 controls but the line break, DEL, and the C1
# controls as UTF-8 (CSI is U+009B) or as the raw bytes 0x80-0x9F.
def raw_controls(data):
    text = data.decode("utf-8", errors="surrogateescape")
    return [c for c in text if (ord(c) < 0x20 and c != "\n") or 0x7F <= ord(c) <= 0x9F
            or 0xDC80 <= ord(c) <= 0xDCFF]


class OneFileOneRadio(unittest.TestCase):
    """The same file under another name is the same radio: by device and
    inode, as the system knows it."""

    def setUp(self):
        self.assertTrue(CTL, "VANTRELCTL names the built program")

    def test_every_spelling_and_link_of_the_base_is_the_base(self):
        with tempfile.TemporaryDirectory() as tmp:
            write(tmp, "base.json", pacific(451.5, 451.5, 9600))
            write(tmp, "marked.json", pacific(451.5, 451.5, 9600, transmits=True))
            write(tmp, "rover.json", pacific(451.5, 451.5, 9600))
            os.symlink("base.json", os.path.join(tmp, "link.json"))
            os.link(os.path.join(tmp, "base.json"), os.path.join(tmp, "hard.json"))
            os.symlink("marked.json", os.path.join(tmp, "marked-link.json"))
            os.mkdir(os.path.join(tmp, "sub"))
            for same in ("./base.json", "sub/../base.json", os.path.join(tmp, "base.json"), "link.json",
                         "hard.json"):
                with self.subTest(same):
                    status, out, err = ctl("check", "--base", "base.json", same, cwd=tmp)
                    self.assertEqual((status, out), (2, ""), err)
                    self.assertEqual(err, "vantrelctl: check needs the profiles of two radios or more (1 given)\n"
                                          "vantrelctl: %s is the file --base names: the same radio\n" % same)
                    status, out, err = ctl("check", "--base", "rover.json", "base.json", same, cwd=tmp)
                    self.assertEqual((status, err), (2, "vantrelctl: %s: the same file as base.json\n" % same))
            # Marked as the transmitting radio and given beside --base of
            # itself: one radio, not two that both transmit.
            status, out, err = ctl("check", "--base", "marked.json", "marked-link.json", cwd=tmp)
            self.assertEqual((status, out), (2, ""), err)
            self.assertNotIn("transmits, as", err)

    def test_frequencies_no_radio_has_are_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            write(tmp, "base.json", pacific(451.5, 451.5, 9600))
            for tx, rx, said in [(1e308, 451.5, "rover.json: channel: tx 1e+308 MHz: no radio has it"),
                                 (451.5, -54.4501, "rover.json: channel: rx -54.4501 MHz: no radio has it")]:
                with self.subTest(said):
                    write(tmp, "rover.json", pacific(tx, rx, 9600))
                    status, out, err = ctl("check", "--base", "base.json", "rover.json", cwd=tmp)
                    self.assertEqual((status, out), (2, ""), err)
                    self.assertTrue(err.startswith("vantrelctl: " + said), err)
                    self.assertLess(len(err), 200, "the number is not printed as 300 digits")


class Escaped(unittest.TestCase):
    """Text that did not come from the program reaches the terminal escaped:
    a hostile model, file names with bytes that are no UTF-8, parse errors."""

    def setUp(self):
        self.assertTrue(CTL, "VANTRELCTL names the built program")

    def test_hostile_strings_never_reach_the_terminal_raw(self):
        models = ["\u009b31mRED", "\x1b[2J", "\u0085next line", "a\x7fb"]
        names = [b"\x9b31m.json", b"\xff.json", b"\xc2\x9b31m.json", b"\x1b]0;owned\x07.json"]
        with tempfile.TemporaryDirectory() as tmp:
            write(tmp, "base.json", pacific(451.5, 451.5, 9600))
            for model in models:
                with self.subTest(model=model):
                    write(tmp, "rover.json", dict(pacific(451.5, 451.5, 9600), **{"read-from": {"model": model}}))
                    for extra in ([], ["--json"]):
                        p = subprocess.run([CTL, "check", *extra, "--base", "base.json", "rover.json"], cwd=tmp,
                                           stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)
                        self.assertEqual(p.returncode, 0, p.stderr)
                        self.assertEqual(raw_controls(p.stdout), [], p.stdout)
                    # JSON still carries the model as it was.
                    self.assertEqual(json.loads(p.stdout)["radios"][1]["model"], model)
            for name in names:
                with self.subTest(name=name):
                    path = os.path.join(os.fsencode(tmp), name)
                    for text in (None, b'{"vantrel-profile":1,"family":"pac\xff\x9b"}'):
                        if text is not None:
                            with open(path, "wb") as f:
                                f.write(text)
                        p = subprocess.run([CTL, "check", "--base", os.path.join(tmp, "base.json"), path],
                                           stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)
                        self.assertEqual(p.returncode, 2, p.stderr)
                        self.assertEqual(raw_controls(p.stderr), [], p.stderr)
                        self.assertIn(b"vantrelctl: ", p.stderr)
            # Options and their values, and the port named.
            for args in (["--radio", "\x1b[31m\u009b", "--direct", "show"], ["\u009bbogus"],
                         ["--port", "/nonexistent/\x1b[2J\u009b", "--radio", "spread", "--direct", "show"],
                         ["--trace", "/nonexistent/\u009b\x1b", "--radio", "spread", "--direct", "show"]):
                with self.subTest(args=args):
                    p = subprocess.run([CTL, *args], stdin=subprocess.DEVNULL, capture_output=True,
                                       timeout=RUN_TIMEOUT)
                    self.assertIn(p.returncode, (2, 3), p.stderr)
                    self.assertEqual(raw_controls(p.stderr), [], p.stderr)
                    self.assertIn(b"\\u009B", p.stderr)


if __name__ == "__main__":
    unittest.main()
