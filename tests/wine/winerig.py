"""Run the Windows builds under Wine, with a pseudo-terminal as COM1.

    wine = winerig.Wine()                      # one prefix and server per run
    wine.map_port("COM1", "/dev/pts/7")
    with winerig.WineProgram(wine, [VANTREL_EXE, "/d"]) as p:
        p.expect("Vantrel ver. 4.01")
        p.send("q")
        assert p.wait() == 0

The console: standard input is a fresh pty, which Wine turns into a Windows
console (keys arrive as key events: cursor keys as scan codes, no echo), and
standard output is a pipe, so the test reads exactly the bytes the program
wrote. (With standard output on the pty as well, Wine's console host repaints
the screen with cursor moves and erases instead of passing the text on.)

COM ports: Wine opens a COM port through $WINEPREFIX/dosdevices/comN, and
rewrites those links at start-up from HKLM\\Software\\Wine\\Ports; map_port
sets both, so the running server and a fresh one agree.

Env: VANTREL_WINE (default /usr/lib/wine/wine64), VANTREL_WINEPREFIX (a
prefix to use and keep; default a temporary one).

Standard library only.
"""

import os
import pty
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from ptyconsole import Expecting, kill_group  # noqa: E402

WINE = os.environ.get("VANTREL_WINE", "/usr/lib/wine/wine64")


def wine_available():
    return os.access(WINE, os.X_OK)


class Wine:
    """A Wine prefix with a persistent server for the life of the object."""

    def __init__(self, prefix=None):
        self._own = None
        if prefix is None:
            prefix = os.environ.get("VANTREL_WINEPREFIX")
        if prefix is None:
            self._own = tempfile.TemporaryDirectory(prefix="vantrel-wine-")
            prefix = os.path.join(self._own.name, "prefix")
        self.prefix = prefix
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.server = os.path.join(os.path.dirname(WINE), "wineserver")
        self.server_log = tempfile.TemporaryFile()
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            subprocess.run([WINE, "wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=120)
        # Persistent, so that each program start does not pay for a new server
        # (status 2: one is running already, e.g. still from wineboot).
        subprocess.run([self.server, "-p"], env=self.env, stdin=subprocess.DEVNULL, stdout=self.server_log,
                       stderr=self.server_log, timeout=30)
        # The first program a fresh server runs also starts Wine's own
        # services, which inherit its standard output and error and keep them
        # open for the life of the server: a program under test would then
        # never see its output end. A throw-away program starts them here.
        subprocess.run([WINE, "reg", "query", "HKLM\\Software\\Wine"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def copy(self):
        """A second prefix with a server of its own (for runs that may take
        the server down with them). This object's server is stopped first, so
        that the prefix is copied whole; it starts again at the next use."""
        self.stop_server()
        other = tempfile.mkdtemp(prefix="vantrel-wine-copy-")
        shutil.copytree(self.prefix, os.path.join(other, "prefix"), symlinks=True)
        w = Wine(os.path.join(other, "prefix"))
        w._copy_dir = other
        return w

    def stop_server(self):
        # -k only asks; until the old server is gone, a new one started for
        # the same prefix would find it still there and leave, and the next
        # program would start a fresh server after all, with Wine's services
        # holding that program's pipes open.
        for how in ("-k", "-w"):
            subprocess.run([self.server, how], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)

    def map_port(self, name, device):
        # reg.exe now and then fails while the server is still writing the
        # registry of an earlier run out; a second try then goes through. Its
        # errors go to a file, not a pipe: should it start the server, Wine's
        # services would keep a pipe open and the run would never end.
        for attempt in range(3):
            with tempfile.TemporaryFile() as errors:
                done = subprocess.run([WINE, "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", name, "/d",
                                       device, "/f"], env=self.env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=errors, timeout=60)
                errors.seek(0)
                said = errors.read()
            if done.returncode == 0:
                break
            if attempt == 2:
                raise subprocess.CalledProcessError(done.returncode, done.args, stderr=said)
            time.sleep(1)
        link = os.path.join(self.prefix, "dosdevices", name.lower())
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(device, link)

    def unmap_port(self, name):
        subprocess.run([WINE, "reg", "delete", "HKLM\\Software\\Wine\\Ports", "/v", name, "/f"],
                       env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        link = os.path.join(self.prefix, "dosdevices", name.lower())
        if os.path.lexists(link):
            os.unlink(link)

    def close(self):
        self.stop_server()
        self.server_log.close()
        if self._own is not None:
            self._own.cleanup()
        if getattr(self, "_copy_dir", None):
            shutil.rmtree(self._copy_dir, ignore_errors=True)


class WineTestCase(unittest.TestCase):
    """Tests that share one Wine prefix and server for their whole class."""

    @classmethod
    def setUpClass(cls):
        cls.wine = Wine()

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()


class WineProgram(Expecting):
    """A Windows program under Wine: keys typed on a pty console, standard
    output and standard error read from pipes. The same expect/send/wait
    interface as ptyconsole.Program."""

    def __init__(self, wine, argv, env=None, stdin_pipe=False):
        self.argv = [WINE, *argv]
        full_env = dict(wine.env)
        if env:
            full_env.update(env)
        self._master = self._slave = -1
        if stdin_pipe:
            stdin = subprocess.PIPE
        else:
            self._master, self._slave = pty.openpty()
            stdin = self._slave
        self.proc = subprocess.Popen(self.argv, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=full_env, start_new_session=True)
        self._out = bytearray()
        self._err = bytearray()
        self._lock = threading.Condition()
        self._cursor = 0
        self._readers = [threading.Thread(target=self._pump, args=(self.proc.stdout, self._out), daemon=True),
                         threading.Thread(target=self._pump, args=(self.proc.stderr, self._err), daemon=True)]
        for r in self._readers:
            r.start()

    def _pump(self, pipe, into):
        while True:
            chunk = pipe.read1(4096)
            if not chunk:
                return
            with self._lock:
                into += chunk
                self._lock.notify_all()

    def _console_bytes(self):
        return bytes(self._out)

    def stderr_text(self):
        with self._lock:
            return self._err.decode("latin-1")

    def send(self, keys):
        data = keys.encode("latin-1") if isinstance(keys, str) else bytes(keys)
        if self.proc.stdin is not None:
            self.proc.stdin.write(data)
            self.proc.stdin.flush()
        else:
            os.write(self._master, data)

    def close_input(self):
        """Ends the keys: the pipe's end, or the pty console hung up."""
        if self.proc.stdin is not None:
            self.proc.stdin.close()
        for fd in (self._master, self._slave):
            if fd >= 0:
                os.close(fd)
        self._master = self._slave = -1

    def wait(self, timeout=15.0):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("%s still running after %.1f s\n--- transcript:\n%r\n--- stderr:\n%r"
                                 % (self.argv, timeout, self.transcript(), self.stderr_text())) from None
        for r in self._readers:
            r.join(5)
        return status

    def close(self):
        kill_group(self.proc)
        for r in self._readers:
            r.join(5)
        self.close_input()
        if self.proc.stdin is not None:
            self.proc.stdin.close()
        # A pipe whose reader is still blocked is held open by another process;
        # closing it would wait for that reader forever.
        for pipe, reader in zip((self.proc.stdout, self.proc.stderr), self._readers):
            if not reader.is_alive():
                pipe.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
