"""The serial device as the built programs use it: never a standard stream,
messages that start on a line of their own, the port listing after a failed
open, the permission hint with the device's own group (as an unprivileged
user: CI runs as root, who gets past every right), the exclusive open, a
hang-up inside a read window, a re-plug, a chattering line, and the line
settings the simulator finds.

Env: VANTREL, VANTRELB, VANTRELCTL and VANTREL_SIM give the binaries. Tests that need
another user run the program through setpriv and need root for it; they fail,
never skip, without it.
"""

import atexit
import errno
import fcntl
import grp
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import simrig
from ptyconsole import SLOW, Flood, Program, SerialPty

VANTREL = os.environ.get("VANTREL")
VANTRELB = os.environ.get("VANTRELB")
CTL = os.environ.get("VANTRELCTL")
PROGRAMS = [p for p in (VANTREL, VANTRELB) if p]

MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n"
SETTINGS_SCREEN = "(C) change\n(Q) back"
RIGHT = "9600 baud, 8N1, raw, no flow control"
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
TIOCGEXCL = 0x80045440
# CPU a run may use beyond its share of the wall time (start-up, sanitizers);
# a spinning wait takes seconds.
CPU_ALLOWANCE_S = 0.3


def name(program):
    return os.path.basename(program)


def run_plain(argv, env=None, stdin=subprocess.DEVNULL, close=(), merge=False, timeout=30):
    """Runs argv with standard streams as given (close: descriptors closed in
    the child); returns (status, stdout, stderr) as text."""
    full = dict(os.environ)
    full.update(env or {})

    def closing():
        for fd in close:
            os.close(fd)

    done = subprocess.run(argv, env=full, stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT if merge else subprocess.PIPE,
                          preexec_fn=closing if close else None, timeout=timeout)
    return (done.returncode, done.stdout.decode("latin-1"),
            (done.stderr or b"").decode("latin-1"))


def listing_follows(lines, program):
    """The port listing with its advice, each line its own message."""
    prefix = name(program) + ": "
    if lines == [prefix + "no serial ports found on this machine"]:
        return True
    return (len(lines) >= 3 and lines[0] == prefix + "serial ports on this machine:"
            and all(line.startswith(prefix + "  /dev/") for line in lines[1:-1])
            and lines[-1].startswith(prefix + "choose one with VANTREL_COM1="))


def need_root(test):
    if os.geteuid() != 0:
        test.fail("needs root to run the program as the unprivileged user nobody (setpriv)")
    if not shutil.which("setpriv"):
        test.fail("setpriv (util-linux) is missing")


_public = []


def public_copy(program):
    """A copy of program that nobody may run: the checkout may sit where only
    root can enter (/root in CI)."""
    if not _public:
        _public.append(tempfile.mkdtemp(prefix="vantrel-public-"))
        os.chmod(_public[0], 0o755)
        atexit.register(shutil.rmtree, _public[0], True)
    copy = os.path.join(_public[0], name(program))
    if not os.path.exists(copy):
        shutil.copy(program, copy)
        os.chmod(copy, 0o755)
    return copy


@unittest.skipUnless(VANTREL and VANTRELB and simrig.SIM, "needs VANTREL, VANTRELB and VANTREL_SIM")
class StandardStreams(unittest.TestCase):
    def test_without_standard_input_one_line_and_the_end_and_nothing_on_the_line(self):
        for program in PROGRAMS:
            with self.subTest(name(program)), simrig.LinkedSim(["--direct", "spread"], trace=True) as line:
                status, out, err = run_plain([program, "/d"], env={"VANTREL_COM1": line.path}, stdin=None,
                                             close=(0,))
                line.stop()
                self.assertEqual(status, 1)
                self.assertEqual(err, name(program) + ": no console: standard input is closed\n")
                self.assertEqual(out, "")
                self.assertEqual(simrig.sent(simrig.read_trace(line.trace)), b"")

    def test_closed_standard_output_never_becomes_the_port(self):
        # With descriptor 1 free, a port opened there would get the banner
        # and the menus; the keys come from a pipe.
        for program, first in ((VANTREL, b"\xff"), (VANTRELB, b"")):
            with self.subTest(name(program)), simrig.LinkedSim(["--direct", "spread"], trace=True) as line:
                status, _, err = run_plain([program, "/d"], env={"VANTREL_COM1": line.path},
                                           close=(1,))
                line.stop()
                self.assertEqual(simrig.sent(simrig.read_trace(line.trace)), first)
                self.assertEqual(status, 1, err)
                self.assertEqual(err, name(program) + ": console closed\n")


@unittest.skipUnless(VANTREL and VANTRELB, "needs VANTREL and VANTRELB")
class Messages(unittest.TestCase):
    def test_an_error_after_the_banner_starts_a_line_of_its_own(self):
        for program in PROGRAMS:
            with self.subTest(name(program)):
                status, both, _ = run_plain([program, "/d"], env={"VANTREL_COM1": "/nonexistent/x"}, merge=True)
                lines = both.splitlines()
                self.assertEqual(lines[0], "Vantrel ver. 4.01")
                self.assertEqual(lines[1], name(program) + ": cannot open COM1 (/nonexistent/x): "
                                 "No such file or directory")
                listing = []
                for x in lines[2:]:
                    if not x.startswith(name(program) + ": ") or x.endswith("console closed"):
                        break
                    listing.append(x)
                self.assertTrue(listing_follows(listing, program), both)
                # Apart, standard error holds no empty line.
                _, _, err = run_plain([program, "/d"], env={"VANTREL_COM1": "/nonexistent/x"})
                self.assertTrue(err.startswith(name(program) + ": cannot open"), err)

    def test_a_serial_node_without_hardware_says_so_then_lists_the_ports(self):
        # A ttyS node whose UART the machine lacks: major 4, a minor no UART
        # has here.
        used = set()
        for entry in os.listdir("/sys/class/tty"):
            try:
                with open("/sys/class/tty/%s/dev" % entry) as f:
                    used.add(f.read().strip())
            except OSError:
                pass
        minor = next(m for m in range(127, 64, -1) if "4:%d" % m not in used)
        with tempfile.TemporaryDirectory() as tmp:
            node = os.path.join(tmp, "ttyS%d" % (minor - 64))
            try:
                os.mknod(node, 0o660 | 0o020000, os.makedev(4, minor))
            except OSError as e:
                self.fail("cannot make a serial node to test with: %s" % e)
            for program in PROGRAMS:
                with self.subTest(name(program)):
                    status, _, err = run_plain([program, "/d"], env={"VANTREL_COM1": node})
                    lines = err.splitlines()
                    self.assertEqual(lines[0], "%s: cannot open COM1: no serial port hardware at %s"
                                     % (name(program), node))
                    self.assertTrue(listing_follows(lines[1:-1], program), err)
                    self.assertEqual(lines[-1], name(program) + ": console closed")

    def test_the_permission_hint_names_the_devices_own_group(self):
        need_root(self)
        for group in ("dialout", "tty"):
            gid = grp.getgrnam(group).gr_gid
            for program in PROGRAMS:
                with self.subTest(group=group, program=name(program)), SerialPty() as line:
                    os.chown(line.path, 0, gid)
                    os.chmod(line.path, 0o660)
                    _, _, err = run_plain(NOBODY + [public_copy(program), "/d"],
                                          env={"VANTREL_COM1": line.path})
                    self.assertEqual(err.splitlines()[0],
                                     "%s: cannot open COM1 (%s): Permission denied (the %s group has the "
                                     "right: sudo usermod -aG %s $USER, then log in again)"
                                     % (name(program), line.path, group, group))


@unittest.skipUnless(CTL, "needs VANTRELCTL")
class OnlyPortsTheUserMayOpen(unittest.TestCase):
    def test_after_permission_denied_the_port_suggested_is_one_the_user_may_open(self):
        # Every serial node here is root's or a group's nobody is not in: the
        # listing says so of each, and suggests none of them.
        need_root(self)
        with SerialPty() as line:
            os.chmod(line.path, 0o600)
            _, _, err = run_plain(NOBODY + [public_copy(CTL), "--port", line.path, "--radio", "spread", "--direct",
                                         "show"])
        lines = err.splitlines()
        self.assertTrue(lines[0].startswith("vantrelctl: cannot open %s: Permission denied" % line.path), err)
        listed = [x[len("vantrelctl:   "):] for x in lines if x.startswith("vantrelctl:   /dev/")]
        for entry in listed:
            port = entry.split(" ")[0]
            self.assertEqual("no right to open it" in entry, open_as_nobody(port) != 0, entry)
        for x in lines:
            if x.startswith("vantrelctl: choose one with --port "):
                self.assertEqual(open_as_nobody(x.rsplit(" ", 1)[1]), 0, x)


def open_as_nobody(path):
    """errno of an open of path by the unprivileged user, 0 when it opened."""
    probe = ("import os\ntry:\n os.close(os.open(%r, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK))\n print(0)\n"
             "except OSError as e:\n print(e.errno)\n" % path)
    done = subprocess.run(NOBODY + [sys.executable, "-c", probe], capture_output=True, text=True, timeout=30)
    return int(done.stdout.strip() or "-1")


@unittest.skipUnless(VANTREL and VANTRELB, "needs VANTREL and VANTRELB")
class Exclusive(unittest.TestCase):
    def test_held_exclusively_while_running_and_free_after(self):
        need_root(self)
        for program in PROGRAMS:
            with self.subTest(name(program)), SerialPty() as line:
                os.chmod(line.path, 0o666)
                with Program([program, "/d"], env={"VANTREL_COM1": line.path}) as p:
                    p.expect(MENU, timeout=5)
                    slave = os.open(line.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)  # root gets past it
                    try:
                        flag = bytearray(4)
                        fcntl.ioctl(slave, TIOCGEXCL, flag)
                        self.assertEqual(int.from_bytes(flag, sys.byteorder), 1, "TIOCEXCL is set")
                        self.assertEqual(open_as_nobody(line.path), errno.EBUSY,
                                         "a program that does not lock is kept out")
                        p.send("q")
                        self.assertEqual(p.wait(), 0)
                        fcntl.ioctl(slave, TIOCGEXCL, flag)
                        self.assertEqual(int.from_bytes(flag, sys.byteorder), 0, "given up at the end")
                    finally:
                        os.close(slave)
                self.assertEqual(open_as_nobody(line.path), 0)


@unittest.skipUnless(VANTREL and VANTRELB and simrig.SIM, "needs VANTREL, VANTRELB and VANTREL_SIM")
class LostAndBack(unittest.TestCase):
    def run_program(self, program, sim_args, script):
        """Runs program /d on the simulated line; script(p, line) drives it.
        Returns (status, wall s, CPU s, stderr, trace, simulator's stderr)."""
        with simrig.LinkedSim(sim_args, trace=True) as line:
            started = time.monotonic()
            with Program([program, "/d"], env={"VANTREL_COM1": line.path}) as p:
                script(p, line)
                reaped = p.wait_rusage(30)
                if reaped is None:
                    raise AssertionError("still running after 30 s")
                status, usage = reaped
                wall = time.monotonic() - started
                err = p.stderr_text()
            line.stop()
            return (status, wall, usage.ru_utime + usage.ru_stime, err, simrig.read_trace(line.trace),
                    line.stderr_text())

    def assert_quiet_processor(self, cpu, wall):
        print("\n  CPU %.3f s over %.1f s" % (cpu, wall), file=sys.stderr)
        if not SLOW:
            self.assertLess(cpu, 0.01 * wall + CPU_ALLOWANCE_S)

    def test_a_hang_up_inside_the_image_read_is_lost_at_once_without_spinning(self):
        # The line goes at the image read's 80th address of 162.
        for program in PROGRAMS:
            with self.subTest(name(program)):
                def script(p, line):
                    p.expect(MENU, timeout=5)
                    p.send("p")
                    p.expect("\nReading. Please wait...", timeout=10)
                    p.expect("Read error.\n" + MENU, timeout=30)
                    p.send("q")

                status, wall, cpu, err, trace, _ = self.run_program(
                    program, ["--direct", "pacific", "--hangup-on", "pc-frame:33:80"], script)
                self.assertEqual(status, 0)
                self.assertEqual(len([t for t in trace if t.direction == "hangup"]), 1)
                self.assertEqual([c for c, _ in simrig.frames(simrig.sent(trace))].count(33), 80)
                self.assertEqual([x.split(": ", 2)[-1] for x in err.splitlines()], ["device lost"], err)
                self.assert_quiet_processor(cpu, wall)

    def test_after_a_replug_the_line_is_set_again_and_the_next_visit_works(self):
        replug_ms = 1500
        for program in PROGRAMS:
            with self.subTest(name(program)):
                def script(p, line):
                    p.expect(MENU, timeout=5)
                    p.send("s")
                    p.expect(SETTINGS_SCREEN, timeout=10)
                    # Unplugged at the parameter screen, back 1.5 s later.
                    line.proc.send_signal(signal.SIGUSR1)
                    line.wait_for("replug")
                    p.send("q")
                    p.expect(MENU, timeout=10)
                    p.send("s")
                    p.expect("\nReading. Please wait...", timeout=5)
                    p.expect(SETTINGS_SCREEN, timeout=15)
                    p.send("q")
                    p.expect(MENU, timeout=10)
                    p.send("q")

                status, wall, cpu, err, trace, sim_err = self.run_program(
                    program, ["--direct", "spread", "--hangup-on", "sigusr1", "--replug-after", str(replug_ms)],
                    script)
                self.assertEqual(status, 0, err)
                said = [x.split(": ", 2)[-1] for x in err.splitlines()]
                self.assertEqual(said, ["device lost", "device back"], err)
                self.assertIn("COM1 (", err)
                events = [t.direction for t in trace if t.direction in ("hangup", "replug")]
                self.assertEqual(events, ["hangup", "replug"])
                back = [i for i, t in enumerate(trace) if t.direction == "replug"][0]
                # The re-opened line was set as the first open set it (it came
                # back at 38400), and the re-open sent nothing of its own.
                marks = [t.data.decode() for t in trace if t.direction == "line"]
                self.assertEqual(marks, [RIGHT, RIGHT], trace)
                self.assertNotIn("the program set the line", sim_err)
                after = simrig.sent(trace[back:])
                self.assertNotEqual(after[:1], b"\xff", after[:16].hex())
                self.assertIn(b"\x1b", after, "the second visit's wake-up byte")
                # The second visit read the radio over the line that came back.
                replies = simrig.frames(simrig.received(trace[back:]), lengths=simrig.REPLY_DATA)
                self.assertIn(0x9C, [c for c, _ in replies], "no ReadVersion answered after the replug")
                self.assert_quiet_processor(cpu, wall)

    def test_a_replug_while_the_program_waits_on_its_keys_leaves_the_next_visit_whole(self):
        # Pulled out and put back while the CONNECT TO menu waits, which never
        # looks at the line: the visit's first bytes are the first to find the
        # old device gone, and must reach the one that came back.
        replug_ms = 500
        visits = (  # family, key, the visit's first bytes on the line
            ("spread", "s", b"\x1b"),
            ("pacific", "p", b"++++++"),  # both groups of the software break
        )
        for program in PROGRAMS:
            for family, key, first in visits:
                with self.subTest(program=name(program), family=family):
                    def script(p, line):
                        p.expect(MENU, timeout=5)
                        line.proc.send_signal(signal.SIGUSR1)
                        line.wait_for("replug")
                        p.send(key)
                        p.expect(SETTINGS_SCREEN, timeout=30)
                        p.send("q")
                        p.expect(MENU, timeout=10)
                        p.send("q")

                    status, wall, cpu, err, trace, sim_err = self.run_program(
                        program, ["--direct", family, "--hangup-on", "sigusr1", "--replug-after", str(replug_ms)],
                        script)
                    self.assertEqual(status, 0, err)
                    said = [x.split(": ", 2)[-1] for x in err.splitlines()]
                    self.assertEqual(said, ["device lost", "device back"], err)
                    back = [i for i, t in enumerate(trace) if t.direction == "replug"][0]
                    self.assertEqual(simrig.sent(trace[:back]), b"\xff" if program == VANTREL else b"",
                                     "the visit began before the re-plug")
                    after = simrig.sent(trace[back:])
                    self.assertEqual(after[:len(first)], first, after[:16].hex())
                    # The line that came back was set before the first byte.
                    marks = [t.data.decode() for t in trace[back:] if t.direction == "line"]
                    self.assertEqual(marks, [RIGHT])
                    self.assertNotIn("the program set the line", sim_err)
                    self.assert_quiet_processor(cpu, wall)

    def test_a_chattering_line_costs_no_processor(self):
        # 127 unrelated bytes before every reply of the image read: the
        # program takes what waits in one read.
        for program in PROGRAMS:
            with self.subTest(name(program)):
                def script(p, line):
                    p.expect(MENU, timeout=5)
                    p.send("p")
                    p.expect("(C) change\n(Q) back", timeout=90)
                    p.send("q")
                    p.expect(MENU, timeout=5)
                    p.send("q")

                status, wall, cpu, err, trace, _ = self.run_program(
                    program, ["--direct", "pacific", "--set", "radio.chatter-bytes=127"], script)
                self.assertEqual(status, 0, err)
                self.assertEqual(err, "")
                self.assertGreater(len(simrig.received(trace)), 162 * 127)
                self.assert_quiet_processor(cpu, wall)

    def test_an_unpaced_flood_costs_no_processor(self):
        # Bytes poured in as fast as the pty takes them, far beyond what 9600
        # baud carries, over a Pacific Crest visit that never finds its radio
        # (the break, the probe, 10 s of power-up probes): taken at a pace, as
        # a chattering line is.
        for program in PROGRAMS:
            with self.subTest(name(program)), SerialPty() as line:
                started = time.monotonic()
                with Program([program, "/d"], env={"VANTREL_COM1": line.path}) as p:
                    p.expect(MENU, timeout=5)
                    with Flood(line) as flood:
                        p.send("p")
                        p.expect("Can not establish communication\n" + MENU, timeout=60)
                    p.send("q")
                    reaped = p.wait_rusage(30)
                    if reaped is None:
                        raise AssertionError("still running after 30 s")
                    status, usage = reaped
                    wall = time.monotonic() - started
                    self.assertEqual(status, 0, p.stderr_text())
                    self.assertEqual(p.stderr_text(), "")
                self.assertGreater(flood.taken, 100_000, "no flood")
                self.assert_quiet_processor(usage.ru_utime + usage.ru_stime, wall)


if __name__ == "__main__":
    unittest.main()
