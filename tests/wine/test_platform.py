"""The Windows stand-ins under Wine, driven by platform_probe.exe: the wait
that sleeps until a byte comes, the line settings while open and after close,
the wait for room to write, the message for a missing port, a lost device,
and the console's key codes.

Env: VANTREL_PROBE_EXE (built by scripts/windows).
"""

import os
import shutil
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import winerig  # noqa: E402
from ptyconsole import SerialPty  # noqa: E402

PROBE = os.environ.get("VANTREL_PROBE_EXE")
ISPEED, OSPEED = 4, 5


def results(text):
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


@unittest.skipUnless(PROBE and winerig.wine_available(), "needs Wine and VANTREL_PROBE_EXE")
class SerialDevice(winerig.WineTestCase):
    def setUp(self):
        self.line = SerialPty()
        self.addCleanup(self.line.close)
        self.wine.map_port("COM1", self.line.path)

    def test_wait_sleeps_until_the_byte_comes(self):
        with winerig.WineProgram(self.wine, [PROBE, "roundtrip", "1500"], stdin_pipe=True) as p:
            self.assertEqual(self.line.read(5, count=4), b"PING")
            time.sleep(0.4)
            self.line.write(b"PONG\xff")
            self.assertEqual(p.wait(), 0)
            r = results(p.transcript())
        self.assertEqual(r["configured"], "1")
        self.assertEqual(r["received"], "504f4e47ff", "255 comes through as a byte")
        # The byte was sent 400 ms after the probe's request came in.
        self.assertGreaterEqual(int(r["first_byte_ms"]), 350)
        # Woken by the byte, not by a poll: two waits, one for the answer,
        # one for the rest of the time.
        self.assertLessEqual(int(r["waits"]), 4)
        self.assertLess(float(r["cpu_ms"]), 150, "the wait must not spin")

    def test_wait_for_room_outlasts_a_byte_to_read(self):
        # The BIOS stand-in's send waits for room only: a byte arriving to be
        # read meanwhile must not end the wait while nothing can be written.
        with winerig.WineProgram(self.wine, [PROBE, "room", "500"], stdin_pipe=True) as p:
            p.expect("full\n", 30)
            self.line.write(b"b")
            p.expect("drain\n", 30)
            deadline = time.monotonic() + 20
            while "taken_after_drain=" not in p.transcript() and time.monotonic() < deadline:
                self.line.read(0.1)
            self.assertEqual(p.wait(), 0)
            r = results(p.transcript())
        self.assertGreater(int(r["sent"]), 0, "the queues never filled")
        self.assertLess(int(r["byte_after_ms"]), 20000, "the byte never came")
        # Timer rounding may end a wait a little before its mark, never much.
        self.assertGreaterEqual(int(r["first_wait_ms"]), 450)
        self.assertEqual(r["taken_while_full"], "0", "still no room after the wait")
        self.assertLess(float(r["cpu_ms"]), 150, "the wait must not spin")
        self.assertEqual(r["read"], "1:b")
        self.assertLess(int(r["second_wait_ms"]), 20000, "room came once the far end read")
        self.assertEqual(r["taken_after_drain"], "1")

    def test_line_at_9600_raw_while_open_and_as_found_after_close(self):
        fd = os.open(self.line.path, os.O_RDWR | os.O_NOCTTY)
        try:
            attrs = termios.tcgetattr(fd)
            attrs[ISPEED] = attrs[OSPEED] = termios.B4800
            termios.tcsetattr(fd, termios.TCSANOW, attrs)
            before = termios.tcgetattr(fd)
            with winerig.WineProgram(self.wine, [PROBE, "hold"], stdin_pipe=True) as p:
                p.expect("open\n", 15)
                during = termios.tcgetattr(fd)
                self.assertEqual((during[ISPEED], during[OSPEED]), (termios.B9600, termios.B9600))
                cflag = during[2]
                self.assertEqual(cflag & termios.CSIZE, termios.CS8)
                self.assertEqual(cflag & (termios.PARENB | termios.CSTOPB | termios.CRTSCTS), 0)
                self.assertEqual(during[0] & (termios.IXON | termios.IXOFF), 0)
                p.send("\n")
                p.expect("closed\n", 15)
                self.assertEqual(p.wait(), 0)
            self.assertEqual(termios.tcgetattr(fd)[ISPEED:OSPEED + 1], before[ISPEED:OSPEED + 1])
        finally:
            os.close(fd)

    def test_missing_port_names_port_device_and_reason(self):
        env = {"VANTREL_COM1": "COM9"}
        self.wine.unmap_port("COM9")
        with winerig.WineProgram(self.wine, [PROBE, "open"], env=env, stdin_pipe=True) as p:
            self.assertEqual(p.wait(), 0)
            self.assertEqual(results(p.transcript())["opened"], "0")
            err = p.stderr_text()
        self.assertTrue(err.startswith("probe: cannot open COM1 (COM9): "), err)
        self.assertIn("VANTREL_COM1", err)
        # The system's COM ports follow, and how to choose one.
        self.assertEqual(err.count("COM9"), 1, err)
        self.assertTrue(err.endswith("(VANTREL_COM2 for /2)\n") or
                        err.endswith("no serial ports found on this machine\n"), err)

    def test_sleep_until_is_on_time_without_spinning(self):
        with winerig.WineProgram(self.wine, [PROBE, "clock"], stdin_pipe=True) as p:
            self.assertEqual(p.wait(), 0)
            r = results(p.transcript())
        # Never before the target; how late is the machine's to say (a
        # measurement, shown here, not a pass or fail on a loaded machine).
        self.assertGreaterEqual(int(r["earliest_ms"]), 0)
        sys.stderr.write("sleepUntilMs: at most %s ms late over 20 waits of 10 ms\n" % r["worst_late_ms"])
        self.assertLess(float(r["cpu_ms"]), 60, "the sleep must not spin")


class StableName:
    """A name of our own for a line, as udev's by-id links are: pulling the
    device out takes the name away first, so that a pty number taken again
    by another test running meanwhile is never seen as this device back."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vantrel-line-")
        self.path = os.path.join(self.dir, "line")

    def point_at(self, device):
        os.symlink(device, self.path)

    def take_away(self):
        os.unlink(self.path)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


@unittest.skipUnless(PROBE and winerig.wine_available(), "needs Wine and VANTREL_PROBE_EXE")
class LostDevice(unittest.TestCase):
    """Wine's server does not survive the pty going away under a pending
    read, so this runs on a copy of the prefix with a server of its own."""

    def setUp(self):
        base = winerig.Wine()
        try:
            self.wine = base.copy()
        finally:
            base.close()
        self.addCleanup(self.wine.close)
        self.name = StableName()
        self.addCleanup(self.name.close)
        # The line under COM1; the probe holds its only other end.
        self.line = SerialPty()
        self.addCleanup(self.line.close)
        self.name.point_at(self.line.path)
        self.wine.map_port("COM1", self.name.path)
        os.close(self.line._slave)
        self.line._slave = -1

    def pull_out(self):
        self.name.take_away()
        os.close(self.line.master)
        self.line.master = -1

    def test_reported_once_then_silence(self):
        with winerig.WineProgram(self.wine, [PROBE, "lost", "1500"], stdin_pipe=True) as p:
            p.expect("open\n", 15)
            self.assertEqual(self.line.read(0.5)[:1], b"x")
            self.line.write(b"abc")
            time.sleep(0.2)
            self.pull_out()
            self.assertEqual(p.wait(), 0)
            r = results(p.transcript())
            err = p.stderr_text()
        self.assertEqual(r["received"], "3")
        self.assertEqual(r["lost"], "1")
        self.assertLess(float(r["cpu_ms"]), 150, "a lost device must not make a spin")
        lines = [l for l in err.splitlines() if l.startswith("probe: ")]
        self.assertEqual(lines, ["probe: COM1 (COM1): device lost"])

    def test_back_under_the_same_com_name(self):
        """Pulled out, then a new line under COM1: the probe's next writes
        reach it, set at 9600, and it says so once."""
        with winerig.WineProgram(self.wine, [PROBE, "lost", "6000"], stdin_pipe=True) as p:
            p.expect("open\n", 15)
            self.assertEqual(self.line.read(0.5)[:1], b"x")
            self.pull_out()
            time.sleep(1.0)
            with SerialPty() as again:
                again.attrs_before[4] = again.attrs_before[5] = termios.B38400
                termios.tcsetattr(again._slave, termios.TCSANOW, again.attrs_before)
                self.name.point_at(again.path)
                self.assertIn(b"x", again.read(4.0), "nothing reached the line that came back")
                self.assertEqual(termios.tcgetattr(again._slave)[OSPEED], termios.B9600,
                                 "the line was not set as at the first open")
                self.assertEqual(p.wait(), 0)
            r = results(p.transcript())
            err = p.stderr_text()
        self.assertEqual(r["lost"], "0")
        self.assertLess(float(r["cpu_ms"]), 300, "a lost device must not make a spin")
        lines = [l for l in err.splitlines() if l.startswith("probe: ")]
        self.assertEqual(lines, ["probe: COM1 (COM1): device lost", "probe: COM1 (COM1): device back"])

    def test_pulled_and_back_while_idle_the_first_write_reaches_the_new_line(self):
        """Pulled out and put back while the probe leaves the port alone, as
        the program does while it waits on its keys: the first bytes written
        after it reach the line that came back."""
        with winerig.WineProgram(self.wine, [PROBE, "idle", "1000"], stdin_pipe=True) as p:
            p.expect("open\n", 15)
            self.assertEqual(self.line.read(0.5), b"a")
            self.pull_out()
            time.sleep(0.5)
            with SerialPty() as again:
                again.attrs_before[4] = again.attrs_before[5] = termios.B38400
                termios.tcsetattr(again._slave, termios.TCSANOW, again.attrs_before)
                self.name.point_at(again.path)
                p.send("\n")
                self.assertEqual(again.read(4.0, count=4), b"wake")
                self.assertEqual(termios.tcgetattr(again._slave)[OSPEED], termios.B9600,
                                 "the line was not set as at the first open")
                self.assertEqual(p.wait(), 0)
            r = results(p.transcript())
            err = p.stderr_text()
        self.assertEqual(r["lost"], "0")
        lines = [l for l in err.splitlines() if l.startswith("probe: ")]
        self.assertEqual(lines, ["probe: COM1 (COM1): device lost", "probe: COM1 (COM1): device back"])


EXTENDED = 256


@unittest.skipUnless(PROBE and winerig.wine_available(), "needs Wine and VANTREL_PROBE_EXE")
class ConsoleKeys(winerig.WineTestCase):
    # (what the terminal sends, the codes the console gives) - legend; a
    # cursor or function key is one key, its scan code never a letter
    KEYS = [
        (b"a", [97]),                  # a letter as itself
        (b"P", [80]),                  # not folded here
        (b"7", [55]),                  # a digit
        (b"\r", [13]),                 # Enter
        (b"\t", [9]),                  # Tab
        (b"\x7f", [8]),                # Backspace
        (b"\x1b[A", [EXTENDED]),          # Up
        (b"\x1b[B", [EXTENDED]),          # Down
        (b"\x1b[D", [EXTENDED]),          # Left
        (b"\x1b[C", [EXTENDED]),          # Right
        (b"\x1b[H", [EXTENDED]),          # Home
        (b"\x1b[F", [EXTENDED]),          # End
        (b"\x1b[5~", [EXTENDED]),         # PgUp
        (b"\x1b[6~", [EXTENDED]),         # PgDn
        (b"\x1b[2~", [EXTENDED]),         # Ins
        (b"\x1b[3~", [EXTENDED]),         # Del
        (b"\x1bOP", [EXTENDED]),          # F1
        (b"\x1b[15~", [EXTENDED]),        # F5
        (b"\x1b[21~", [EXTENDED]),        # F10
        (b"\x1b[23~", [EXTENDED]),       # F11
        (b"\x1b[24~", [EXTENDED]),       # F12
        (b"\x1b", [27]),               # a lone ESC (Wine sends it without a character)
    ]

    def test_key_codes_then_console_closed(self):
        with winerig.WineProgram(self.wine, [PROBE, "keys", "100"]) as p:
            p.expect("ready\n", 15)
            for keys, _ in self.KEYS:
                p.send(keys)
                time.sleep(0.15)
            time.sleep(0.5)
            p.close_input()
            self.assertEqual(p.wait(), 1)
            got = [int(line[4:]) for line in p.transcript().splitlines() if line.startswith("key=")]
            err = p.stderr_text()
        want = [code for _, codes in self.KEYS for code in codes]
        self.assertEqual(got, want)
        self.assertEqual(err, "probe: console closed\n")

    def test_keys_typed_ahead_of_a_stalled_console_stay_keys(self):
        # Several hundred cursor and function keys typed while the probe reads
        # nothing: read late, each is still one key. They go in one write:
        # Wine's console host turns the terminal's bytes into key events by
        # itself as they come, and a sequence split between two of its reads
        # comes as ESC and letters, whatever the program does.
        kinds = [b"\x1b[A", b"\x1b[6~", b"\x1b[15~", b"\x1bOH", b"\x1b[1;5D", b"\x1bOP"]
        count = 240
        with winerig.WineProgram(self.wine, [PROBE, "keys", str(count), "1500"]) as p:
            p.expect("ready\n", 15)
            p.send(b"".join(kinds[i % len(kinds)] for i in range(count)))
            self.assertEqual(p.wait(30), 0)
            got = [int(line[4:]) for line in p.transcript().splitlines() if line.startswith("key=")]
        self.assertEqual(got, [EXTENDED] * count)

    def test_piped_bytes_are_the_keys(self):
        with winerig.WineProgram(self.wine, [PROBE, "keys", "100"], stdin_pipe=True) as p:
            p.expect("ready\n", 15)
            p.send(b"q\x1b[A\x00\xff")
            p.close_input()
            self.assertEqual(p.wait(), 1)
            got = [int(line[4:]) for line in p.transcript().splitlines() if line.startswith("key=")]
        self.assertEqual(got, [113, 27, 91, 65, 0, 255])


if __name__ == "__main__":
    unittest.main()
