"""Run a built program with a fresh pseudo-terminal as its console.

    with Program([os.environ["VANTREL"], "/d"], env={"VANTREL_COM1": line.path}) as p:
        p.expect("Vantrel ver. 4.01")
        p.send("q")
        assert p.wait() == 0

The program gets the pty slave as standard input and output and as its
controlling terminal (so Ctrl-C typed with send("\\x03") raises SIGINT, and
closing the console hangs it up); standard error is captured apart. Output is
read in the background, so a program never blocks on a full pty.

SerialPty is the far end of a serial line on a second pty: the program opens
its slave path (VANTREL_COM1=line.path), the test reads and writes the master.

Standard library only.
"""

import contextlib
import errno
import fcntl
import os
import pty
import select
import signal
import subprocess
import tempfile
import termios
import threading
import time
import tty

# Set by scripts/valgrind: the programs run under memcheck, many times slower
# and heavy on the processor, so processor-time limits do not apply.
SLOW = os.environ.get("VANTREL_E2E_SLOW") == "1"
# Every wait for the program (expect, wait) is this many times longer then.
WAIT_SCALE = 4.0 if SLOW else 1.0

# A run started under nohup, or as a shell's background job, hands the
# programs SIGHUP, SIGINT or SIGQUIT ignored, and they keep an ignored signal
# ignored (as a program should): the scenarios that send those signals need
# them at their defaults. ctest's own spawn resets them; a plain python run
# (valgrind's, Wine's) does not.
for _sig in (signal.SIGHUP, signal.SIGQUIT):
    if signal.getsignal(_sig) == signal.SIG_IGN:
        signal.signal(_sig, signal.SIG_DFL)
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)

__all__ = ["Program", "SerialPty", "Flood", "fold_newlines"]


def fold_newlines(text):
    return text.replace("\r\n", "\n")


def _as_bytes(data):
    if isinstance(data, str):
        return data.encode("latin-1")
    return bytes(data)


def kill_group(proc):
    """Kills the process group proc leads if it still runs, and reaps it."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait(10)


class Expecting:
    """raw(), transcript(), expect() and play() over a program's console
    output. The class using it keeps self._lock (a threading.Condition
    notified as output comes), self._cursor and _console_bytes(), the output
    so far, called with the lock held, and has send(keys)."""

    def raw(self):
        """Every byte the program wrote to the console so far."""
        with self._lock:
            return self._console_bytes()

    def transcript(self):
        """The console output as text, "\\r\\n" folded to "\\n"."""
        return fold_newlines(self.raw().decode("latin-1"))

    _last_found = None   # (text, cursor) of the last expect()

    def _arrival(self, text, cursor):
        return time.monotonic()

    def seen_at(self):
        """When the console got the text the last expect() found
        (time.monotonic()): for judging the program's times by what the
        console saw rather than by when the test got round to looking."""
        with self._lock:
            return self._arrival(*self._last_found)

    def expect(self, text, timeout=5.0):
        """Waits until text appears after the cursor; moves the cursor behind
        it and returns what came before it (from the old cursor on)."""
        timeout *= WAIT_SCALE
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                folded = fold_newlines(self._console_bytes().decode("latin-1"))
                at = folded.find(text, self._cursor)
                if at >= 0:
                    before = folded[self._cursor:at]
                    self._last_found = (text, self._cursor)
                    self._cursor = at + len(text)
                    return before
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(
                        "expected %r within %.1f s\n--- after cursor:\n%r\n--- whole transcript:\n%r"
                        "\n--- stderr:\n%r" % (text, timeout, folded[self._cursor:], folded,
                                                self.stderr_text()))
                self._lock.wait(min(left, 0.05))

    def play(self, steps, timeout):
        """For each (text, key) of steps: waits for text, then types key
        (None types nothing)."""
        for text, key in steps:
            self.expect(text, timeout=timeout)
            if key is not None:
                self.send(key)


class Program(Expecting):
    """A program under a pty console. Always use it as a context manager (or
    call close()): the process group is killed on the way out."""

    def __init__(self, argv, env=None, cwd=None):
        self.argv = list(argv)
        self._master, self._slave = pty.openpty()
        self.attrs_before = termios.tcgetattr(self._slave)
        self._stderr = tempfile.TemporaryFile()
        full_env = dict(os.environ)
        if env:
            full_env.update(env)

        def become_session_leader():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(
            self.argv,
            stdin=self._slave,
            stdout=self._slave,
            stderr=self._stderr,
            env=full_env,
            cwd=cwd,
            preexec_fn=become_session_leader,
            close_fds=True,
        )
        self._raw = bytearray()
        self._arrivals = []  # (time.monotonic(), len(self._raw)) after each read
        self._lock = threading.Condition()
        self._stop = False
        self._reading = threading.Event()
        self._reading.set()
        self._cursor = 0
        self._reader = threading.Thread(target=self._read_loop, daemon=True)
        self._reader.start()

    # --- output -------------------------------------------------------------

    def _read_loop(self):
        while not self._stop:
            if not self._reading.wait(0.05):
                continue
            try:
                ready, _, _ = select.select([self._master], [], [], 0.05)
            except (OSError, ValueError):
                return
            if not ready:
                continue
            try:
                chunk = os.read(self._master, 4096)
            except OSError as e:
                if e.errno in (errno.EIO, errno.EBADF):
                    return
                raise
            if not chunk:
                return
            with self._lock:
                self._raw += chunk
                self._arrivals.append((time.monotonic(), len(self._raw)))
                self._lock.notify_all()

    def _console_bytes(self):
        return bytes(self._raw)

    def _arrival(self, text, cursor):
        """When the read that completed text (after cursor) came in."""
        def has(i):
            size = self._arrivals[i][1]
            return fold_newlines(bytes(self._raw[:size]).decode("latin-1")).find(text, cursor) >= 0
        low, high = 0, len(self._arrivals) - 1
        while low < high:
            mid = (low + high) // 2
            if has(mid):
                high = mid
            else:
                low = mid + 1
        return self._arrivals[low][0]

    @contextlib.contextmanager
    def output_stalled(self):
        """Nothing reads the console's output inside the block, as a terminal
        that stopped drawing: once the pty is full, the program's writes wait,
        and keys typed meanwhile wait unread."""
        self._reading.clear()
        try:
            yield
        finally:
            self._reading.set()

    def since_cursor(self):
        return self.transcript()[self._cursor:]

    def expect_quiet(self, seconds=0.3):
        """Waits until nothing new arrives for the given time; returns the text
        after the cursor and moves the cursor to the end."""
        last = None
        while True:
            now = self.raw()
            if now == last:
                break
            last = now
            time.sleep(seconds)
        text = self.transcript()
        rest = text[self._cursor:]
        self._cursor = len(text)
        return rest

    # --- input, process -----------------------------------------------------

    def send(self, keys):
        """Types keys (str as latin-1, or bytes) at the console."""
        os.write(self._master, _as_bytes(keys))

    def wait(self, timeout=10.0):
        """The exit status (negative: killed by that signal)."""
        timeout *= WAIT_SCALE
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(
                "%s still running after %.1f s\n--- transcript:\n%r\n--- stderr:\n%r"
                % (self.argv, timeout, self.transcript(), self.stderr_text())) from None

    def wait_rusage(self, timeout):
        """(exit status, rusage) once the program ends within timeout s, or
        None. The status is the one wait() gives, and proc.returncode is set."""
        deadline = time.monotonic() + timeout
        while True:
            done, raw, usage = os.wait4(self.proc.pid, os.WNOHANG)
            if done == self.proc.pid:
                self.proc.returncode = os.waitstatus_to_exitcode(raw)
                return self.proc.returncode, usage
            if time.monotonic() > deadline:
                return None
            time.sleep(0.02)

    def running(self):
        return self.proc.poll() is None

    def kill(self, sig=signal.SIGKILL):
        """Sends sig to the program alone (not its process group)."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)

    def console_attrs(self):
        """The console's termios, as termios.tcgetattr gives them."""
        return termios.tcgetattr(self._slave)

    def console_nonblocking(self):
        """Whether the console's open file, shared with the shell, has O_NONBLOCK."""
        return bool(fcntl.fcntl(self._slave, fcntl.F_GETFL) & os.O_NONBLOCK)

    def close_console(self):
        """Hangs the console up: the program's reads end, it gets SIGHUP."""
        self._stop = True
        self._reader.join()
        for fd in (self._master, self._slave):
            try:
                os.close(fd)
            except OSError:
                pass
        self._master = self._slave = -1

    def stderr_text(self):
        self._stderr.flush()
        self._stderr.seek(0)
        return self._stderr.read().decode("latin-1")

    def cpu_seconds(self):
        """User plus system CPU time the running program has used (Linux)."""
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

    # --- lifetime -----------------------------------------------------------

    def close(self):
        kill_group(self.proc)
        if self._master >= 0:
            self.close_console()
        self._stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class SerialPty:
    """The far end of a serial line: the program opens .path, the test uses
    read/write on the master. The slave is held open here too, so its
    settings stay readable (attrs()) after the program has closed it, and its
    side starts raw so nothing is echoed back before the program opens it."""

    def __init__(self):
        self.master, self._slave = pty.openpty()
        tty.setraw(self._slave)
        self.path = os.ttyname(self._slave)
        self.attrs_before = termios.tcgetattr(self._slave)

    def write(self, data):
        os.write(self.master, _as_bytes(data))

    def read(self, timeout=1.0, count=None):
        """Bytes that arrive within timeout (until count of them, if given)."""
        deadline = time.monotonic() + timeout
        out = bytearray()
        while count is None or len(out) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                break
            try:
                out += os.read(self.master, 4096 if count is None else count - len(out))
            except OSError:
                break
        return bytes(out)

    def attrs(self):
        return termios.tcgetattr(self._slave)

    def close(self):
        for fd in (self.master, self._slave):
            try:
                os.close(fd)
            except OSError:
                pass
        self.master = self._slave = -1

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class Flood:
    """Pours bytes into a SerialPty's line as fast as the pty takes them, far
    beyond what a line at 9600 baud carries, until stopped; what the program
    writes is read and dropped. .taken counts the bytes the pty took."""

    def __init__(self, line, byte=b"\x55"):
        self._fd = line.master
        self.taken = 0
        self._stop = threading.Event()
        os.set_blocking(self._fd, False)
        self._thread = threading.Thread(target=self._pour, args=(byte * 4096,), daemon=True)
        self._thread.start()

    def _pour(self, chunk):
        while not self._stop.is_set():
            try:
                readable, writable, _ = select.select([self._fd], [self._fd], [], 0.05)
                if readable:
                    os.read(self._fd, 4096)
                if writable:
                    self.taken += os.write(self._fd, chunk)
            except BlockingIOError:
                continue
            except OSError:
                return

    def stop(self):
        self._stop.set()
        self._thread.join()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False
