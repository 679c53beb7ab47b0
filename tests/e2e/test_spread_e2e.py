"""The built vantrel visiting the spread-spectrum radio under vantrel-sim,
through the simulated receiver's daisy chain (the radio sits on port C):
the read, a change of the frequency plan, the pass and the read back, and
leaving; a silent radio; a pass whose EndProgramming goes unanswered.

Env: VANTREL and VANTREL_SIM give the binaries.
"""

import os
import time
import unittest

import simrig

VANTREL = os.environ.get("VANTREL")
VANTREL_SIM = os.environ.get("VANTREL_SIM")
MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n"

# Request data bytes of the radio's own commands, to cut its input into frames.
REQUEST_DATA = {28: 0, 30: 0, 14: 0, 18: 0, 20: 0, 24: 0, 26: 0, 31: 1, 13: 1, 17: 1, 19: 1, 23: 1, 25: 1}


def req(command, *data):
    body = bytes([1, command, *data])
    return body + bytes([-sum(body) & 0xFF])


SIX_READS = [req(28), req(30), req(14), req(18), req(20), req(24)]


def radio_frames(trace, port="C"):
    """What reached the radio, as [(ms of the first byte, frame)]: the wake
    byte alone, then whole request frames. Receiver sentences that went
    through the chain (the line end of the chain command before the wake
    byte, the release sentence at the end) are left out."""
    timed = simrig.timed(trace, "rx>" + port)
    while timed and timed[0][1] != 27:
        timed.pop(0)
    frames = []
    i = 0
    while i < len(timed):
        ms, b = timed[i]
        if b == ord("$"):
            while i < len(timed) and timed[i][1] != ord("\r"):
                i += 1
            i += 1
            continue
        if b == 27 or b != 1 or i + 1 >= len(timed):
            frames.append((ms, bytes([b])))
            i += 1
            continue
        length = REQUEST_DATA.get(timed[i + 1][1], 0) + 3
        frames.append((ms, bytes(x for _, x in timed[i:i + length])))
        i += length
    return frames


# A failed pass leaves the chain set on purpose, and says what that asks of the user.
CHAIN_LEFT_SET = ("vantrel: the receiver's daisy chain is left set: switch the receiver off and on before its port "
                  "is used again\n")


# Into the radio behind port C, frequency plan 1 changed to 3, the pass and
# its read back, and leaving.
PLAN_SCREEN = ("\n\nSS Transceiver v03.07\nMode: Broadcast\n tx: Transmitter\n"
               "Frequency Plan    1\nRetries 2\nLink    9600  \n(C) change\n(Q) back")
PLAN_PASS_STEPS = [
    ("(D) port D\n", "c"),
    (MENU, "s"),
    ("\nRADIO-MODEM: ZORVANE SPREAD SPECTRUM\nTrying... 9600\nReading. Please wait..." + PLAN_SCREEN, "c"),
    ("\n\nCHANGE PARAMETERS\n(M) Mode: Broadcast\n tx: Transmitter\n(F) Frequency Plan    1\n"
     "(R) Retries 2\n(L) Link    9600  \n(A) Accept\n(Q) back", "f"),
    ("\n\nSELECT FREQUENCY PLAN\n(1) (2) (3) (4) (5)\n(6) (7) (8) (9) 1(0):", "3"),
    ("(F) Frequency Plan    3\n", None),
    ("(A) Accept\n(Q) back", "a"),
    ("\nProgramming...\n\nCHANGE PARAMETERS\n", None),
    ("(A) Accept\n(Q) back", "q"),
    # The screen shows what the radio reported after the pass.
    ("\n\nSS Transceiver v03.07\nMode: Broadcast\n tx: Transmitter\nFrequency Plan    3\n", None),
    ("(C) change\n(Q) back", "q"),
    (MENU, "q"),
    ("Disconnecting...", None),
]


def check_plan_pass(test, transcript, trace):
    """The screens and the wire traffic of PLAN_PASS_STEPS (test: a TestCase)."""
    test.assertNotIn("Ignore changes", transcript)

    frames = radio_frames(trace)
    test.assertEqual([f for _, f in frames],
                     [b"\x1b", req(28)] + SIX_READS + [req(31, 2), req(26)] + SIX_READS + [req(25, 0)])
    times = [ms for ms, _ in frames]
    # A second between the wake byte and ReadVersion, and after the plan
    # (never less; the exact times are asserted on the virtual clock).
    test.assertGreaterEqual(times[1] - times[0], 990)
    test.assertGreaterEqual(times[9] - times[8], 990)

    # The radio's answers came back through the chain to the PC.
    replies = simrig.wire(trace, "C>rx")
    test.assertIn(bytes([1, 0x9C, 0x83, 0x07]), replies)
    test.assertIn(bytes([1, 0x9F, 0x02]), replies)
    test.assertIn(bytes([1, 0x9E, 0x02]), simrig.received(trace))
    # The chain is released at the end.
    test.assertTrue(simrig.sent(trace).endswith(b"$PZRVS,DSY,OFF\n\r"))


@unittest.skipUnless(VANTREL and VANTREL_SIM, "needs VANTREL and VANTREL_SIM")
class SpreadVisit(unittest.TestCase):
    def run_visit(self, steps, knobs=(), status=0, stderr=""):
        sim_args = [arg for knob in knobs for arg in ("--set", knob)]
        with simrig.run(VANTREL, sim_args=sim_args) as (p, trace):
            p.play(steps, 15)
            self.assertEqual(p.wait(15), status)
            self.assertEqual(p.stderr_text(), stderr)
            return p.transcript(), simrig.read_trace(trace)

    def test_read_change_plan_accept_read_back_leave(self):
        transcript, trace = self.run_visit(PLAN_PASS_STEPS)
        check_plan_pass(self, transcript, trace)

    def test_cursor_keys_typed_ahead_of_a_stalled_screen_stay_keys(self):
        # Up keys in one write while nothing draws the screen: the program
        # falls behind its output and reads its keys late, cut wherever its
        # reads end. Each is a key the menu does not offer, so the menu comes
        # again; never ESC (back out), "[" and "A" (Accept: a programming pass).
        ups = 250
        change = PLAN_PASS_STEPS[3][0]
        with simrig.run(VANTREL) as (p, trace):
            p.play(PLAN_PASS_STEPS[:3] + [(change, None)], 15)
            with p.output_stalled():
                p.send(b"\x1b[A" * ups)
                time.sleep(3)
            for _ in range(ups):
                p.expect(change, 15)
            p.send("q")
            p.play([(PLAN_SCREEN, "q"), (MENU, "q"), ("Disconnecting...", None)], 15)
            self.assertEqual(p.wait(15), 0)
            transcript = p.transcript()
            trace = simrig.read_trace(trace)
        self.assertNotIn("Programming...", transcript)
        self.assertEqual(transcript.count("\n\nCHANGE PARAMETERS\n"), ups + 1)
        self.assertEqual([f for _, f in radio_frames(trace)], [b"\x1b", req(28)] + SIX_READS + [req(25, 0)])

    def test_silent_radio(self):
        steps = [
            ("(D) port D\n", "c"),
            (MENU, "s"),
            ("\nTrying... 9600\nCan not establish communication\nTurn the radio OFF and ON\n" + MENU, "q"),
            ("Disconnecting...", None),
        ]
        _, trace = self.run_visit(steps, knobs=["C.silent=1"])
        self.assertEqual([f for _, f in radio_frames(trace)], [b"\x1b", req(28)])

    def test_unanswered_end_of_programming_ends_the_program(self):
        steps = [
            ("(D) port D\n", "c"),
            (MENU, "s"),
            ("(C) change\n(Q) back", "c"),
            ("(A) Accept\n(Q) back", "a"),
            ("\nProgramming...\nCommunication error. Exiting.", None),
        ]
        transcript, trace = self.run_visit(steps, knobs=["C.silent-commands=26"], status=255,
                                           stderr=CHAIN_LEFT_SET)
        self.assertTrue(transcript.endswith("\nProgramming...\nCommunication error. Exiting."), transcript[-80:])
        self.assertEqual([f for _, f in radio_frames(trace)][-2:], [req(26), req(25, 0)])
        # The daisy chain stays set: the only release sentence is the one before the query.
        self.assertEqual(simrig.sent(trace).count(b"$PZRVS,DSY,OFF"), 1)


if __name__ == "__main__":
    unittest.main()
