"""The Pacific Crest image read against radios that repeat a reply or miss a
request at a chosen address, with the built programs on the pty: vantrel and
vantrelb show the radio's own settings, vantrelctl shows and keeps them. A
reply names no address; before each byte was proven by a second read these
radios were shown channel 149 and written so.

The radio is cabled straight to the PC ("/d", --direct) and holds the "type0"
image: RFM96W, channel 2, 9600 baud, Moderate.

Env: VANTREL, VANTRELB, VANTRELCTL and VANTREL_SIM give the binaries.
"""

import json
import os
import subprocess
import unittest

import simrig

BUILDS = [b for b in (os.environ.get("VANTREL"), os.environ.get("VANTRELB")) if b]
CTL = os.environ.get("VANTRELCTL")

MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n"
SCREEN = ("\n\nModel RFM96W\nSensitivity Moderate\nChannel 2 (tx=451.5000 rx=451.5000)\n"
          "Link speed 9600 baud\n(C) change\n(Q) back")
SETTINGS = {"channel": {"number": 2, "tx-mhz": 451.5, "rx-mhz": 451.5}, "sensitivity": "moderate",
            "link-speed": 9600}

# The faults that fooled the read before, as vantrel-sim knobs (the Nth
# ReadMemory of an address: missed, or its reply sent again MS later).
LATE_LAST = ["read-repeat=60:1:333", "read-late=167:1:120", "answer-ms=30"]
MISSED_NEXT = ["read-repeat=141:1:50", "read-miss=142:1"]
STALE_IN_THE_CAREFUL_READ = ["read-repeat=167:1:5,141:2:250", "read-miss=142:2"]
TWO_TWICE = ["read-repeat=10:1:0,141:1:0"]
ONE_TWICE_APART = ["read-repeat=12:1:10"]

# Two reads of each address and some again: a minute is wide.
READ_S = 60


def sim_args(knobs):
    args = ["--direct", "pacific"]
    for knob in knobs:
        args += ["--set", knob]
    return args


@unittest.skipUnless(BUILDS and simrig.SIM, "VANTREL, VANTRELB and VANTREL_SIM name the built programs")
class Menus(unittest.TestCase):
    """Both programs show the radio's own settings."""

    def visit(self, knobs):
        for build in BUILDS:
            with self.subTest(os.path.basename(build)):
                with simrig.run(build, ["/d"], sim_args=sim_args(knobs)) as (p, _):
                    p.play([(MENU, "p")], 15)
                    p.expect(SCREEN, READ_S)
                    p.send("q")
                    p.expect(MENU, 10)
                    p.send("q")
                    self.assertEqual(p.wait(15), 0)
                self.assertNotIn("Channel 149", p.transcript())

    def test_a_reply_said_again_333_ms_later_and_the_last_one_late(self):
        self.visit(LATE_LAST)

    def test_a_reply_said_again_and_the_next_request_missed(self):
        self.visit(MISSED_NEXT)

    def test_a_stale_copy_in_the_careful_read_and_a_missed_request(self):
        self.visit(STALE_IN_THE_CAREFUL_READ)

    def test_two_replies_each_said_twice_back_to_back(self):
        self.visit(TWO_TWICE)

    def test_one_reply_said_twice_10_ms_apart(self):
        self.visit(ONE_TWICE_APART)


@unittest.skipUnless(CTL and simrig.SIM, "VANTRELCTL and VANTREL_SIM name the built programs")
class Vantrelctl(unittest.TestCase):
    """show --json gives the radio's own profile."""

    def show(self, knobs):
        with simrig.LinkedSim(sim_args(knobs)) as line:
            run = subprocess.run([CTL, "--port", line.path, "--direct", "--radio", "pacific", "show", "--json"],
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=READ_S * 2)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(json.loads(run.stdout)["settings"], SETTINGS, run.stderr)
        self.assertNotIn("149", run.stderr)

    def test_a_reply_said_again_333_ms_later_and_the_last_one_late(self):
        self.show(LATE_LAST)

    def test_a_reply_said_again_and_the_next_request_missed(self):
        self.show(MISSED_NEXT)

    def test_a_stale_copy_in_the_careful_read_and_a_missed_request(self):
        self.show(STALE_IN_THE_CAREFUL_READ)

    def test_two_replies_each_said_twice_back_to_back(self):
        self.show(TWO_TWICE)

    def test_one_reply_said_twice_10_ms_apart(self):
        self.show(ONE_TWICE_APART)


if __name__ == "__main__":
    unittest.main()
