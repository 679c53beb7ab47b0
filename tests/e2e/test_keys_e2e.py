"""Keys as a slow link (ssh) delivers them: a cursor key whose ESC arrives
well ahead of the rest of its sequence. The ESC still backs out at once; the
rest must never act as letters ("A" is Accept in CHANGE PARAMETERS). Both
programs visit the Pacific Crest radio on port D of the simulated receiver.

Env: VANTREL, VANTRELB and VANTREL_SIM give the binaries.
"""

import os
import time
import unittest

import simrig
from ptyconsole import WAIT_SCALE

VANTREL = os.environ.get("VANTREL")
VANTRELB = os.environ.get("VANTRELB")
MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n"
SETTINGS_END = "Link speed 9600 baud\n(C) change\n(Q) back"
CHANGE_END = "(A) Accept\n(Q) back"
IGNORE = "\nIgnore changes (y/n)?"

PROBE = (0x02, b"")
LEAVE = (0x1D, b"\x00")
READ_COMMAND = 0x21


@unittest.skipUnless(VANTREL and VANTRELB and simrig.SIM, "VANTREL, VANTRELB and VANTREL_SIM name the binaries")
class SplitCursorKey(unittest.TestCase):

    def up_arrow_split_in_change_parameters(self, program):
        with simrig.run(program) as (p, trace):
            p.play([("(D) port D\n", "d"), (MENU, "p"), (SETTINGS_END, "c"), (CHANGE_END, "s"),
                    ("\n\nSELECT SENSITIVITY\n", "l"), ("(S) Sensitivity Low\n", None), (CHANGE_END, None)], 20)
            # Up, its ESC 100 ms ahead of "[A". However the program read them
            # (the ESC alone, asking whether to drop the change, or all three
            # at once), CHANGE PARAMETERS is shown again with the change kept.
            p.send("\x1b")
            time.sleep(0.1 * WAIT_SCALE)
            p.send("[A")
            shown = p.expect(CHANGE_END, 10)
            self.assertNotIn("Programming...", shown)
            self.assertIn("(S) Sensitivity Low\n", shown)
            p.send("q")
            try:
                self.assertEqual(p.expect(IGNORE, 5), "")
            except AssertionError:
                # No question: "A" took effect after all, and programmed the radio.
                self.assertNotIn("Programming...", p.transcript())
                raise
            p.send("y")
            p.play([(SETTINGS_END, "q"), (MENU, "q"), ("Disconnecting...", None)], 10)
            self.assertEqual(p.wait(10), 0)
            self.assertEqual(p.stderr_text(), "")
            transcript = p.transcript()
            line = simrig.read_trace(trace)
        self.assertNotIn("Programming...", transcript)
        # On the line: the visit's reads and its leaving, nothing written.
        frames = simrig.frames(simrig.wire(line, "rx>D"))
        self.assertEqual([f for f in frames if f != PROBE and f[0] != READ_COMMAND], [LEAVE], frames)

    def test_vantrel(self):
        self.up_arrow_split_in_change_parameters(VANTREL)

    def test_vantrelb(self):
        self.up_arrow_split_in_change_parameters(VANTRELB)


if __name__ == "__main__":
    unittest.main()
