"""vantrelctl rover end to end: a base saved and its rovers programmed to
hear it, as the guide's fleet recipe does, with the built program against
vantrel-sim in real time; apply's note on the way.

Env: VANTRELCTL and VANTREL_SIM give the binaries.
"""

import json
import os
import tempfile
import unittest

import simrig
from test_ctl_e2e import CTL, ctl


@unittest.skipUnless(CTL and simrig.SIM, "VANTRELCTL and VANTREL_SIM name the built programs")
class RoverOfABase(unittest.TestCase):
    def test_pacific_rover_takes_the_reverse_pair_of_a_split_channel(self):
        # D: the base, type2 on its channel 4 (tx 460.0125, rx 465.0125); B: a
        # rover whose channel 5 is the reverse pair.
        with simrig.LinkedSim(["--set", "D.image=type2", "--port", "B=pacific",
                               "--set", "B.channel=5:465.0125/460.0125"]) as sim, \
                tempfile.TemporaryDirectory() as tmp:
            base = os.path.join(tmp, "base.json")
            status, out, err = ctl(sim.path, "--radio", "pacific", "--radio-port", "D", "save", base)
            self.assertEqual(status, 0, err)
            status, out, err = ctl(sim.path, "--radio", "pacific", "--radio-port", "B", "rover", base, "--json")
            self.assertEqual(status, 0, out + err)
            result = json.loads(out)
            self.assertEqual(result["result"], "verified")
            self.assertEqual(result["changes"][0]["to"], {"number": 5, "tx-mhz": 465.0125, "rx-mhz": 460.0125})
            self.assertEqual(result["check"]["result"], "ok", result["check"])
            # What the rover holds now, read by a run of its own, is what check
            # of the two profiles finds a link.
            rover = os.path.join(tmp, "rover.json")
            status, out, err = ctl(sim.path, "--radio", "pacific", "--radio-port", "B", "save", rover)
            self.assertEqual(status, 0, err)
            status, out, err = ctl(sim.path, "check", "--base", base, rover)
            self.assertEqual(status, 0, out + err)
            self.assertIn("no mismatch: the radios can form one link\n", out)

    def test_spread_apply_notes_a_second_sender_and_rover_makes_a_receiver(self):
        # C: the base, a broadcast transmitter; B: a receiver, then its rover;
        # D: a receive-only radio.
        with simrig.LinkedSim(["--port", "B=spread", "--set", "B.mode-code=2", "--set", "B.frequency-plan=5",
                               "--port", "D=spread", "--set", "D.transceiver=0", "--set", "D.mode-code=0"]) as sim, \
                tempfile.TemporaryDirectory() as tmp:
            base = os.path.join(tmp, "base.json")
            self.assertEqual(ctl(sim.path, "--radio", "spread", "--radio-port", "C", "save", base)[0], 0)
            # A faithful copy, with the word that it made a second sender.
            status, out, err = ctl(sim.path, "--radio", "spread", "--radio-port", "B", "apply", base)
            self.assertEqual(status, 0, out + err)
            self.assertIn("  role: receiver -> transmitter\n", out)
            self.assertIn("note: this radio now sends, as the profile's radio did; for a rover of that base use "
                          "`vantrelctl rover %s`\n" % base, out)
            status, out, err = ctl(sim.path, "--radio", "spread", "--radio-port", "B", "rover", base)
            self.assertEqual(status, 0, out + err)
            self.assertIn("  role: transmitter -> receiver\n", out)
            self.assertIn("  role receiver, a rover of a transmitter base (Broadcast)\n", out)
            self.assertIn("  no mismatch: the radios can form one link\n", out)

            # A master's slave must answer: a receive-only rover cannot be
            # one, and nothing is written to it.
            master = os.path.join(tmp, "master.json")
            with open(base) as f:
                profile = json.load(f)
            profile["settings"].update({"role": "master", "unit": 1})
            with open(master, "w") as f:
                json.dump(profile, f)
            before = ctl(sim.path, "--radio", "spread", "--radio-port", "D", "show", "--json")[1]
            status, out, err = ctl(sim.path, "--radio", "spread", "--radio-port", "D", "rover", master,
                                   "--unit", "2")
            self.assertEqual(status, 8, out + err)
            self.assertIn("this radio is receive-only; nothing was written\n", err)
            self.assertEqual(out, "")
            self.assertEqual(ctl(sim.path, "--radio", "spread", "--radio-port", "D", "show", "--json")[1], before)
