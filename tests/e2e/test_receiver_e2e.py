"""The built vantrel through the simulated GPS receiver (no "/d"): the port
query, the port list, the choice, the chain sentences, the menu, the release,
and what the simulator's trace shows on the line.

Env: VANTREL and VANTREL_SIM give the binaries.
"""

import os
import time
import unittest

import simrig

VANTREL = os.environ.get("VANTREL")
VANTRELB = os.environ.get("VANTRELB")
MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n"
OFF = b"$PZRVS,DSY,OFF\n\r"
QUERY = b"$PZRVQ,PRT\n\r"
# Each answer window is 1000 ms of the program's clock; the trace's times are
# the simulator's, read a little after the program wrote.
WINDOW_MS = 1000 - 20


@unittest.skipUnless(VANTREL and simrig.SIM, "VANTREL and VANTREL_SIM name the built binaries")
class DaisyChainVisit(unittest.TestCase):

    def visit(self, sim_args, port_list, key, chain):
        """Query, list, key; returns the trace of a visit that quits at once."""
        with simrig.run(VANTREL, sim_args=sim_args) as (p, trace):
            p.expect("\n\nCONNECTING TO THE RECEIVER\nQuerying...", 5)
            # The list comes only after both answer windows.
            self.assertEqual(p.expect("\n\nDAISY CHAIN THROUGH\n", 5), "")
            self.assertEqual(p.expect(port_list, 2), "")
            self.assertEqual(p.expect_quiet(0.3), "", "nothing after the port list before the key")
            p.send(key)
            self.assertEqual(p.expect("Setting daisy chain...", 2), "")
            self.assertEqual(p.expect(MENU, 5), "")
            p.send("q")
            self.assertEqual(p.expect("Disconnecting...", 2), "")
            self.assertEqual(p.wait(10), 0)
            self.assertEqual(p.since_cursor(), "")
            self.assertEqual(p.stderr_text(), "")
            line = simrig.read_trace(trace)

        timed = simrig.timed_sentences(line)
        self.assertEqual([s for _, s in timed], [OFF, QUERY, *chain, OFF], line)
        times = [t for t, _ in timed]
        for before, after in zip(times, times[1:]):
            self.assertGreaterEqual(after - before, WINDOW_MS, timed)
        return line, times

    def test_pc_on_a_chooses_c(self):
        line, times = self.visit([], "(B) port B\n(C) port C\n(D) port D\n", "c",
                                 [b"$PZRVS,DSY,C,A\n\r", b"$PZRVS,DSY,A,C\n\r"])
        # The receiver answered the query with the PC's own port letter.
        self.assertIn(b"PRT,A", simrig.received(line))
        # Nothing reached the radio on C before the chain was set in both
        # directions, and the radio on D heard nothing at all.
        to_c = [t for t, _ in simrig.timed(line, "rx>C")]
        self.assertTrue(to_c, "the final OFF sentence passes through the chain")
        self.assertGreater(min(to_c), times[3])
        self.assertEqual(simrig.wire(line, "rx>D"), b"")

    def test_pc_on_b_chooses_d(self):
        self.visit(["--pc-port", "B"], "(A) port A\n(C) port C\n(D) port D\n", "D",
                   [b"$PZRVS,DSY,D,B\n\r", b"$PZRVS,DSY,B,D\n\r"])

    def test_port_letter_in_lower_case(self):
        # "PRT,b" is the PC's port B: B is left out of the list.
        self.visit(["--pc-port", "B", "--set", "lower-case-letter=1"], "(A) port A\n(C) port C\n(D) port D\n",
                   "c", [b"$PZRVS,DSY,C,B\n\r", b"$PZRVS,DSY,B,C\n\r"])


@unittest.skipUnless(VANTREL and simrig.SIM, "VANTREL and VANTREL_SIM name the built binaries")
class DaisyChainFailures(unittest.TestCase):

    def fails(self, sim_args, keys, before_failure):
        with simrig.run(VANTREL, sim_args=sim_args) as (p, trace):
            p.expect("\n\nCONNECTING TO THE RECEIVER\n", 5)
            shown = ""
            if keys:
                shown = p.expect("(D) port D\n", 5) + "(D) port D\n"
                p.send(keys)
            self.assertEqual(shown + p.expect("Can't communicate\n", 5), before_failure)
            self.assertEqual(p.wait(5), 0)
            self.assertEqual(p.since_cursor(), "", "no menu, no release")
            line = simrig.read_trace(trace)
        self.assertEqual(simrig.sentences(simrig.sent(line)), [OFF, QUERY], "nothing chained, nothing released")

    def test_silent_receiver(self):
        self.fails(["--set", "silent=1"], None, "Querying...")

    def test_answer_without_prt(self):
        self.fails(["--set", "port-answer=no-prt"], None, "Querying...")

    def test_esc_at_the_port_question(self):
        self.fails([], "\x1b", "Querying...\n\nDAISY CHAIN THROUGH\n(B) port B\n(C) port C\n(D) port D\n")

    def test_own_port_pressed(self):
        self.fails([], "a", "Querying...\n\nDAISY CHAIN THROUGH\n(B) port B\n(C) port C\n(D) port D\n")


def wait_for_positions(trace, count, timeout=10):
    """Waits until the receiver has sent the program count more position
    sentences than it had when called (the trace is written as it goes)."""
    def seen():
        return simrig.received(simrig.read_trace(trace)).count(b"$GPGGA")
    target = seen() + count
    deadline = time.monotonic() + timeout
    while seen() < target:
        if time.monotonic() > deadline:
            raise AssertionError("the receiver sent no %d position sentences within %d s" % (count, timeout))
        time.sleep(0.05)


@unittest.skipUnless(VANTREL and VANTRELB and simrig.SIM, "VANTREL, VANTRELB and VANTREL_SIM name the binaries")
class ChatteringReceiver(unittest.TestCase):
    """A logging receiver sends a position every 200 ms. While the user sits
    in CONNECT TO nobody reads the port, so at the quit a backlog far beyond
    one reply window is waiting: the release must still reach the receiver."""

    def quit_after_backlog(self, program):
        with simrig.run(program, sim_args=["--set", "rx.position-period-ms=200"]) as (p, trace):
            p.expect("(D) port D\n", 5)
            p.send("c")
            p.expect(MENU, 8)
            # Four sentences of about 70 bytes each: more than 128 bytes wait.
            wait_for_positions(trace, 4)
            p.send("q")
            self.assertEqual(p.expect("Disconnecting...", 2), "")
            self.assertEqual(p.wait(10), 0)
            self.assertEqual(p.stderr_text(), "")
            line = simrig.read_trace(trace)
        self.assertEqual(simrig.sentences(simrig.sent(line))[-1], OFF, "the release went on the line")
        # The receiver passes a chained sentence on up to its first
        # terminator, then clears the chain: the release's carriage return
        # never reaches the radio.
        self.assertTrue(simrig.wire(line, "rx>C").endswith(b"$PZRVS,DSY,OFF\n"), simrig.wire(line, "rx>C")[-40:])

    def test_vantrel_releases_the_chain(self):
        self.quit_after_backlog(VANTREL)

    def test_vantrelb_releases_the_chain(self):
        self.quit_after_backlog(VANTRELB)


if __name__ == "__main__":
    unittest.main()
