"""vantrelctl scan and --radio auto end to end: the built program against
vantrel-sim on a pseudo-terminal in real time, through the simulated
receiver with radios on some of its ports.

Env: VANTRELCTL and VANTREL_SIM give the binaries.
"""

import json
import os
import tempfile
import unittest

import simrig
from test_ctl_e2e import CTL, ctl


@unittest.skipUnless(CTL and simrig.SIM, "VANTRELCTL and VANTREL_SIM name the built programs")
class Scan(unittest.TestCase):
    def test_scan_names_each_port_and_releases_the_chain(self):
        # B: a receive-only spread radio, C: nothing, D: a Pacific Crest TM32.
        with simrig.LinkedSim(["--port", "B=spread", "--set", "B.transceiver=0", "--port", "C=none",
                               "--port", "D=pacific", "--set", "D.image=type4"], trace=True) as sim, \
                tempfile.TemporaryDirectory() as tmp:
            trace = os.path.join(tmp, "trace")
            status, out, err = ctl(sim.path, "--trace", trace, "scan")
            self.assertEqual(status, 0, err)
            self.assertEqual(out, "A: this PC\n"
                                  "B: spread: version 03.07, receive-only\n"
                                  "C: nothing answered\n"
                                  "D: pacific: model TM32\n"
                                  "note: a Pacific Crest radio that answers only at power-up is not found this "
                                  "way; show catches it (vantrelctl --port %s --trace %s --radio pacific "
                                  "--radio-port C show)\n" % (sim.path, trace))
            for stage in ("receiver port B: trying a spread-spectrum radio\n",
                          "receiver port C: trying a Pacific Crest radio (software break)\n",
                          "receiver port C: nothing answered\n",
                          "receiver port D: telling the radio to leave its set-up mode\n"):
                self.assertIn("vantrelctl: " + stage, err)
            lines = simrig.sentences(simrig.sent(simrig.read_trace(trace)))
            self.assertEqual(lines[:4], [b"$PZRVS,DSY,OFF\n\r", b"$PZRVQ,PRT\n\r", b"$PZRVS,DSY,B,A\n\r",
                                         b"$PZRVS,DSY,A,B\n\r"])
            # The port query is asked again before each further port.
            self.assertEqual(lines.count(b"$PZRVQ,PRT\n\r"), 3)
            self.assertEqual(lines[-1], b"$PZRVS,DSY,OFF\n\r")
            # Wide: the line's own time is about 20 s; only a hang shows. On
            # the simulator's clock, from the program's first byte to its last.
            sim.stop()
            sent = [t.at_ms for t in simrig.read_trace(sim.trace) if t.direction == "pc>sim"]
            self.assertLess(sent[-1] - sent[0], 90_000)

    def test_a_receiver_fallen_silent_ends_the_scan_with_status_4(self):
        # It answers the switch-off, the query and the chain to B, then
        # nothing more: the query before C goes unanswered.
        with simrig.LinkedSim(["--set", "rx.silent-after-sentences=4"]) as sim:
            status, out, err = ctl(sim.path, "scan")
            self.assertEqual(status, 4, err)
            self.assertEqual(out, "")
            self.assertIn("vantrelctl: the receiver does not answer on %s any more: asked for the PC's port "
                          "again before receiver port C, it said nothing\n"
                          "vantrelctl: not reached: receiver ports C and D; found before:\n"
                          "  B: nothing answered (the receiver may have been silent already)\n" % sim.path, err)

    def test_radio_auto_shows_the_one_radio_found(self):
        # The spread radio on C alone; the scan's last chain is to D.
        with simrig.LinkedSim(["--port", "D=none"]) as sim:
            status, out, err = ctl(sim.path, "--radio", "auto", "--radio-port", "auto", "show", "--json")
            self.assertEqual(status, 0, err)
            shown = json.loads(out)
            self.assertEqual(shown["family"], "spread")
            self.assertEqual(shown["read-from"]["version"], "03.07")
            self.assertIn("vantrelctl: using the spread-spectrum radio on receiver port C\n", err)


if __name__ == "__main__":
    unittest.main()
