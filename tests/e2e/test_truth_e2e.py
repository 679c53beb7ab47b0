"""The screen and the radio agree: the built programs against vantrel-sim
radios that answer late, leave reads unanswered, hold a mode code the role
table does not know, or do not take a write. Nothing is shown or written
that the radio did not give; what it did not take is named.

Env: VANTREL, VANTRELB and VANTREL_SIM give the binaries.
"""

import concurrent.futures
import os
import unittest

import simrig

VANTREL = os.environ.get("VANTREL")
VANTRELB = os.environ.get("VANTRELB")
VANTREL_SIM = os.environ.get("VANTREL_SIM")
MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n"
PACIFIC = ("\n\nModel RFM96W\nSensitivity Moderate\nChannel 2 (tx=451.5000 rx=451.5000)\n"
           "Link speed 9600 baud\n(C) change\n(Q) back")


def requests(trace):
    return simrig.frames(simrig.sent(trace))


def visit(program, sim_args, steps, read_s=15):
    """(status, transcript, trace) of one run of program /d."""
    with simrig.run(program, ["/d"], sim_args=sim_args) as (p, trace):
        for text, key, seconds in steps:
            p.expect(text, timeout=seconds)
            if key is not None:
                p.send(key)
        status = p.wait(15)
        stderr = p.stderr_text()
        return status, p.transcript(), simrig.read_trace(trace), stderr


@unittest.skipUnless(VANTREL and VANTRELB and VANTREL_SIM, "needs VANTREL, VANTRELB and VANTREL_SIM")
class LateReplies(unittest.TestCase):
    def test_a_radio_answering_150_ms_late_reads_right_and_only_the_change_is_new(self):
        # The reproduction: late replies used to shift the image, and
        # changing the sensitivity then wrote another channel and speed.
        steps = [
            (MENU, "p", 5),
            ("\nReading. Please wait..." + PACIFIC, "c", 90),  # about 0.16 s an address
            ("(A) Accept\n(Q) back", "s", 5),
            ("(L) Low\n", "h", 5),
            ("(S) Sensitivity High\n", None, 5),
            ("(A) Accept\n(Q) back", "a", 5),
            ("\nProgramming...\n\nCHANGE PARAMETERS\n(S) Sensitivity High\n", None, 15),
            ("(A) Accept\n(Q) back", "q", 5),
            ("\nSensitivity High\nChannel 2 (tx=451.5000 rx=451.5000)\nLink speed 9600 baud\n", "q", 5),
            (MENU, "q", 5),
        ]
        args = ["--direct", "pacific", "--set", "reply-delay-ms=150"]
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            runs = {name: pool.submit(visit, binary, args, steps)
                    for name, binary in (("vantrel", VANTREL), ("vantrelb", VANTRELB))}
            for name, run in runs.items():
                with self.subTest(name):
                    status, transcript, trace, stderr = run.result()
                    self.assertEqual(status, 0)
                    self.assertEqual(stderr, "")
                    self.assertNotIn("Read error.", transcript)
                    sent = requests(trace)
                    # The pass writes the channel and speed the radio holds.
                    self.assertIn((3, b"\x02"), sent)
                    self.assertIn((5, b"\x03"), sent)
                    self.assertIn((32, b"\x01\x97\x00"), sent)


@unittest.skipUnless(VANTREL and VANTREL_SIM, "needs VANTREL and VANTREL_SIM")
class SpreadValues(unittest.TestCase):
    def run_spread(self, knobs, keys_after_screen, screen_part, more=()):
        sim_args = ["--direct", "spread"] + [a for k in knobs for a in ("--set", k)]
        steps = [(MENU, "s", 5), (screen_part, keys_after_screen, 15), *more]
        return visit(VANTREL, sim_args, steps)

    def test_a_retries_read_that_failed_shows_a_question_mark(self):
        status, transcript, _, _ = self.run_spread(
            ["bad-reply-commands=20"], "q", "\nFrequency Plan    1\nRetries ?\nLink    9600  \n",
            [(MENU, "q", 5)])
        self.assertEqual(status, 0)

    def test_a_link_speed_read_that_failed_shows_a_question_mark(self):
        status, _, _, _ = self.run_spread(["bad-reply-commands=14"], "q", "\nRetries 2\nLink    ?     \n(C)",
                                          [(MENU, "q", 5)])
        self.assertEqual(status, 0)

    def test_an_unknown_mode_shows_as_such_and_a_chosen_role_is_written(self):
        status, transcript, trace, _ = self.run_spread(
            ["mode-code=4"], "c", "\nMode: ?\n ??: ?\n",
            [("(M) Mode: ?\n ??: ?\n", "m", 5), ("(3) Duplex", "1", 5), ("(R) Receiver\n", "r", 5),
             ("(M) Mode: Broadcast\n rx: Receiver\n", "a", 5),
             ("\nProgramming...\n\nCHANGE PARAMETERS\n(M) Mode: Broadcast\n rx: Receiver\n", "q", 15),
             ("\nMode: Broadcast\n rx: Receiver\n", "q", 5), (MENU, "q", 5)])
        self.assertEqual(status, 0)
        self.assertIn((23, b"\x00"), requests(trace))

    def test_a_mode_write_without_reply_is_named(self):
        status, transcript, trace, _ = self.run_spread(
            ["silent-commands=23"], "c", "Mode: Broadcast\n",
            [("(A) Accept\n(Q) back", "m", 5), ("(3) Duplex", "3", 5), ("(S) Slave\n", "m", 5),
             ("(4) md4", "2", 5), ("(A) Accept\n(Q) back", "a", 5),
             ("\nProgramming...\nThe radio did not take: mode\n\nCHANGE PARAMETERS\n", None, 15),
             ("(A) Accept\n(Q) back", "\x1b", 5), ("Ignore changes (y/n)?", "y", 5), ("(Q) back", "q", 5),
             (MENU, "q", 5)])
        self.assertEqual(status, 0)
        self.assertIn((17, b"\x02"), requests(trace))


if __name__ == "__main__":
    unittest.main()
