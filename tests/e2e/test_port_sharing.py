"""The port shared as Linux serial tools share it: the UUCP lock file in the
system's lock folder (written and honoured by ser2net, here the real one),
beside flock and TIOCEXCL; a stale lock removed; a link and its device
sharing one lock; a lock folder that cannot be written (a read-only mount in
a mount namespace of its own); a program that takes no lock named from
/proc; the lock gone at every end.

Env: VANTRELCTL, VANTREL, VANTRELB and VANTREL_SIM give the binaries. The
tests need root (ser2net's port, the mount namespace) and ser2net; they fail,
never skip, without them.
"""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import simrig
from ptyconsole import SLOW, Program

CTL = os.environ.get("VANTRELCTL")
VANTREL = os.environ.get("VANTREL")
VANTRELB = os.environ.get("VANTRELB")
RUN_TIMEOUT = simrig.RUN_TIMEOUT
SHOW = ["--radio", "spread", "--direct", "show"]
MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n"


def lock_folder():
    for folder in ("/run/lock", "/var/lock"):
        if os.path.isdir(folder):
            return folder
    raise AssertionError("this machine has no lock folder")


def lock_name(path):
    """LCK.. and the path after /dev/, each "/" as "_"."""
    return "LCK.." + (path[5:] if path.startswith("/dev/") else path).replace("/", "_")


def lock_of(path):
    return os.path.join(lock_folder(), lock_name(path))


def device_lock(line):
    """The lock of the device a line's link leads to."""
    return lock_of(os.path.realpath(line.path))


def ctl(port, *args, prefix=()):
    p = subprocess.run([*prefix, CTL, "--port", port, *args], stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=RUN_TIMEOUT, text=True)
    return p.returncode, p.stdout, p.stderr


def comm(pid):
    with open("/proc/%d/comm" % pid) as f:
        return f.read().strip()


def free_tcp_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Ser2net(simrig.Closes):
    """The real ser2net serving device (the path as its configuration names
    it) on a local TCP port; it opens the device, taking its lock, while a
    client is connected."""

    def __init__(self, device):
        if not shutil.which("ser2net"):
            raise AssertionError("ser2net is not installed (Debian package ser2net)")
        self._dir = tempfile.TemporaryDirectory(prefix="vantrel-ser2net-")
        self.port = free_tcp_port()
        config = os.path.join(self._dir.name, "ser2net.yaml")
        with open(config, "w") as f:
            f.write("%%YAML 1.1\n---\nconnection: &line\n  accepter: tcp,127.0.0.1,%d\n"
                    "  connector: serialdev,%s,9600n81,local\n" % (self.port, device))
        self.proc = subprocess.Popen(["ser2net", "-n", "-d", "-c", config,
                                      "-P", os.path.join(self._dir.name, "pid")],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        self.client = None

    def connect(self):
        """A client: ser2net opens the device for it. Returns the socket."""
        deadline = time.monotonic() + 10
        while True:
            try:
                self.client = socket.create_connection(("127.0.0.1", self.port), timeout=5)
                return self.client
            except OSError:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError("ser2net does not accept: %r" % self.proc.stderr.read())
                time.sleep(0.05)

    def close(self):
        if self.client:
            self.client.close()
        simrig.end_process(self.proc, timeout=10, name=None)
        self.proc.stderr.close()
        self._dir.cleanup()


def need_root(test):
    if os.geteuid() != 0:
        test.fail("needs root (ser2net on the port, a mount namespace)")


@unittest.skipUnless(CTL and simrig.SIM, "VANTRELCTL and VANTREL_SIM name the built programs")
class LockFiles(unittest.TestCase):
    def setUp(self):
        need_root(self)

    def assert_nothing_sent(self, line):
        line.stop()
        self.assertEqual(simrig.sent(simrig.read_trace(line.trace)), b"", "bytes went to the line")

    def test_a_port_ser2net_serves_is_in_use_by_it_and_nothing_is_sent(self):
        # ser2net names its lock after the path in its configuration: the
        # simulator's link, outside /dev.
        with simrig.LinkedSim(["--direct", "spread"], trace=True) as line, Ser2net(line.path) as s2n:
            s2n.connect()
            lock = lock_of(line.path)
            simrig.wait_until(lambda: os.path.exists(lock), 10, "ser2net lock " + lock)
            with open(lock) as f:
                self.assertEqual(f.read(), "%10d\n" % s2n.proc.pid, "ser2net's own format")
            status, out, err = ctl(line.path, *SHOW)
            self.assertEqual(status, 3, err)
            self.assertEqual(err.splitlines()[0], "vantrelctl: cannot open %s: in use by PID %d (ser2net)"
                             % (line.path, s2n.proc.pid))
            self.assertEqual(err.splitlines()[-1], "vantrelctl: the serial port %s cannot be opened" % line.path)
            self.assertEqual(out, "")
            with open(lock) as f:
                self.assertEqual(f.read(), "%10d\n" % s2n.proc.pid, "ser2net's lock left alone")
            self.assert_nothing_sent(line)

    def test_ser2net_is_kept_out_while_vantrelctl_has_the_port(self):
        with simrig.LinkedSim(["--direct", "spread"]) as line, Ser2net(line.path) as s2n:
            show = subprocess.Popen([CTL, "--port", line.path, *SHOW], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for lock in (device_lock(line), lock_of(line.path)):
                simrig.wait_until(lambda: os.path.exists(lock), 10, "vantrelctl's lock " + lock)
                with open(lock) as f:
                    self.assertEqual(f.read(), "%10d\n" % show.pid)
            client = s2n.connect()
            client.settimeout(10)
            said = b""
            while b"\n" not in said:
                more = client.recv(200)
                if not more:
                    break
                said += more
            self.assertIn(b"already in use", said)
            out, err = show.communicate(timeout=RUN_TIMEOUT)
            self.assertEqual(show.returncode, 0, err)
            self.assertIn("family: spread\n", out)
            for lock in (device_lock(line), lock_of(line.path)):
                self.assertFalse(os.path.exists(lock), "left behind: " + lock)

    def test_a_stale_lock_is_removed_and_the_run_works(self):
        dead = subprocess.Popen(["true"])
        dead.wait()
        for stale in ("%10d\n" % dead.pid, "", "garbage\n"):
            with self.subTest(repr(stale)), simrig.LinkedSim(["--direct", "spread"]) as line:
                lock = device_lock(line)
                with open(lock, "w") as f:
                    f.write(stale)
                status, out, err = ctl(line.path, *SHOW)
                self.assertEqual(status, 0, err)
                self.assertEqual(err.count("lock"), 0, err)
                self.assertFalse(os.path.exists(lock))

    def test_a_link_and_its_device_take_the_same_lock(self):
        # A by-id name and /dev/ttyUSB0 are one adapter: vantrel holds it by
        # one name, vantrelctl asks by the other.
        with simrig.LinkedSim(["--direct", "spread"], trace=True) as line, \
                tempfile.TemporaryDirectory() as tmp:
            device = os.path.realpath(line.path)
            by_id = os.path.join(tmp, "serial", "by-id", "usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0")
            os.makedirs(os.path.dirname(by_id))
            os.symlink(device, by_id)
            for held_by, asked_by in ((by_id, device), (device, by_id)):
                with self.subTest(held_by=held_by), \
                        Program([VANTREL, "/d"], env={"VANTREL_COM1": held_by}) as p:
                    p.expect(MENU, timeout=10)
                    status, out, err = ctl(asked_by, *SHOW)
                    self.assertEqual(status, 3, err)
                    self.assertEqual(err.splitlines()[0], "vantrelctl: cannot open %s: in use by PID %d (%s)"
                                     % (asked_by, p.proc.pid, comm(p.proc.pid)))
                    p.send("q")
                    self.assertEqual(p.wait(), 0)
                    self.assertFalse(os.path.exists(lock_of(device)))
                    self.assertFalse(os.path.exists(lock_of(by_id)))

    def test_the_menus_programs_name_the_holder_in_their_open_failure(self):
        holder = subprocess.Popen(["sleep", "600"])
        try:
            for program in (VANTREL, VANTRELB):
                with self.subTest(os.path.basename(program)), simrig.LinkedSim(["--direct", "spread"]) as line:
                    lock = device_lock(line)
                    with open(lock, "w") as f:
                        f.write("%10d\n" % holder.pid)
                    name = os.path.basename(program)
                    with Program([program, "/d"], env={"VANTREL_COM1": line.path}) as p:
                        p.expect(MENU, timeout=10)
                        p.send("q")
                        p.wait()
                        self.assertEqual(p.stderr_text().splitlines()[0],
                                         "%s: cannot open COM1 (%s): in use by PID %d (sleep)"
                                         % (name, line.path, holder.pid))
                    os.unlink(lock)
        finally:
            holder.kill()
            holder.wait()

    def test_a_lock_folder_that_cannot_be_written_is_said_once_and_the_run_goes_on(self):
        if not shutil.which("unshare"):
            self.fail("unshare (util-linux) is missing")
        folder = lock_folder()
        # The lock folder read-only in a mount namespace of the run's own.
        prefix = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                  'mount -t tmpfs -o ro tmpfs "$0" && exec "$@"', folder]
        with simrig.LinkedSim(["--direct", "spread"]) as line:
            status, out, err = ctl(line.path, *SHOW, prefix=prefix)
            self.assertEqual(status, 0, err)
            self.assertIn("family: spread\n", out)
            said = [x for x in err.splitlines() if "lock file" in x]
            self.assertEqual(said, ["vantrelctl: cannot take the lock file %s (Read-only file system): "
                                    "going on without it" % device_lock(line)], err)
            self.assertFalse(os.path.exists(device_lock(line)))

    def test_every_end_removes_the_lock(self):
        # A signal in the middle of the run, for vantrelctl and for vantrelb,
        # whose BIOS stand-in keeps its device to the end.
        with simrig.LinkedSim(["--direct", "spread"]) as line:
            show = subprocess.Popen([CTL, "--port", line.path, *SHOW], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            lock = device_lock(line)
            simrig.wait_until(lambda: os.path.exists(lock), 10, "vantrelctl's lock")
            show.send_signal(signal.SIGTERM)
            show.communicate(timeout=RUN_TIMEOUT)
            self.assertEqual(show.returncode, -signal.SIGTERM)
            self.assertFalse(os.path.exists(lock), "left behind by an end by SIGTERM")
        for program in (VANTREL, VANTRELB):
            # An end asked for, a crash; under memcheck valgrind takes a crash
            # for its own report, so only the end asked for is tried there.
            for sig in (signal.SIGTERM,) if SLOW else (signal.SIGTERM, signal.SIGSEGV):
                with self.subTest(program=os.path.basename(program), signal=sig.name), \
                        simrig.LinkedSim(["--direct", "spread"]) as line:
                    lock = device_lock(line)
                    with Program([program, "/d"], env={"VANTREL_COM1": line.path}) as p:
                        p.expect(MENU, timeout=10)
                        self.assertTrue(os.path.exists(lock))
                        os.kill(p.proc.pid, sig)
                        self.assertEqual(p.wait(), -sig)
                    self.assertFalse(os.path.exists(lock), "left behind by an end by " + sig.name)


def has_talked(line):
    """Whether the program's bytes are in the line's trace (written as it goes)."""
    try:
        return any(t.direction == "pc>sim" for t in simrig.read_trace(line.trace))
    except (OSError, ValueError, IndexError):
        return False


@unittest.skipUnless(CTL and simrig.SIM, "VANTRELCTL and VANTREL_SIM name the built programs")
class NoLockAtAll(unittest.TestCase):
    def test_a_cat_holding_the_port_is_named_beside_the_silence(self):
        # Through the receiver: cat takes its replies; the silence is named.
        with simrig.LinkedSim() as line:
            cat = subprocess.Popen(["cat", line.path], stdout=subprocess.DEVNULL)
            try:
                simrig.wait_until(lambda: any(os.path.realpath("/proc/%d/fd/%s" % (cat.pid, fd)) ==
                                     os.path.realpath(line.path) for fd in os.listdir("/proc/%d/fd" % cat.pid)),
                         10, "cat on the line")
                status, out, err = ctl(line.path, "--radio", "spread", "--radio-port", "C", "show")
                lines = err.splitlines()
                self.assertEqual(lines[0], "vantrelctl: %s is open in PID %d (cat) too: replies may go to it "
                                 "instead" % (line.path, cat.pid))
                self.assertEqual(status, 4, err)
                self.assertEqual(lines[-1], "vantrelctl: the receiver does not answer on " + line.path)
            finally:
                cat.kill()
                cat.wait()

    def test_a_program_that_opens_it_during_the_run_is_named_at_the_end(self):
        # Root gets past TIOCEXCL and takes no lock: cat opened in the middle.
        with simrig.LinkedSim(["--direct", "spread"], trace=True) as line:
            show = subprocess.Popen([CTL, "--port", line.path, *SHOW], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            # Once the program talks on the line, the port is open: cat comes
            # after it, however slowly the program started.
            simrig.wait_until(lambda: has_talked(line), 30, "the program's first byte")
            cat = subprocess.Popen(["cat", line.path], stdout=subprocess.DEVNULL)
            try:
                _, err = show.communicate(timeout=RUN_TIMEOUT)
                self.assertIn("vantrelctl: %s was opened by PID %d (cat) during the run: it may have taken "
                              "replies\n" % (line.path, cat.pid), err)
            finally:
                cat.kill()
                cat.wait()


if __name__ == "__main__":
    unittest.main()
