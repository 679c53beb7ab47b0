"""The built vantrelb end to end: the BIOS build opens the port without a
byte or a wait, leaves the line as it configured it, lets Ctrl-C end the
program with the console given back, and makes the same visits as vantrel
under vantrel-sim.

Env: VANTRELB gives the binary; the visits also need VANTREL and VANTREL_SIM.
"""

import os
import signal
import termios
import time
import unittest

import simrig
from ptyconsole import WAIT_SCALE, Program, SerialPty

VANTRELB = os.environ.get("VANTRELB")
VANTREL = os.environ.get("VANTREL")
VANTREL_SIM = os.environ.get("VANTREL_SIM")
MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n"

# termios.tcgetattr fields
IFLAG, OFLAG, CFLAG, LFLAG, ISPEED, OSPEED, CC = range(7)


def set_line(path, speed, cooked):
    """Puts the far side's line at speed, cooked (7E2, echo, line editing)
    or raw, so that what the program does to it shows afterwards."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    try:
        attrs = termios.tcgetattr(fd)
        if cooked:
            attrs[IFLAG] |= termios.ICRNL | termios.IXON
            attrs[OFLAG] |= termios.OPOST | termios.ONLCR
            attrs[CFLAG] = (attrs[CFLAG] & ~termios.CSIZE) | termios.CS7 | termios.PARENB | termios.CSTOPB
            attrs[LFLAG] |= termios.ICANON | termios.ECHO | termios.ISIG
        attrs[ISPEED] = attrs[OSPEED] = speed
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
    finally:
        os.close(fd)


def assert_raw_8n1(test, attrs, speed):
    test.assertEqual((attrs[ISPEED], attrs[OSPEED]), (speed, speed))
    test.assertEqual(attrs[CFLAG] & termios.CSIZE, termios.CS8)
    test.assertEqual(attrs[CFLAG] & (termios.PARENB | termios.CSTOPB | termios.CRTSCTS), 0)
    test.assertEqual(attrs[IFLAG] & (termios.IXON | termios.IXOFF | termios.ICRNL | termios.ISTRIP), 0)
    test.assertEqual(attrs[OFLAG] & termios.OPOST, 0)
    test.assertEqual(attrs[LFLAG] & (termios.ICANON | termios.ECHO | termios.ISIG), 0)


@unittest.skipUnless(VANTRELB, "VANTRELB names the built vantrelb")
class OpenAndEnd(unittest.TestCase):
    """Direct mode with our own far end on a pty: nothing else on the line."""

    def setUp(self):
        self.com1 = SerialPty()
        self.com2 = SerialPty()
        self.addCleanup(self.com1.close)
        self.addCleanup(self.com2.close)
        for line in (self.com1, self.com2):
            set_line(line.path, termios.B2400, cooked=True)
        self.untouched = self.com2.attrs()
        self.env = {"VANTREL_COM1": self.com1.path, "VANTREL_COM2": self.com2.path}

    def test_open_sends_nothing_and_does_not_wait(self):
        with Program([VANTRELB, "/d"], env=self.env) as p:
            p.expect("Vantrel ver. 4.01")
            shown = p.seen_at()
            p.expect(MENU)
            took = p.seen_at() - shown
            self.assertEqual(self.com1.read(0.3), b"", "bytes on the line at open")
            p.send("q")
            self.assertEqual(p.wait(), 0)
            self.assertEqual(p.stderr_text(), "")
        self.assertEqual(self.com1.read(0.2), b"", "bytes on the line at the end")
        # The line stays as open configured it, also after the end.
        assert_raw_8n1(self, self.com1.attrs(), termios.B9600)
        self.assertEqual(self.com2.attrs(), self.untouched, "COM2 was touched")
        # vantrel spends a second at open on a silent line, the BIOS build
        # none: from the banner to the menu as the console saw them, against
        # vantrel's second on this machine when it is there (a slow run,
        # valgrind, slows both), else against 0.8 s scaled for a slow run.
        if not VANTREL:
            self.assertLess(took, 0.8 * WAIT_SCALE)
            return
        with SerialPty() as line, Program([VANTREL, "/d"], env={"VANTREL_COM1": line.path}) as p:
            p.expect("Vantrel ver. 4.01")
            shown = p.seen_at()
            p.expect(MENU)
            waited = p.seen_at() - shown
            p.send("q")
            self.assertEqual(p.wait(), 0)
        print("\nbanner to menu: vantrelb %.3f s, vantrel %.3f s" % (took, waited))
        self.assertLess(took, waited - 0.5)

    def test_second_port_is_the_one_configured(self):
        untouched = self.com1.attrs()
        with Program([VANTRELB, "/2", "/D"], env=self.env) as p:
            p.expect(MENU)
            p.send("Q")
            self.assertEqual(p.wait(), 0)
        assert_raw_8n1(self, self.com2.attrs(), termios.B9600)
        self.assertEqual(self.com1.attrs(), untouched, "COM1 was touched")
        self.assertEqual(self.com2.read(0.2), b"")

    def test_ctrl_c_ends_it_with_the_console_restored(self):
        with Program([VANTRELB, "/d"], env=self.env) as p:
            p.expect(MENU)
            self.assertNotEqual(p.console_attrs(), p.attrs_before, "console not in key mode")
            p.send("\x03")
            self.assertEqual(p.wait(5), -signal.SIGINT)
            self.assertEqual(p.console_attrs(), p.attrs_before)
        assert_raw_8n1(self, self.com1.attrs(), termios.B9600)

    def test_missing_device_is_named_and_the_program_goes_on(self):
        env = dict(self.env, VANTREL_COM1="/nonexistent/ttyVantrel")
        with Program([VANTRELB, "/d"], env=env) as p:
            p.expect(MENU)
            p.send("q")
            self.assertEqual(p.wait(), 0)
            err = p.stderr_text()
        self.assertIn("/nonexistent/ttyVantrel", err)
        self.assertTrue(err.startswith("vantrelb: "), err)
        self.assertEqual(err.count("/nonexistent/ttyVantrel"), 1, err)
        self.assertTrue(err.endswith("(VANTREL_COM2 for /2)\n") or
                        err.endswith("no serial ports found on this machine\n"), err)


# Each step: wait for the text, then type the key (None: type nothing).
SPREAD_VISIT = [
    ("(D) port D\n", "c"),
    (MENU, "s"),
    ("(C) change\n(Q) back", "c"),
    ("(A) Accept\n(Q) back", "f"),
    ("1(0):", "3"),
    ("(F) Frequency Plan    3\n", None),
    ("(A) Accept\n(Q) back", "a"),
    ("Programming...", None),
    ("(A) Accept\n(Q) back", "q"),
    # Read back from the radio after the pass.
    ("Frequency Plan    3\nRetries 2\n", None),
    ("(C) change\n(Q) back", "q"),
    (MENU, "q"),
    ("Disconnecting...", None),
]

PACIFIC_VISIT = [
    ("(D) port D\n", "d"),
    (MENU, "p"),
    ("Trying software break...", None),
    ("Link speed 9600 baud\n(C) change\n(Q) back", "q"),
    (MENU, "q"),
    ("Disconnecting...", None),
]


@unittest.skipUnless(VANTRELB and VANTREL and VANTREL_SIM, "needs VANTRELB, VANTREL and VANTREL_SIM")
class VisitsUnderTheSimulator(unittest.TestCase):
    """Through the simulated receiver, vantrelb makes the same visit as
    vantrel: the same screens, the same bytes to the radio, and on the PC's
    line the same bytes but for vantrel's 0xFF at open."""

    def visit(self, program, steps):
        """The console transcript and {direction: bytes} of the line."""
        with simrig.run(program, sim=VANTREL_SIM) as (p, trace):
            p.play(steps, 15)
            self.assertEqual(p.wait(15), 0)
            self.assertEqual(p.stderr_text(), "")
            transfers = simrig.read_trace(trace)
            transcript = p.transcript()
        return transcript, {t.direction: simrig.wire(transfers, t.direction) for t in transfers}

    def check_same_visit(self, steps, radio_port):
        screens_b, wire_b = self.visit(VANTRELB, steps)
        screens, wire = self.visit(VANTREL, steps)
        self.assertEqual(screens_b, screens)
        self.assertEqual(wire_b["pc>sim"][:1], b"$", "the first byte must open the first sentence")
        self.assertEqual(wire["pc>sim"][:1], b"\xff")
        self.assertEqual(wire_b["pc>sim"], wire["pc>sim"][1:])
        self.assertEqual(wire_b["rx>" + radio_port], wire["rx>" + radio_port])
        return wire_b

    def test_spread_visit_with_a_programming_pass(self):
        wire = self.check_same_visit(SPREAD_VISIT, "C")
        # The carriage return ending the chain sentence already passes the chain.
        self.assertEqual(wire["rx>C"].lstrip(b"\r")[:1], b"\x1b", "the wake-up byte 27 goes first")
        commands = simrig.frames(wire["rx>C"])
        self.assertIn((31, b"\x02"), commands, "plan 3 is index 2")
        self.assertEqual(commands[-1][0], 25, "the visit ends with the leave command")

    def test_pacific_visit(self):
        wire = self.check_same_visit(PACIFIC_VISIT, "D")
        self.assertNotIn("rx>C", wire, "the spread-spectrum radio heard something")

    def test_ctrl_c_mid_visit_restores_the_console(self):
        with simrig.run(VANTRELB, sim=VANTREL_SIM) as (p, _):
            p.expect("(D) port D\n", timeout=15)
            p.send("c")
            p.expect(MENU, timeout=15)
            p.send("s")
            p.expect("(C) change\n(Q) back", timeout=15)
            p.send("\x03")
            # The simulator passes on the signal's end as 128 + N.
            self.assertEqual(p.wait(5), 128 + signal.SIGINT)
            self.assertEqual(p.console_attrs(), p.attrs_before)


if __name__ == "__main__":
    unittest.main()
