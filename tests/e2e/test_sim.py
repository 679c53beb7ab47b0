"""vantrel-sim itself, against peers of the test's own: the line is paced at
9600 baud and passes every byte value unchanged, the trace shows what crossed,
the command mode hands over the line, the status and the signals, the
serial device can disappear on request, and bad options are refused.

Env: VANTREL_SIM gives the binary.
"""

import errno
import os
import select
import signal
import subprocess
import tempfile
import time
import tty
import unittest

import simrig

SIM = simrig.SIM


def open_line(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    return fd


def read_for(fd, count, timeout):
    """Up to count bytes within timeout, with the time each read ended."""
    deadline = time.monotonic() + timeout
    data, stamps = bytearray(), []
    while len(data) < count:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        if not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, count - len(data))
        data += chunk
        stamps.append((time.monotonic(), len(data)))
    return bytes(data), stamps


def assert_hung_up(test, fd, timeout_ms):
    """The peer sees the line hang up within timeout_ms: poll says so."""
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    events = poller.poll(timeout_ms)
    test.assertTrue(events and events[0][1] & (select.POLLHUP | select.POLLERR), events)


def wait_for_link(path, timeout):
    """Waits until the simulator has put its line's link back."""
    simrig.wait_until(lambda: os.path.islink(path), timeout, "link back at " + path)


def exchange(path, data, count, timeout):
    """Opens the line, writes data and reads up to count bytes within
    timeout; what came back."""
    fd = open_line(path)
    try:
        os.write(fd, data)
        return read_for(fd, count, timeout)[0]
    finally:
        os.close(fd)


def sim(*args, env=None, timeout=10):
    full_env = dict(os.environ)
    full_env.pop("VANTREL_COM1", None)
    full_env.pop("VANTREL_COM2", None)
    full_env.update(env or {})
    return subprocess.run([SIM, *args], capture_output=True, text=True, timeout=timeout, env=full_env,
                          stdin=subprocess.DEVNULL)


@unittest.skipUnless(SIM, "VANTREL_SIM names the built vantrel-sim")
class LineThroughLoopback(unittest.TestCase):
    """--direct loopback: every byte the peer writes comes straight back."""

    def setUp(self):
        self.sim = simrig.LinkedSim(["--direct", "loopback"], trace=True)
        self.addCleanup(self.sim.close)
        self.fd = open_line(self.sim.path)
        self.addCleanup(os.close, self.fd)

    def test_every_byte_value_comes_back_unchanged_at_line_speed(self):
        data = bytes(range(256)) * 2
        start = time.monotonic()
        os.write(self.fd, data)
        got, stamps = read_for(self.fd, len(data), 5)
        self.assertEqual(got, data)
        # 512 bytes back to back at 9600 baud, plus the first byte's way out:
        # never faster than the line. How much slower a loaded machine makes
        # it is not this test's business (bench/run measures the pacing).
        elapsed_ms = (stamps[-1][0] - start) * 1000
        line_ms = (len(data) + 1) * simrig.BYTE_MS
        self.assertGreaterEqual(elapsed_ms, line_ms - 5)
        # Paced, not held back and sent in a lump: the reads found the bytes
        # coming in many small pieces.
        self.assertGreater(len(stamps), 20)

        self.assertEqual(self.sim.stop(), 0)
        trace = simrig.read_trace(self.sim.trace)
        self.assertEqual(simrig.sent(trace), data)
        self.assertEqual(simrig.received(trace), data)
        # In the trace the bytes back are a byte time apart (trace times are
        # the simulator's own, so this holds however busy the machine is,
        # within a wake-up's lateness per byte, which does not add up).
        back = simrig.timed(trace, "sim>pc")
        first, last = back[0][0], back[-1][0]
        self.assertAlmostEqual(last - first, (len(data) - 1) * simrig.BYTE_MS, delta=25)

    def test_sigterm_ends_it_and_removes_the_link(self):
        self.assertEqual(self.sim.stop(signal.SIGTERM), 0)
        self.assertFalse(os.path.lexists(self.sim.path))

    def test_sigint_ends_it_too(self):
        self.assertEqual(self.sim.stop(signal.SIGINT), 0)
        self.assertFalse(os.path.lexists(self.sim.path))


@unittest.skipUnless(SIM, "VANTREL_SIM names the built vantrel-sim")
class HangUp(unittest.TestCase):

    def test_the_device_disappears_after_the_given_time(self):
        with simrig.LinkedSim(["--direct", "loopback", "--hangup-after", "400"], trace=True) as s:
            fd = open_line(s.path)
            try:
                os.write(fd, b"\x01\x02")
                self.assertEqual(read_for(fd, 2, 2)[0], b"\x01\x02")
                # The peer sees the line hang up: poll says so, a read ends.
                start = time.monotonic()
                assert_hung_up(self, fd, 3000)
                self.assertLess(time.monotonic() - start, 2)
                with self.assertRaises(OSError) as raised:
                    if os.read(fd, 1) == b"":
                        raise OSError(errno.EIO, "end of file")
                self.assertEqual(raised.exception.errno, errno.EIO)
                # The device node is gone, as when an adapter is pulled out.
                self.assertFalse(os.path.lexists(s.path))
            finally:
                os.close(fd)
            self.assertEqual(s.stop(), 0)
            with open(s.trace) as f:
                trace = f.read()
            hangups = [line for line in trace.splitlines() if line.endswith(" hangup")]
            self.assertEqual(len(hangups), 1, trace)
            # Not before its time (later only by the machine's load).
            self.assertGreaterEqual(float(hangups[0].split()[0]), 399)


    def test_the_device_disappears_at_the_given_frame(self):
        # WriteLinkSpeed 01 0D 02 F0: the first comes back, the line hangs up
        # at the second one's checksum byte, and the bytes after it in the
        # same write are lost with the line.
        frame = b"\x01\x0D\x02\xF0"
        with simrig.LinkedSim(["--direct", "loopback", "--hangup-on", "pc-frame:13:2"], trace=True) as s:
            fd = open_line(s.path)
            try:
                os.write(fd, frame + b"\x01\x02\xFD")
                self.assertEqual(read_for(fd, 7, 5)[0], frame + b"\x01\x02\xFD")
                os.write(fd, frame + b"\x55\x56")
                assert_hung_up(self, fd, 10000)
                self.assertFalse(os.path.lexists(s.path))
            finally:
                os.close(fd)
            self.assertEqual(s.stop(), 0)
            trace = simrig.read_trace(s.trace)
            self.assertEqual(simrig.sent(trace), frame + b"\x01\x02\xFD" + frame)
            self.assertEqual([t.direction for t in trace][-2:], ["pc>sim", "hangup"])
            self.assertEqual(trace[-1].at_ms, trace[-2].at_ms, "at the moment the frame was read")

    def test_the_line_goes_silent_at_the_given_sentence_and_comes_back_after_the_hang_up(self):
        # Silent from the second "DSY" sentence on: the loopback still hears
        # (its bytes are lost); the line hangs up 300 ms after the third byte
        # after that, and comes back 400 ms later.
        args = ["--direct", "loopback", "--silent-on", "sentence:DSY:2", "--hangup-on", "pc-byte:35+300",
                "--replug-after", "400"]
        with simrig.LinkedSim(args, trace=True) as s:
            fd = open_line(s.path)
            try:
                first = b"$PZRVS,DSY,C,A\n\r"
                os.write(fd, first)
                self.assertEqual(read_for(fd, len(first), 5)[0], first)
                os.write(fd, b"$PZRVS,DSY,A,C\n\r\x07\x08\x09")
                assert_hung_up(self, fd, 10000)
            finally:
                os.close(fd)
            wait_for_link(s.path, 10)
            self.assertEqual(exchange(s.path, b"\x05", 1, 0.5), b"", "still silent after the replug")
            self.assertEqual(s.stop(), 0)
            trace = simrig.read_trace(s.trace)
            events = {t.direction: t.at_ms for t in trace if t.direction in ("silent", "hangup", "replug")}
            self.assertEqual(sorted(events), ["hangup", "replug", "silent"])
            second = [t for t in trace if t.direction == "pc>sim"][1]
            self.assertEqual(events["silent"], second.at_ms, "as the sentence was read")
            # (The trace's times have three decimals.)
            self.assertGreaterEqual(round(events["hangup"] - second.at_ms, 3), 300)
            self.assertGreaterEqual(round(events["replug"] - events["hangup"], 3), 400)
            self.assertEqual(simrig.received(trace), first, "nothing reached the peer after the silence")
            lost = sum(int(t.direction.split()[1]) for t in trace if t.direction.startswith("lost "))
            self.assertEqual(lost, 16 + 3 + 1, "the loopback went on answering, unheard")

    def test_sigusr1_hangs_up_when_asked_and_does_nothing_else(self):
        with simrig.LinkedSim(["--direct", "loopback"]) as idle, \
                simrig.LinkedSim(["--direct", "loopback", "--hangup-on", "sigusr1"], trace=True) as s:
            idle.proc.send_signal(signal.SIGUSR1)
            fd = open_line(s.path)
            try:
                os.write(fd, b"\x01")
                self.assertEqual(read_for(fd, 1, 5)[0], b"\x01")
                s.proc.send_signal(signal.SIGUSR1)
                assert_hung_up(self, fd, 10000)
            finally:
                os.close(fd)
            s.proc.send_signal(signal.SIGUSR1)  # once only, and it ends nothing
            self.assertEqual(s.stop(), 0)
            self.assertEqual([t.direction for t in simrig.read_trace(s.trace)][-1], "hangup")
            self.assertEqual(exchange(idle.path, b"\x02", 1, 5), b"\x02", "without the option the line plays on")
            self.assertEqual(idle.stop(), 0)

    def test_the_device_comes_back_under_the_same_link(self):
        with simrig.LinkedSim(["--direct", "loopback", "--hangup-after", "400", "--replug-after", "600"],
                              trace=True) as s:
            fd = open_line(s.path)
            try:
                poller = select.poll()
                poller.register(fd, select.POLLIN)
                self.assertTrue(poller.poll(3000))
            finally:
                os.close(fd)
            wait_for_link(s.path, 5)
            self.assertEqual(exchange(s.path, b"\x05\x06", 2, 2), b"\x05\x06", "the line works again")
            self.assertEqual(s.stop(), 0)
            trace = simrig.read_trace(s.trace)
            events = [(t.direction, t.at_ms) for t in trace if t.direction in ("hangup", "replug")]
            self.assertEqual([d for d, _ in events], ["hangup", "replug"])
            self.assertGreaterEqual(events[1][1] - events[0][1], 600)


@unittest.skipUnless(SIM, "VANTREL_SIM names the built vantrel-sim")
class LineSettings(unittest.TestCase):
    """The simulator looks at how the program set its side of the line
    whenever the program writes, and marks anything but 9600 8N1 raw."""

    def test_a_wrong_speed_and_flow_control_are_marked_then_the_right_settings(self):
        import termios
        with simrig.LinkedSim(["--direct", "loopback"], trace=True) as s:
            fd = open_line(s.path)
            try:
                attrs = termios.tcgetattr(fd)
                attrs[4] = attrs[5] = termios.B4800
                attrs[0] |= termios.IXON
                termios.tcsetattr(fd, termios.TCSANOW, attrs)
                os.write(fd, b"a")
                read_for(fd, 1, 2)
                attrs[4] = attrs[5] = termios.B9600
                attrs[0] &= ~termios.IXON
                termios.tcsetattr(fd, termios.TCSANOW, attrs)
                os.write(fd, b"b")
                read_for(fd, 1, 2)
            finally:
                os.close(fd)
            self.assertEqual(s.stop(), 0)
            self.assertEqual(s.stderr_text().splitlines()[1:],
                             ["vantrel-sim: the program set the line to 4800 baud, XON/XOFF "
                              "(wanted 9600 baud, 8N1, raw, no flow control)"])
            marks = [t.data.decode() for t in simrig.read_trace(s.trace) if t.direction == "line"]
            self.assertEqual(marks, ["4800 baud, XON/XOFF", "9600 baud, 8N1, raw, no flow control"])


@unittest.skipUnless(SIM, "VANTREL_SIM names the built vantrel-sim")
class CommandMode(unittest.TestCase):

    def test_com1_names_the_line(self):
        r = sim("--direct", "loopback", "--", "sh", "-c", 'echo "1=$VANTREL_COM1 2=$VANTREL_COM2"; test -c "$VANTREL_COM1"')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r"^1=/dev/pts/\d+ 2=\n$")

    def test_com_2_and_both(self):
        r = sim("--com", "2", "--direct", "loopback", "--", "sh", "-c", 'echo "1=$VANTREL_COM1 2=$VANTREL_COM2"')
        self.assertRegex(r.stdout, r"^1= 2=/dev/pts/\d+\n$")
        r = sim("--com", "both", "--direct", "loopback", "--", "sh", "-c", 'echo "$VANTREL_COM1 $VANTREL_COM2"')
        one, two = r.stdout.split()
        self.assertEqual(one, two)

    def test_the_command_talks_over_the_line(self):
        # A shell-level peer: writes bytes to the line and reads them back.
        script = ('exec 3<>"$VANTREL_COM1"; printf "\\001\\377\\000x" >&3; '
                  'dd bs=1 count=4 <&3 2>/dev/null | od -An -tx1')
        r = sim("--direct", "loopback", "--", "sh", "-c", script)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), ["01", "ff", "00", "78"])

    def test_exit_status_is_the_commands(self):
        cases = [
            ("a plain status", ["sh", "-c", "exit 3"], 3),
            ("ended by a signal: 128 + its number", ["sh", "-c", "kill -TERM $$"], 128 + signal.SIGTERM),
            ("a command that does not exist", ["/nonexistent/vantrel"], 127),
        ]
        for legend, command, status in cases:
            with self.subTest(legend):
                r = sim("--direct", "loopback", "--", *command)
                self.assertEqual(r.returncode, status, r.stderr)
        self.assertIn("vantrel-sim: cannot run /nonexistent/vantrel: No such file or directory", r.stderr)

    def test_sigterm_from_another_process_is_passed_on(self):
        with tempfile.TemporaryDirectory() as d:
            mark = os.path.join(d, "got")
            script = 'trap "echo term > %s; exit 7" TERM; while :; do sleep 0.05; done' % mark
            proc = subprocess.Popen([SIM, "--direct", "loopback", "--", "sh", "-c", script],
                                    stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                time.sleep(0.5)
                proc.send_signal(signal.SIGTERM)
                self.assertEqual(proc.wait(5), 7, "the child's own status after its trap")
                with open(mark) as f:
                    self.assertEqual(f.read(), "term\n")
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                proc.stderr.close()


@unittest.skipUnless(SIM, "VANTREL_SIM names the built vantrel-sim")
class Options(unittest.TestCase):

    def test_help(self):
        r = sim("--help")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stderr, "")
        self.assertTrue(r.stdout.startswith("usage: vantrel-sim [options] -- COMMAND [ARGS...]\n"))
        for text in ("--hangup-after MS", "--hangup-on EVENT", "--silent-on EVENT", "  pc-frame:CMD:N",
                     "--trace FILE", "--link PATH", "--pc-port LETTER",
                     "  receiver: ", "  spread: ", "  pacific: ", "  generic: ", "  loopback: ",
                     "    position-period-ms=MS", "    image=type0|"):
            self.assertIn(text, r.stdout)

    def test_bad_options_exit_2_with_one_line(self):
        with tempfile.TemporaryDirectory() as d:
            plain = os.path.join(d, "file")
            open(plain, "w").close()
            cases = [
                ([], "nothing to do"),
                (["--frobnicate", "--", "true"], "unknown option '--frobnicate'"),
                (["--direct", "fax", "--", "true"], "unknown model 'fax'"),
                (["--set", "C.volume=11", "--", "true"], "no knob 'volume' on port C"),
                (["--hangup-after", "soon", "--", "true"], "--hangup-after wants milliseconds"),
                (["--hangup-on", "pc-frame:13", "--", "true"], "--hangup-on wants pc-byte:N, pc-frame:CMD:N"),
                (["--trace", os.path.join(d, "no", "such", "dir"), "--", "true"],
                 "cannot write the trace to %s: No such file or directory" % os.path.join(d, "no", "such", "dir")),
                (["--link", plain], "exists and is not a symbolic link"),
            ]
            for args, message in cases:
                with self.subTest(args=args):
                    r = sim(*args)
                    self.assertEqual(r.returncode, 2)
                    self.assertEqual(r.stdout, "")
                    self.assertTrue(r.stderr.startswith("vantrel-sim: "), r.stderr)
                    self.assertIn(message, r.stderr)
                    self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
            self.assertTrue(os.path.isfile(plain), "the file in the way was left alone")


if __name__ == "__main__":
    unittest.main()
