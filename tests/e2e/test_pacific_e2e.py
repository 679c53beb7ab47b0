"""The built vantrel visiting the Pacific Crest radio under vantrel-sim,
through the simulated receiver's daisy chain (the radio sits on port D, with
the "type0" image: RFM96W, channel 2, 9600 baud, Moderate): the read, a change
of channel, the pass, a second visit that reads the radio's memory back, and
leaving; a silent radio; a pass whose SetChannel goes unanswered.

Env: VANTREL and VANTREL_SIM give the binaries.
"""

import os
import unittest

import simrig

VANTREL = os.environ.get("VANTREL")
VANTREL_SIM = os.environ.get("VANTREL_SIM")
MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n"
VISIT = "\nRADIO-MODEM: PACIFIC CREST\nTrying software break...\nReading. Please wait..."


def settings(channel_line, sensitivity="Moderate"):
    return ("\n\nModel RFM96W\nSensitivity %s\n%s\nLink speed 9600 baud\n(C) change\n(Q) back"
            % (sensitivity, channel_line))


CHANNEL_2 = "Channel 2 (tx=451.5000 rx=451.5000)"
CHANNEL_11 = "Channel 11 (tx=466.7625 rx=466.7625)"

PROBE = (0x02, b"")
LEAVE = (0x1D, b"\x00")
STORE = (0x1E, b"")
READS = [(0x21, bytes([1, a])) for a in range(6, 168)]


def without_proofs(commands):
    """The commands with the second read of each image read left out, once
    checked: after the reads of 6..167 in order, every address once more in
    another order."""
    out = []
    i = 0
    while i < len(commands):
        out.append(commands[i])
        i += 1
        if out[-len(READS):] == READS:
            second = commands[i:i + len(READS)]
            assert sorted(second) == sorted(READS), "the second read: every address once"
            assert second != READS, "the second read goes in another order"
            i += len(READS)
    return out


def radio_input(trace, port="D"):
    """The frames that reached the radio, as (command byte, data)."""
    return simrig.frames(simrig.wire(trace, "rx>" + port))


def radio_output(trace, port="D"):
    return simrig.frames(simrig.wire(trace, port + ">rx"), lengths=simrig.REPLY_DATA)


def plus_groups(trace, port="D"):
    """Times of the "+++" groups that reached the radio: three "+" in a row,
    after a pause or another byte."""
    stream = simrig.timed(trace, "rx>" + port)
    groups = []
    for i in range(len(stream) - 2):
        if all(b == ord("+") for _, b in stream[i:i + 3]) and (
                i == 0 or stream[i - 1][1] != ord("+") or stream[i][0] - stream[i - 1][0] > 100):
            groups.append(stream[i][0])
    return groups


# A failed pass leaves the chain set on purpose, and says what that asks of the user.
CHAIN_LEFT_SET = ("vantrel: the receiver's daisy chain is left set: switch the receiver off and on before its port "
                  "is used again\n")


# Into the radio behind port D, channel 2 changed to 11, the pass, back out,
# a second visit that reads the radio's memory back, and leaving.
CHANNEL_PASS_STEPS = [
    ("(D) port D\n", "d"),
    (MENU, "p"),
    (VISIT + settings(CHANNEL_2), "c"),
    ("\n\nCHANGE PARAMETERS\n(S) Sensitivity Moderate\n(C) " + CHANNEL_2 +
     "\n(L) Link speed 9600 baud\n(A) Accept\n(Q) back", "c"),
    ("\n\nSELECT CHANNEL\n(0) (tx=450.0000 rx=450.0000)\n", None),
    ("(F) (tx=458.3375 rx=458.3375)\n", "b"),
    ("(C) " + CHANNEL_11 + "\n(L) Link speed 9600 baud\n(A) Accept\n(Q) back", "a"),
    ("\nProgramming...\n\nCHANGE PARAMETERS\n(S) Sensitivity Moderate\n(C) " + CHANNEL_11, None),
    ("(A) Accept\n(Q) back", "q"),
    (settings(CHANNEL_11), "q"),
    # A second visit reads what the radio now holds.
    (MENU, "p"),
    (VISIT + settings(CHANNEL_11), "q"),
    (MENU, "q"),
    ("Disconnecting...", None),
]


def check_channel_pass(test, transcript, trace):
    """The screens and the wire traffic of CHANNEL_PASS_STEPS (test: a TestCase)."""
    test.assertNotIn("Ignore changes", transcript)
    test.assertNotIn("Turn the radio OFF and ON", transcript)

    visit = [PROBE, PROBE] + READS
    # The pass: the three writes, then the store.
    program = [(0x03, b"\x0b"), (0x05, b"\x03"), (0x20, bytes([1, 151, 1])), STORE]
    test.assertEqual(without_proofs(radio_input(trace)), visit + program + [LEAVE] + visit + [LEAVE])
    replies = radio_output(trace)
    test.assertIn((0x9E, b"\x00"), replies)  # the store was confirmed
    test.assertIn((0x83, b"\x0b"), replies)

    # Two "+++" per visit: 1111 ms of silence, then 2222 ms later again
    # (never sooner; the exact times are asserted on the virtual clock).
    groups = plus_groups(trace)
    test.assertEqual(len(groups), 4)
    for first, second in (groups[0:2], groups[2:4]):
        test.assertGreaterEqual(second - first, 2200)
    # The chain is released at the end.
    test.assertTrue(simrig.sent(trace).endswith(b"$PZRVS,DSY,OFF\n\r"))


@unittest.skipUnless(VANTREL and VANTREL_SIM, "needs VANTREL and VANTREL_SIM")
class PacificVisit(unittest.TestCase):
    def run_visit(self, steps, knobs=(), status=0, stderr=""):
        sim_args = []
        for knob in knobs:
            sim_args += ["--set", knob]
        with simrig.run(VANTREL, sim_args=sim_args) as (p, trace_path):
            p.play(steps, 20)
            self.assertEqual(p.wait(20), status)
            self.assertEqual(p.stderr_text(), stderr)
            transcript = p.transcript()
            trace = simrig.read_trace(trace_path)
        return transcript, trace

    def test_read_change_channel_accept_read_back_leave(self):
        transcript, trace = self.run_visit(CHANNEL_PASS_STEPS)
        check_channel_pass(self, transcript, trace)

    def test_silent_radio(self):
        steps = [
            ("(D) port D\n", "d"),
            (MENU, "p"),
            ("\nRADIO-MODEM: PACIFIC CREST\nTrying software break...\nTurn the radio OFF and ON\nTrying..."
             "\nCan not establish communication\n" + MENU, "q"),
            ("Disconnecting...", None),
        ]
        _, trace = self.run_visit(steps, knobs=["D.silent=1"])
        frames = radio_input(trace)
        # Three probes, then one power-up window of 51 probes; no LeaveSetup.
        self.assertEqual(frames, [PROBE] * 3 + [(0x22, b"\x00")] * 51)

    def test_unanswered_set_channel_ends_the_program(self):
        steps = [
            ("(D) port D\n", "d"),
            (MENU, "p"),
            (VISIT + settings(CHANNEL_2), "c"),
            ("(A) Accept\n(Q) back", "s"),
            ("\n\nSELECT SENSITIVITY\n(H) High\n(M) Moderate\n(L) Low\n", "l"),
            ("(S) Sensitivity Low\n", None),
            ("(A) Accept\n(Q) back", "a"),
            ("\nProgramming...\nCommunication error. Exiting.", None),
        ]
        transcript, trace = self.run_visit(steps, knobs=["D.unanswered-command=3"], status=255,
                                           stderr=CHAIN_LEFT_SET)
        self.assertTrue(transcript.endswith("\nProgramming...\nCommunication error. Exiting."))
        frames = radio_input(trace)
        # All three writes, no StoreSettings, then LeaveSetup.
        self.assertEqual(frames[-4:], [(0x03, b"\x02"), (0x05, b"\x03"), (0x20, bytes([1, 151, 2])), LEAVE])
        # The daisy chain stays set: no release sentence after the visit.
        self.assertFalse(simrig.sent(trace).endswith(b"$PZRVS,DSY,OFF\n\r"))


if __name__ == "__main__":
    unittest.main()
