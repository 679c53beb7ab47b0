"""The built vantrel end to end under a pty console, with COM1 on a pty of the
test's own: banner, direct mode and the CONNECT TO menu, the keys, every end of
the process giving the console and the line back, a port that cannot be opened,
keys piped in, and the CPU use of open's one-second wait.

Env: VANTREL gives the binary.
"""

import os
import signal
import subprocess
import termios
import time
import unittest

from ptyconsole import SLOW, WAIT_SCALE, Program, SerialPty

VANTREL = os.environ.get("VANTREL")
MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n"
BANNER = "Vantrel ver. 4.01"

IFLAG, OFLAG, CFLAG, LFLAG, ISPEED, OSPEED, CC = range(7)


@unittest.skipUnless(VANTREL, "VANTREL names the built vantrel")
class Console(unittest.TestCase):
    def setUp(self):
        self.line = SerialPty()
        self.addCleanup(self.line.close)

    def start(self, *args, env=None):
        full = {"VANTREL_COM1": self.line.path, "VANTREL_COM2": "/nonexistent/com2"}
        full.update(env or {})
        p = Program([VANTREL, *args], env=full)
        self.addCleanup(p.close)
        return p

    def in_menu(self, *args):
        p = self.start("/d", *args)
        self.assertEqual(p.expect(MENU, timeout=5), BANNER)
        return p

    def test_direct_mode_banner_then_menu_and_ff_first_on_the_line(self):
        p = self.in_menu()
        self.assertEqual(p.transcript(), BANNER + MENU)
        self.assertEqual(self.line.read(0.5), b"\xff")
        p.send("q")
        self.assertEqual(p.wait(), 0)
        self.assertEqual(p.stderr_text(), "")
        self.assertEqual(self.line.read(0.3), b"", "with /d nothing goes to the receiver")

    def test_menu_keys(self):
        cases = [
            # legend, keys, menus printed after them, still running
            ("unknown letter redraws", "x", 1, True),
            ("digit redraws", "5", 1, True),
            ("Enter redraws", "\r", 1, True),
            # A cursor or function key is one key no menu offers: one redraw,
            # and its scan code (Down is "P", PgDn "Q") is never a letter.
            ("cursor Up: one redraw", "\x1b[A", 1, True),
            ("cursor Down (SS3): one redraw, no Pacific Crest visit", "\x1bOB", 1, True),
            ("PgDn: one redraw, no quit", "\x1b[6~", 1, True),
            ("F5 as CSI 15~: one redraw", "\x1b[15~", 1, True),
            ("F1 as SS3 P: one redraw", "\x1bOP", 1, True),
            ("Ctrl-Up (CSI 1;5A): one redraw", "\x1b[1;5A", 1, True),
            ("Linux console F1 (CSI [A): one redraw", "\x1b[[A", 1, True),
            ("Ctrl-S is a key, no frozen output", "\x13", 1, True),
            ("Ctrl-Q is a key", "\x11", 1, True),
            ("unknown sequence dropped whole, its q never quits", "\x1b[25~", 0, True),
            ("Alt-q dropped, no quit", "\x1bq", 0, True),
            ("Ctrl-C does nothing once the port is open", "\x03", 0, True),
            ("Ctrl-\\ does nothing either", "\x1c", 0, True),
        ]
        p = self.in_menu()
        for legend, keys, menus, running in cases:
            with self.subTest(legend):
                p.send(keys)
                text = p.expect_quiet(0.4)
                self.assertEqual(text, MENU * menus)
                self.assertEqual(p.running(), running)
        p.send("Q")
        self.assertEqual(p.wait(), 0)
        self.assertEqual(p.console_attrs(), p.attrs_before, "capital Q gives the console back too")

    def test_lone_esc_quits(self):
        # The end shows nothing on the console to time it by: the bound is
        # scaled for a slow run (valgrind) as every wait is.
        p = self.in_menu()
        start = time.monotonic()
        p.send("\x1b")
        self.assertEqual(p.wait(), 0)
        self.assertLess(time.monotonic() - start, 2.0 * WAIT_SCALE)

    def test_key_mode_while_running_and_console_as_before_after_q(self):
        p = self.in_menu()
        attrs = p.console_attrs()
        self.assertEqual(attrs[LFLAG] & (termios.ECHO | termios.ICANON), 0)
        self.assertTrue(attrs[LFLAG] & termios.ISIG, "break keys stay signals (ignored in vantrel)")
        self.assertTrue(attrs[OFLAG] & termios.OPOST, "\\n still a new line")
        self.assertEqual(attrs[CC][termios.VMIN], 1)
        self.assertEqual(attrs[CC][termios.VSUSP], b"\x00", "no suspend key")
        self.assertFalse(p.console_nonblocking(), "the shell shares standard input: never O_NONBLOCK")
        p.send("q")
        self.assertEqual(p.wait(), 0)
        self.assertEqual(p.console_attrs(), p.attrs_before)
        self.assertFalse(p.console_nonblocking())

    def test_every_end_gives_console_and_line_back(self):
        cases = [
            # legend, how it ends, exit status or None for "not 0"
            ("q", lambda p: p.send("q"), 0),
            ("SIGTERM", lambda p: p.kill(signal.SIGTERM), -signal.SIGTERM),
            ("SIGHUP", lambda p: p.kill(signal.SIGHUP), 1),
            ("crash signal", lambda p: p.kill(signal.SIGSEGV), None),
        ]
        for legend, end, status in cases:
            with self.subTest(legend):
                p = self.in_menu()
                self.line.read(0.2)
                end(p)
                got = p.wait()
                if status is None:
                    self.assertNotEqual(got, 0)
                else:
                    self.assertEqual(got, status)
                self.assertEqual(p.console_attrs(), p.attrs_before)
                self.assertEqual(self.line.attrs(), self.line.attrs_before,
                                 "the line's own settings back")

    def test_closing_the_console_ends_with_status_1(self):
        p = self.in_menu()
        p.close_console()
        self.assertEqual(p.wait(), 1)
        self.assertEqual(p.stderr_text(), "vantrel: console closed\n")
        self.assertEqual(self.line.attrs(), self.line.attrs_before, "exitHook closed the port")

    def test_second_port(self):
        p = self.start("/d", "/2", env={"VANTREL_COM2": self.line.path, "VANTREL_COM1": "/nonexistent/com1"})
        p.expect(MENU)
        self.assertEqual(self.line.read(0.5), b"\xff")
        p.send("q")
        self.assertEqual(p.wait(), 0)
        self.assertEqual(p.stderr_text(), "")

    def test_port_that_cannot_be_opened_reports_once_and_the_flow_goes_on(self):
        p = self.start(env={"VANTREL_COM1": "/nonexistent/ttyS0"})
        p.expect(BANNER + "\n\nCONNECTING TO THE RECEIVER\n", timeout=2)
        p.expect("Can't communicate\n", timeout=20)
        self.assertEqual(p.wait(), 0)
        self.assertNotIn("CONNECT TO\n", p.transcript())
        first, *listing = p.stderr_text().splitlines()
        self.assertEqual(first, "vantrel: cannot open COM1 (/nonexistent/ttyS0): No such file or directory")
        self.assertTrue(listing == ["vantrel: no serial ports found on this machine"]
                        or listing[-1].startswith("vantrel: choose one with VANTREL_COM1="), listing)

    def test_open_waits_its_second_without_burning_the_processor(self):
        p = self.start("/d")
        self.assertEqual(self.line.read(2.0, count=1), b"\xff")
        time.sleep(0.7)
        self.assertTrue(p.running())
        cpu = p.cpu_seconds()
        p.expect(MENU, timeout=3)
        print("\nCPU used by vantrel from start to the end of open's wait: %.3f s" % cpu)
        if not SLOW:
            self.assertLess(cpu, 0.15)
        p.send("q")
        self.assertEqual(p.wait(), 0)

    def test_byte_within_the_second_is_swallowed_and_the_menu_comes_early(self):
        # From the banner to the menu as the console saw them, against a run
        # that waits out its second on a silent line: whatever the machine's
        # speed, the byte cuts the wait short.
        def banner_to_menu(answer):
            p = self.start("/d")
            p.expect(BANNER, timeout=5)
            banner = p.seen_at()
            self.assertEqual(self.line.read(2.0 * WAIT_SCALE, count=1), b"\xff")
            if answer:
                self.line.write(answer)
            p.expect(MENU, timeout=3)
            took = p.seen_at() - banner
            p.send("q")
            self.assertEqual(p.wait(), 0)
            self.assertEqual(p.transcript(), BANNER + MENU, "the byte was swallowed")
            return took

        waited = banner_to_menu(b"")
        early = banner_to_menu(b"!")
        print("\nbanner to menu: %.3f s with a byte in the second, %.3f s without" % (early, waited))
        self.assertLess(early, waited - 0.5)


@unittest.skipUnless(VANTREL, "VANTREL names the built vantrel")
class PipedKeys(unittest.TestCase):
    """Standard input not a terminal: its bytes are the keys as they come."""

    def run_with(self, keys):
        with SerialPty() as line:
            return subprocess.run([VANTREL, "/d"], input=keys, capture_output=True, timeout=20,
                                  env={**os.environ, "VANTREL_COM1": line.path})

    def test_piped_keys(self):
        cases = [
            # legend, keys, status, menus, stderr
            ("q ends", b"q", 0, 1, b""),
            ("ESC is 27 at once", b"\x1b", 0, 1, b""),
            ("bytes taken one by one", b"x1q", 0, 3, b""),
            ("end of input is a closed console", b"", 1, 1, b"vantrel: console closed\n"),
            ("input ends before q", b"xy", 1, 3, b"vantrel: console closed\n"),
        ]
        for legend, keys, status, menus, err in cases:
            with self.subTest(legend):
                r = self.run_with(keys)
                self.assertEqual(r.returncode, status)
                self.assertEqual(r.stdout.decode("latin-1"), BANNER + MENU * menus)
                self.assertEqual(r.stderr, err)


if __name__ == "__main__":
    unittest.main()
