"""A Linux guest under QEMU with the kernel's own serial drivers between the
programs and vantrel-sim.

    image = initramfs(cache, kernel_dir, busybox, {"vantrel": ..., "vantrelb": ...})
    with Guest(image, usb_line=sim_a.path, uart_line=sim_b.path) as g:
        p = g.run("vantrel", "/dev/ttyUSB0")
        p.expect("(D) port D\\n"); p.send("d")
        g.unplug(); g.replug()
        status = p.wait()

The guest's serial ports: ttyS0 the programs' console (a unix socket here,
typed into and read like ptyconsole.Program), ttyS1 a 16550 on uart_line,
ttyS2 the agent's line (agent.sh: starts programs, reports their stderr,
exit status and CPU time; the kernel console too). ttyUSB0 is QEMU's FTDI
adapter on the xHCI controller, on usb_line; QMP takes it out and puts it
back.

Standard library only.
"""

import gzip
import json
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from ptyconsole import Expecting  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
MODULES = ["usb-common", "usbcore", "xhci-hcd", "xhci-pci", "usbserial", "ftdi_sio"]
# A guest that has not started its agent by then does not boot.
BOOT_S = float(os.environ.get("VANTREL_GUEST_BOOT_S", "120"))
# /proc/PID/stat counts in these.
TICKS_PER_S = 100


# --- the initramfs ----------------------------------------------------------

def _cpio_entry(out, name, mode, data=b"", rdev=(0, 0), ino=[1000]):
    ino[0] += 1
    name_bytes = name.encode() + b"\0"
    fields = [ino[0], mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1], len(name_bytes), 0]
    out.write(b"070701" + b"".join(b"%08X" % f for f in fields) + name_bytes)
    out.write(b"\0" * (-(110 + len(name_bytes)) % 4))
    out.write(data)
    out.write(b"\0" * (-len(data) % 4))


def initramfs(path, module_dir, busybox, programs):
    """Writes a gzip'd newc archive to path: busybox, the drivers' modules from
    module_dir (NAME.ko), init and agent, and programs {name: file} in /bin."""
    tmp = path + ".part"
    with gzip.open(tmp, "wb", compresslevel=1) as out:
        for d in ("bin", "dev", "proc", "sys", "tmp", "lib", "lib/modules"):
            _cpio_entry(out, d, stat.S_IFDIR | 0o755)
        _cpio_entry(out, "dev/console", stat.S_IFCHR | 0o600, rdev=(5, 1))

        def add_file(name, source, mode=0o755):
            with open(source, "rb") as f:
                _cpio_entry(out, name, stat.S_IFREG | mode, f.read())

        add_file("bin/busybox", busybox)
        _cpio_entry(out, "bin/sh", stat.S_IFLNK | 0o777, b"busybox")
        add_file("init", os.path.join(HERE, "init.sh"))
        add_file("agent.sh", os.path.join(HERE, "agent.sh"))
        for m in MODULES:
            add_file("lib/modules/%s.ko" % m, os.path.join(module_dir, m + ".ko"), 0o644)
        for name, source in programs.items():
            add_file("bin/" + name, source)
        _cpio_entry(out, "TRAILER!!!", 0)
    os.replace(tmp, path)
    return path


# --- QMP ------------------------------------------------------------------

class Qmp:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        self.file = self.sock.makefile("rwb")
        self.events = []
        self._read()  # the greeting
        self.execute("qmp_capabilities")

    def _read(self):
        line = self.file.readline()
        if not line:
            raise AssertionError("QMP closed")
        return json.loads(line)

    def execute(self, command, **arguments):
        message = {"execute": command}
        if arguments:
            message["arguments"] = arguments
        self.file.write(json.dumps(message).encode() + b"\n")
        self.file.flush()
        while True:
            answer = self._read()
            if "event" in answer:
                self.events.append(answer)
            elif "error" in answer:
                raise AssertionError("QMP %s: %s" % (command, answer["error"]))
            else:
                return answer.get("return")

    def wait_event(self, name, timeout):
        self.sock.settimeout(timeout)
        try:
            while not any(e["event"] == name for e in self.events):
                self.events.append(self._read())
        finally:
            self.sock.settimeout(None)
        self.events = [e for e in self.events if e["event"] != name]

    def close(self):
        self.file.close()
        self.sock.close()


# --- the guest --------------------------------------------------------------

def _connect(path, proc, timeout):
    deadline = time.monotonic() + timeout
    while True:
        s = socket.socket(socket.AF_UNIX)
        try:
            s.connect(path)
            return s
        except OSError:
            s.close()
            if proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("QEMU did not offer %s (status %s)" % (path, proc.poll())) from None
            time.sleep(0.02)


class Guest:
    """One QEMU guest; use it as a context manager. run() starts a program on
    the console; only one runs at a time."""

    def __init__(self, kernel, image, usb_line, uart_line, kvm=None):
        self._dir = tempfile.TemporaryDirectory(prefix="vantrel-guest-")
        d = self._dir.name
        if kvm is None:
            kvm = os.environ.get("VANTREL_GUEST_KVM") == "1"
        self.argv = [
            "qemu-system-x86_64", "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
            "-accel", "kvm" if kvm else "tcg", "-m", "256", "-smp", "1",
            "-kernel", kernel, "-initrd", image,
            "-append", "console=ttyS2 loglevel=4 panic=-1 rdinit=/init",
            "-chardev", "socket,id=con,path=%s/console,server=on,wait=on" % d, "-serial", "chardev:con",
            "-chardev", "serial,id=s1,path=" + uart_line, "-serial", "chardev:s1",
            "-chardev", "socket,id=ctl,path=%s/ctl,server=on,wait=on" % d, "-serial", "chardev:ctl",
            "-chardev", "serial,id=u,path=" + usb_line,
            "-device", "qemu-xhci", "-device", "usb-serial,chardev=u,id=ftdi",
            "-qmp", "unix:%s/qmp,server=on,wait=off" % d,
        ]
        self._lock = threading.Condition()
        self._console = bytearray()
        self._ctl_log = bytearray()
        self._messages = []      # "@@" lines of the agent, split into words
        self._next_id = 0
        self.started = time.monotonic()
        self.qemu_err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(self.argv, stdin=subprocess.DEVNULL, stdout=self.qemu_err,
                                     stderr=self.qemu_err)
        self._threads = []
        try:
            # QEMU waits for the console and the agent's line in this order.
            self.con = _connect(d + "/console", self.proc, 20)
            self.ctl = _connect(d + "/ctl", self.proc, 20)
            for sock, sink in ((self.con, self._console), (self.ctl, self._ctl_log)):
                t = threading.Thread(target=self._read_loop, args=(sock, sink), daemon=True)
                t.start()
                self._threads.append(t)
            self._qmp_path = d + "/qmp"
            self.wait_message(lambda m: m[0] == "ready", BOOT_S, "the guest to boot")
            self.boot_s = time.monotonic() - self.started
        except BaseException:
            self.close()
            raise
        failures = [m for m in self.messages() if m[0] == "fail"]
        if failures:
            self.close()
            raise AssertionError("the guest did not come up: %s\n%s" % (failures, self.log()))

    def _read_loop(self, sock, sink):
        pending = b""
        while True:
            try:
                chunk = sock.recv(4096)
            except OSError:
                chunk = b""
            with self._lock:
                if not chunk:
                    self._lock.notify_all()
                    return
                sink += chunk
                if sink is self._ctl_log:
                    pending += chunk
                    *lines, pending = pending.split(b"\n")
                    for line in lines:
                        line = line.rstrip(b"\r").decode("latin-1")
                        at = line.find("@@")
                        if at >= 0:
                            self._messages.append(line[at + 2:].split(" "))
                self._lock.notify_all()

    # --- the agent's line --------------------------------------------------

    def log(self):
        """The agent's line as text (kernel messages included) and QEMU's own output."""
        self.qemu_err.seek(0)
        return ("--- guest:\n" + self._ctl_log.decode("latin-1") +
                "\n--- qemu:\n" + self.qemu_err.read().decode("latin-1"))

    def messages(self):
        with self._lock:
            return list(self._messages)

    def wait_message(self, match, timeout, what):
        """The first agent message match(words) accepts, waiting up to timeout."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for m in self._messages:
                    if match(m):
                        return m
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise AssertionError("waited %.0f s for %s (QEMU status %s)\n%s"
                                         % (timeout, what, self.proc.poll(), self.log()))
                self._lock.wait(min(left, 0.1))

    def command(self, line, answer, timeout=10):
        """Sends one command to the agent; returns its answer: the first new
        message whose first word is answer."""
        with self._lock:
            seen = len(self._messages)
        self.ctl.sendall(line.encode() + b"\n")
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for m in self._messages[seen:]:
                    if m[0] == answer:
                        return m
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no answer to %r\n%s" % (line, self.log()))
                self._lock.wait(min(left, 0.1))

    def cpu_s(self, pid):
        m = self.command("cpu %s" % pid, "cpu")
        if m[2] == "gone":
            raise AssertionError("process %s has ended" % pid)
        return int(m[2]) / TICKS_PER_S

    def usb_ttys(self):
        return self.command("ttys", "ttys")[1:]

    def stty(self, device, *settings):
        return int(self.command("stty %s %s" % (device, " ".join(settings)), "stty")[1])

    # --- the adapter ---------------------------------------------------------

    # A QMP connection of its own for each change: an idle one is not kept.
    def unplug(self):
        qmp = Qmp(self._qmp_path)
        try:
            qmp.execute("device_del", id="ftdi")
            qmp.wait_event("DEVICE_DELETED", 10)
        finally:
            qmp.close()

    def replug(self):
        qmp = Qmp(self._qmp_path)
        try:
            qmp.execute("device_add", driver="usb-serial", chardev="u", id="ftdi")
        finally:
            qmp.close()

    def wait_usb_ttys(self, names, timeout=15):
        """Waits until the guest's ttyUSB nodes are exactly names."""
        deadline = time.monotonic() + timeout
        while True:
            now = self.usb_ttys()
            if now == list(names) or time.monotonic() > deadline:
                return now
            time.sleep(0.2)

    # --- programs ------------------------------------------------------------

    def run(self, program, device, *args):
        self._next_id += 1
        return GuestProgram(self, str(self._next_id), program, device, args)

    def _console_bytes(self):
        return bytes(self._console)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for s in ("con", "ctl"):
            if hasattr(self, s):
                getattr(self, s).close()
        for t in self._threads:
            t.join(5)
        self.qemu_err.close()
        self._dir.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class GuestProgram(Expecting):
    """One program run in the guest, with the console output from its start:
    expect(), play(), send() as on ptyconsole.Program."""

    def __init__(self, guest, run_id, program, device, args):
        self.guest = guest
        self.id = run_id
        self._lock = guest._lock
        with self._lock:
            self._start = len(guest._console)
        self._cursor = 0
        guest.ctl.sendall(("run %s %s %s %s\n" % (run_id, program, device, " ".join(args))).encode())
        started = guest.wait_message(lambda m: m[:2] == ["started", run_id], 20, "%s to start" % program)
        self.pid = int(started[2])
        self.status = None
        self.console_same = None

    def _console_bytes(self):
        return bytes(self.guest._console[self._start:])

    def send(self, keys):
        self.guest.con.sendall(keys.encode("latin-1") if isinstance(keys, str) else bytes(keys))

    def stderr_lines(self):
        return [" ".join(m[2:]) for m in self.guest.messages() if m[:2] == ["stderr", self.id]]

    def stderr_text(self):
        return "".join(line + "\n" for line in self.stderr_lines())

    def wait_stderr(self, text, timeout):
        self.guest.wait_message(lambda m: m[:2] == ["stderr", self.id] and text in " ".join(m[2:]), timeout,
                                "%r on stderr" % text)

    def wait(self, timeout=10.0):
        """The exit status (0-255); console_same tells whether the console's
        settings were given back."""
        m = self.guest.wait_message(lambda m: m[:2] == ["exit", self.id], timeout, "the program to end")
        self.status, self.console_same = int(m[2]), m[3] == "1"
        return self.status

    def cpu_s(self):
        return self.guest.cpu_s(self.pid)


def line_settings(path):
    """What the host pty behind a simulated line was set to, as the guest's
    driver and QEMU passed it on: (baud, data bits, parity, stop bits)."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        attrs = termios.tcgetattr(fd)
    finally:
        os.close(fd)
    cflag, ospeed = attrs[2], attrs[5]
    speeds = {getattr(termios, n): int(n[1:]) for n in dir(termios) if n.startswith("B") and n[1:].isdigit()}
    bits = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}[cflag & termios.CSIZE]
    parity = "N" if not cflag & termios.PARENB else ("O" if cflag & termios.PARODD else "E")
    stop = 2 if cflag & termios.CSTOPB else 1
    return speeds.get(ospeed, ospeed), bits, parity, stop


def have_qemu():
    return shutil.which("qemu-system-x86_64") is not None
