"""Every capture in tests/captures/ replayed against the built program it
names (replay.py says what a capture is and how to record one): the program
must send the recorded bytes, one by one, and print the kept screen.

Env: VANTREL, VANTRELB, VANTRELCTL and VANTREL_SIM give the binaries.
"""

import os
import shutil
import tempfile
import unittest

import replay

CAPTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "captures")
NEEDED = ("VANTREL", "VANTRELB", "VANTRELCTL")


def captures():
    return sorted(os.path.join(CAPTURES, name) for name in os.listdir(CAPTURES)
                  if os.path.isfile(os.path.join(CAPTURES, name, "visit.json")))


@unittest.skipUnless(all(os.environ.get(v) for v in NEEDED), "VANTREL, VANTRELB and VANTRELCTL name the programs")
class Captures(unittest.TestCase):
    def test_every_capture_replays(self):
        folders = captures()
        self.assertGreaterEqual(len(folders), 4)
        for folder in folders:
            with self.subTest(capture=os.path.basename(folder)):
                try:
                    replay.check(folder)
                except replay.ReplayFailed as failure:
                    self.fail(str(failure))

    def test_a_changed_byte_or_screen_fails_the_replay(self):
        """The rig can fail: a request byte, a reply byte that shows on the
        screen, and a screen line changed in a copy of a capture."""
        source = os.path.join(CAPTURES, "spread-plan-pass-direct")
        changes = [
            ("the program's ReadVersion", "line.trace", "pc>sim 01 1C E3", "pc>sim 01 1D E3",
             "the program sent 1C, the capture 1D"),
            ("the radio's retries", "line.trace", None, None, ""),
            ("the kept screen", "screen.txt", "Retries 2", "Retries 3", "the screen differs"),
        ]
        for legend, name, old, new, said in changes:
            with self.subTest(change=legend), tempfile.TemporaryDirectory() as scratch:
                folder = os.path.join(scratch, "capture")
                shutil.copytree(source, folder)
                path = os.path.join(folder, name)
                with open(path, encoding="latin-1") as f:
                    text = f.read()
                if old is None:
                    # The reply to ReadRetries (01 94 02 69): 3 instead of 2.
                    old, new = "sim>pc 02\n", "sim>pc 03\n"
                    at = text.index("sim>pc 94\n")
                    head, tail = text[:at], text[at:]
                    tail = tail.replace(old, new, 1).replace("sim>pc 69\n", "sim>pc 68\n", 1)
                    text = head + tail
                else:
                    self.assertIn(old, text)
                    text = text.replace(old, new, 1)
                with open(path, "w", encoding="latin-1") as f:
                    f.write(text)
                with self.assertRaises(replay.ReplayFailed) as caught:
                    replay.check(folder)
                self.assertIn(said, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
