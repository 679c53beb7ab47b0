"""Every way out of the built programs that the user did not choose: the
console closing (keys that ran out, a terminal hung up, output to a closed
pipe), SIGTERM, vantrelb's Ctrl-C and the other signals that end a process
by default. The program backs out as the user would (the radio leaves its
set-up mode, the receiver's chain is released), gives the terminal and the
line back and ends with its documented status. Also: a crash gives both back
with no radio exchange; a stop gives the terminal back and key mode comes
back on continue.

The order of events is read from vantrel-sim's trace; times only with wide
limits (the bounds themselves are checked on the virtual clock).

Env: VANTREL, VANTRELB and VANTREL_SIM give the binaries.
"""

import os
import pty
import resource
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import simrig
from ptyconsole import Program, SerialPty

VANTREL = os.environ.get("VANTREL")
VANTRELB = os.environ.get("VANTRELB")
BUILDS = [b for b in (VANTREL, VANTRELB) if b]
MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n"
OFF = b"$PZRVS,DSY,OFF\n\r"
QUERY = b"$PZRVQ,PRT\n\r"
SPREAD_SCREEN = "(C) change\n(Q) back"
PACIFIC_SCREEN = "(C) change\n(Q) back"
EXIT_SETUP = 25       # the spread-spectrum radio's leave command
LEAVE_SETUP = 29      # the Pacific Crest radio's
END_PROGRAMMING = 26
WRITE_PLAN = 31
IFLAG, OFLAG, CFLAG, LFLAG, ISPEED, OSPEED, CC = range(7)

# A crash signal must not leave a core file behind in the test's folder.
resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def name_of(build):
    return os.path.basename(build)


def radio_commands(trace, port):
    """The command bytes of the frames that reached the radio on port, with
    the time each began: [(ms, command)]."""
    stream = simrig.timed(trace, "rx>" + port)
    data = bytes(b for _, b in stream)
    out = []
    i = 0
    while i + 2 < len(data):
        code = data[i + 1]
        if data[i] == 1 and code in simrig.REQUEST_DATA:
            n = simrig.REQUEST_DATA[code] + 3
            if len(data[i:i + n]) == n and sum(data[i:i + n]) % 256 == 0:
                out.append((stream[i][0], code))
                i += n
                continue
        i += 1
    return out


def program_pid(p):
    """The program's own process under vantrel-sim (Linux)."""
    with open("/proc/%d/task/%d/children" % (p.proc.pid, p.proc.pid)) as f:
        return int(f.read().split()[0])


def last_off_ms(trace):
    found = [t for t, s in simrig.timed_sentences(trace) if s == OFF]
    return found[-1] if found else None


class Ending(unittest.TestCase):
    """Shared checks: the chain released after the radio left its set-up."""

    def assert_left_then_released(self, trace, port, leave, chain):
        sentences = [s for _, s in simrig.timed_sentences(trace)]
        self.assertEqual(sentences, [OFF, QUERY, *chain, OFF], trace)
        commands = radio_commands(trace, port)
        self.assertTrue(commands, "nothing reached the radio")
        self.assertEqual(commands[-1][1], leave, commands)
        self.assertLess(commands[-1][0], last_off_ms(trace), "the leave command comes before the release")
        return commands


@unittest.skipUnless(BUILDS and simrig.SIM, "VANTREL/VANTRELB and VANTREL_SIM name the built binaries")
class ConsoleClosed(Ending):

    def test_keys_that_run_out_release_the_chain_and_end_with_1(self):
        # printf d | vantrel: the chain to D is set, then CONNECT TO finds no key.
        for build in BUILDS:
            with self.subTest(name_of(build)):
                fd, trace_path = tempfile.mkstemp(prefix="vantrel-sim-", suffix=".trace")
                os.close(fd)
                try:
                    done = subprocess.run([simrig.SIM, "--trace", trace_path, "--", build], input=b"d",
                                          capture_output=True, timeout=30)
                    trace = simrig.read_trace(trace_path)
                finally:
                    os.unlink(trace_path)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode(), name_of(build) + ": console closed\n")
                self.assertTrue(done.stdout.decode().endswith(MENU + "Disconnecting..."), done.stdout)
                sentences = [s for _, s in simrig.timed_sentences(trace)]
                self.assertEqual(sentences, [OFF, QUERY, b"$PZRVS,DSY,D,A\n\r", b"$PZRVS,DSY,A,D\n\r", OFF])

    def test_terminal_hung_up_at_the_pacific_settings(self):
        for build in BUILDS:
            with self.subTest(name_of(build)):
                with simrig.run(build) as (p, trace_path):
                    p.play([("(D) port D\n", "d"), (MENU, "p")], 15)
                    p.expect(PACIFIC_SCREEN, 30)
                    p.close_console()
                    status = p.wait(15)
                    err = p.stderr_text()
                    trace = simrig.read_trace(trace_path)
                self.assertEqual(status, 1)
                self.assertEqual(err, name_of(build) + ": console closed\n", "said once")
                commands = self.assert_left_then_released(trace, "D", LEAVE_SETUP,
                                                          [b"$PZRVS,DSY,D,A\n\r", b"$PZRVS,DSY,A,D\n\r"])
                # On the line's own clock: the leave command waits its second
                # for an answer, then the release goes out.
                self.assertLess(last_off_ms(trace) - commands[-1][0], 2500, "the leave and the release")

    def test_output_to_a_closed_pipe(self):
        # vantrel /d | head -c 20: the keys still come from a terminal.
        for build in BUILDS:
            with self.subTest(name_of(build)), SerialPty() as line:
                master, slave = pty.openpty()
                before = termios.tcgetattr(slave)
                proc = subprocess.Popen([build, "/d"], stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env={**os.environ, "VANTREL_COM1": line.path})
                try:
                    self.assertEqual(proc.stdout.read(20), b"Vantrel ver. 4.01\n\nC")
                    proc.stdout.close()
                    time.sleep(0.5)
                    os.write(master, b"x")  # a redraw that finds nobody reading
                    status = proc.wait(10)
                    err = proc.stderr.read().decode()
                    self.assertEqual(status, 1)
                    self.assertEqual(err, name_of(build) + ": console closed\n")
                    self.assertEqual(termios.tcgetattr(slave), before, "the terminal given back")
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    proc.stderr.close()
                    os.close(master)
                    os.close(slave)


@unittest.skipUnless(BUILDS and simrig.SIM, "VANTREL/VANTRELB and VANTREL_SIM name the built binaries")
class EndingSignals(Ending):

    def visit_spread_then(self, build, sig, keys_after=""):
        with simrig.run(build) as (p, trace_path):
            p.play([("(D) port D\n", "c"), (MENU, "s")], 15)
            p.expect(SPREAD_SCREEN, 30)
            if keys_after:
                p.send(keys_after)
                p.expect("\nProgramming...", 10)
                # Inside the pass's second of retuning, after the plan's write.
                simrig.wait_for_frames(trace_path, WRITE_PLAN, 1)
            if sig == signal.SIGINT and build == VANTRELB:
                p.send("\x03")
            else:
                # To the program through the simulator, which passes it on.
                p.kill(sig)
            status = p.wait(20)
            attrs = p.console_attrs()
            trace = simrig.read_trace(trace_path)
            return status, attrs, p.attrs_before, trace, p.transcript()

    def test_sigterm_and_vantrelbs_ctrl_c_at_the_parameter_screen(self):
        cases = [(build, signal.SIGTERM) for build in BUILDS]
        if VANTRELB:
            cases.append((VANTRELB, signal.SIGINT))
        for build, sig in cases:
            with self.subTest("%s %s" % (name_of(build), signal.Signals(sig).name)):
                status, attrs, before, trace, text = self.visit_spread_then(build, sig)
                self.assertEqual(status, 128 + sig)
                self.assertEqual(attrs, before, "the terminal given back")
                self.assert_left_then_released(trace, "C", EXIT_SETUP,
                                               [b"$PZRVS,DSY,C,A\n\r", b"$PZRVS,DSY,A,C\n\r"])
                self.assertTrue(text.endswith(SPREAD_SCREEN + "Disconnecting..."), text)

    def test_sigterm_in_the_software_break_cuts_it_short(self):
        # The break's silences are no programming step: the signal ends them,
        # no probe goes out, the radio is told to leave and the chain released.
        for build in BUILDS:
            with self.subTest(name_of(build)):
                with simrig.run(build) as (p, trace_path):
                    p.play([("(D) port D\n", "d"), (MENU, "p")], 15)
                    p.expect("Trying software break...", 5)
                    # In the guard silence after the first "+++".
                    simrig.wait_for_record(trace_path, "pc>sim", where=lambda t: b"+" in t.data)
                    p.kill(signal.SIGTERM)
                    self.assertEqual(p.wait(15), 128 + signal.SIGTERM)
                    self.assertEqual(p.console_attrs(), p.attrs_before)
                    trace = simrig.read_trace(trace_path)
                commands = [c for _, c in self.assert_left_then_released(
                    trace, "D", LEAVE_SETUP, [b"$PZRVS,DSY,D,A\n\r", b"$PZRVS,DSY,A,D\n\r"])]
                self.assertEqual(commands, [LEAVE_SETUP], "no probe after the end")

    def test_a_pass_under_way_completes_before_the_end(self):
        for build in BUILDS:
            with self.subTest(name_of(build)):
                status, attrs, before, trace, _ = self.visit_spread_then(build, signal.SIGTERM, "cf3a")
                self.assertEqual(status, 128 + signal.SIGTERM)
                commands = [c for _, c in self.assert_left_then_released(
                    trace, "C", EXIT_SETUP, [b"$PZRVS,DSY,C,A\n\r", b"$PZRVS,DSY,A,C\n\r"])]
                at = commands.index(WRITE_PLAN)
                # The plan, the end of programming, the six reads back, the leave.
                self.assertEqual(commands[at:], [WRITE_PLAN, END_PROGRAMMING, 28, 30, 14, 18, 20, 24, EXIT_SETUP])

    def test_other_ending_signals_give_the_terminal_and_the_line_back(self):
        for build in BUILDS:
            for sig in (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGTERM):
                with self.subTest("%s %s" % (name_of(build), sig.name)), SerialPty() as line:
                    with Program([build, "/d"], env={"VANTREL_COM1": line.path}) as p:
                        p.expect(MENU, 5)
                        line_during = line.attrs()
                        p.kill(sig)
                        self.assertEqual(p.wait(10), -sig)
                        self.assertEqual(p.console_attrs(), p.attrs_before)
                        if build == VANTREL:
                            self.assertNotEqual(line_during, line.attrs_before, "the line was set up")
                            self.assertEqual(line.attrs(), line.attrs_before, "vantrel gives the line back")

    def test_a_crash_gives_both_back_without_a_radio_exchange(self):
        for build in BUILDS:
            with self.subTest(name_of(build)):
                with simrig.run(build) as (p, trace_path):
                    p.play([("(D) port D\n", "c"), (MENU, "s")], 15)
                    p.expect(SPREAD_SCREEN, 30)
                    time.sleep(0.3)
                    mark = len(simrig.read_trace(trace_path))
                    # The simulator passes on only the signals that stop a
                    # program; a crash is the program's own.
                    os.kill(program_pid(p), signal.SIGSEGV)
                    self.assertEqual(p.wait(10), 128 + signal.SIGSEGV)
                    self.assertEqual(p.console_attrs(), p.attrs_before)
                    after = simrig.read_trace(trace_path)[mark:]
                self.assertEqual(simrig.wire(after, "pc>sim"), b"", "no byte after the crash")


@unittest.skipUnless(BUILDS, "VANTREL/VANTRELB name the built binaries")
class StopAndContinue(unittest.TestCase):
    # The program in a process group of its own in the foreground, under a
    # parent of the same session, as a shell with job control runs it (a
    # stop of an orphaned group would be dropped by the system).
    JOBS = (
        "import os, signal, sys\n"
        "signal.signal(signal.SIGTTOU, signal.SIG_IGN)\n"
        "pid = os.fork()\n"
        "if pid == 0:\n"
        "    os.setpgid(0, 0)\n"
        "    os.execv(sys.argv[1], sys.argv[1:])\n"
        "os.setpgid(pid, pid)\n"
        "os.tcsetpgrp(0, pid)\n"
        "sys.stderr.write('pid=%d\\n' % pid)\n"
        "sys.stderr.flush()\n"
        "_, status = os.waitpid(pid, 0)\n"
        "sys.exit(os.waitstatus_to_exitcode(status))\n"
    )

    @staticmethod
    def state(pid):
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]

    def test_stop_gives_the_terminal_back_and_continue_takes_key_mode_again(self):
        for build in BUILDS:
            with self.subTest(name_of(build)), SerialPty() as line:
                with Program([sys.executable, "-c", self.JOBS, build, "/d"], env={"VANTREL_COM1": line.path}) as p:
                    p.expect(MENU, 5)
                    pid = int(p.stderr_text().split("pid=")[1].split()[0])
                    key_mode = p.console_attrs()
                    self.assertEqual(key_mode[LFLAG] & (termios.ECHO | termios.ICANON), 0)
                    self.assertEqual(key_mode[IFLAG] & termios.IXON, 0, "Ctrl-S and Ctrl-Q are keys")
                    os.kill(pid, signal.SIGTSTP)
                    deadline = time.monotonic() + 5
                    while self.state(pid) != "T" and time.monotonic() < deadline:
                        time.sleep(0.05)
                    self.assertEqual(self.state(pid), "T", "stopped")
                    self.assertEqual(p.console_attrs(), p.attrs_before, "the terminal given back before the stop")
                    os.kill(pid, signal.SIGCONT)
                    deadline = time.monotonic() + 5
                    while p.console_attrs() != key_mode and time.monotonic() < deadline:
                        time.sleep(0.05)
                    self.assertEqual(p.console_attrs(), key_mode, "key mode again")
                    p.send("x")
                    self.assertEqual(p.expect_quiet(0.4), MENU, "a key without Enter, not echoed")
                    p.send("q")
                    self.assertEqual(p.wait(10), 0)
                    self.assertEqual(p.console_attrs(), p.attrs_before)


if __name__ == "__main__":
    unittest.main()
