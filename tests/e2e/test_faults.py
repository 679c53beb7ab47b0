"""The fault matrix: the built programs against vantrel-sim, one fault per
row and the phase it hits, each run bounded by the program's own deadlines.

For every row: the program ends (or goes on) as its rules say and within
their time-outs, never crashes, gives the console back as it found it, lets
go of the serial device (another open with flock succeeds at once), and never
shows a setting as written that the simulated radio did not confirm; where a
pass was confirmed, a second read of the radio shows what the screen showed.

The simulator runs in --link mode with a trace, the program under a fresh
pty console of its own, so its rusage (os.wait4) is its own and the port can
be tried after it ended. Rows run a few at a time in parallel.

Env: VANTREL, VANTRELB and VANTREL_SIM give the binaries.
"""

import concurrent.futures
import fcntl
import os
import signal
import sys
import time
import unittest
from dataclasses import dataclass, field

import simrig
from ptyconsole import SLOW, Program

VANTREL = os.environ.get("VANTREL")
VANTRELB = os.environ.get("VANTRELB")
VANTREL_SIM = os.environ.get("VANTREL_SIM")

MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n"
# The rows wait on line time, not on the processor: all of them run at once,
# but for the few of a slow run (valgrind) that does load the processor.
WORKERS = 4 if SLOW else 32

# The program's own deadlines, in seconds, that bound each wait below.
BREAK_S = 1.111 + 2.222
PROBE_S = 1.0
POWER_UP_S = 10.0
FLUSH_S = 1.0
READ_S = 2 * 162 * (9 * simrig.BYTE_MS / 1000 + 0.002)   # a clean image read: each address twice
ADDRESS_FAIL_S = 5 * (0.150 + 0.500)                      # five garbled tries of one address
PASS_S = 4 * 0.120 + 3 * 1.0 + 5.0                        # the Pacific Crest pass at worst
# A read that found a reply answering no request closes each read by 150 ms
# of silence after its last reply, reads every address twice and some again
# after requests for other bytes.
CAREFUL_READ_S = 1.0 + 5 * 162 * (13 * simrig.BYTE_MS / 1000 + 0.002 + 0.150)
WAKE_S = 1.0 + 1.0 + 1.0                                  # spread: pause, wake byte, ReadVersion
SPREAD_READ_S = 6 * 1.0
SPREAD_PASS_S = 1.0 + 6 * 1.0
SLACK_S = 3.0                                             # a loaded machine, the pty, Python
# CPU a run may use beyond its share per wall second: start-up, and the
# sanitizer builds' extra work. A spinning wait would take seconds.
CPU_ALLOWANCE_S = 0.3
# Under valgrind (scripts/valgrind) the programs start slowly and burn the
# processor translating themselves: wait longer, leave out the CPU limits.
if SLOW:
    SLACK_S = 15.0


# --- scripts --------------------------------------------------------------

def pacific_settings(channel="Channel 2 (tx=451.5000 rx=451.5000)"):
    return "\n\nModel RFM96W\nSensitivity Moderate\n%s\nLink speed 9600 baud\n(C) change\n(Q) back" % channel


CH11 = "Channel 11 (tx=466.7625 rx=466.7625)"
PACIFIC_VISIT = BREAK_S + PROBE_S + FLUSH_S + READ_S


# What a read that turned careful says between "Please wait" and the screen.
SLOW_READ = "\nThe radio's replies come out of step: reading each byte with care.\n"


def reading(screen, key, read_s, slow):
    """The image read's steps: the screen after "Please wait", and the words of
    a careful read before it."""
    if not slow:
        return [("\nReading. Please wait..." + screen, key, read_s)]
    return [("\nReading. Please wait..." + SLOW_READ, None, read_s), (screen, key, read_s)]


def pacific_to_accept(read_s=PACIFIC_VISIT, slow=False):
    """Into the Pacific Crest radio, pick channel B (11) and press Accept."""
    return [
        (MENU, "p", 3),
        *reading(pacific_settings(), "c", read_s, slow),
        ("(A) Accept\n(Q) back", "c", 2),
        ("(F) (tx=458.3375 rx=458.3375)\n", "b", 2),
        ("(C) " + CH11 + "\n(L) Link speed 9600 baud\n(A) Accept\n(Q) back", "a", 2),
        ("\nProgramming...", None, 2),
    ]


def pacific_confirmed(read_s=PACIFIC_VISIT, pass_s=1.5, slow=False):
    """The pass is confirmed; a second visit reads the new channel back."""
    return pacific_to_accept(read_s, slow) + [
        ("\n\nCHANGE PARAMETERS\n(S) Sensitivity Moderate\n(C) " + CH11, None, pass_s),
        ("(A) Accept\n(Q) back", "q", 2),
        (pacific_settings(CH11), "q", 2),
        (MENU, "p", 2),
        *reading(pacific_settings(CH11), "q", read_s, slow),
        (MENU, "q", 2),
    ]


def pacific_refused(pass_s):
    return pacific_to_accept() + [("\nCommunication error. Exiting.", None, pass_s)]


def spread_screen(plan=1):
    return ("\n\nSS Transceiver v03.07\nMode: Broadcast\n tx: Transmitter\nFrequency Plan%5d\n"
            "Retries 2\nLink    9600  \n(C) change\n(Q) back" % plan)


SPREAD_VISIT = WAKE_S + 6 * 0.05


def spread_to_accept():
    return [
        (MENU, "s", 3),
        ("\nReading. Please wait..." + spread_screen(), "c", SPREAD_VISIT),
        ("(A) Accept\n(Q) back", "f", 2),
        ("1(0):", "3", 2),
        ("(F) Frequency Plan    3\n", None, 2),
        ("(A) Accept\n(Q) back", "a", 2),
        ("\nProgramming...", None, 2),
    ]


def spread_confirmed():
    """Plan 3 is written; the read back and a second visit both show it."""
    return spread_to_accept() + [
        ("\n\nCHANGE PARAMETERS\n", None, 1.0 + 0.5 + 1.0),
        ("(A) Accept\n(Q) back", "q", 2),
        (spread_screen(3), "q", 2),
        (MENU, "s", 2),
        ("\nReading. Please wait..." + spread_screen(3), "q", SPREAD_VISIT),
        (MENU, "q", 2),
    ]


# --- what the radio answered (from the trace) -----------------------------

def replies(trace):
    """(command byte, data) of every radio reply that reached the PC."""
    return simrig.frames(simrig.received(trace), lengths=simrig.REPLY_DATA)


def requests(trace):
    return simrig.frames(simrig.sent(trace))


def pacific_stored(trace):
    return (0x9E, b"\x00") in replies(trace)


def spread_ended(trace):
    return any(c == 0x9A for c, _ in replies(trace))


# --- one run ---------------------------------------------------------------

@dataclass
class Row:
    legend: str                  # the fault and the phase it hits
    sim_args: list
    steps: list                  # (text to wait for, key to send then or None, seconds allowed)
    status: int                  # exit status; negative: ended by that signal
    program: str = "vantrel"
    args: list = field(default_factory=lambda: ["/d"])
    stderr: tuple = ()           # texts stderr must hold, each exactly once; nothing else
    check: object = None         # check(transcript, trace) -> list of problems
    action: object = None        # action(run) at the end of the steps (a signal, a hang-up)
    end_s: float = 5.0           # from the last step to the end of the program
    console_kept: bool = True    # the console is still there to compare at the end
    device_kept: bool = True     # the serial device still exists at the end (no hang-up)
    cpu_limit: float = 0.02      # CPU seconds per wall second over the run


@dataclass
class Outcome:
    status: int
    wall: float
    cpu: float
    transcript: str
    stderr: str
    trace: list
    attrs_ok: bool
    port_free: bool


def port_is_free(path):
    """Another program can open the line and take its lock at once."""
    try:
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except OSError:
        return False
    finally:
        os.close(fd)


class Run:
    def __init__(self, row):
        self.row = row
        self.sim = simrig.LinkedSim(row.sim_args, trace=True)
        binary = VANTRELB if row.program == "vantrelb" else VANTREL
        self.started = time.monotonic()
        self.p = Program([binary, *row.args], env={"VANTREL_COM1": self.sim.path})

    def go(self):
        row, p = self.row, self.p
        try:
            for text, key, seconds in row.steps:
                p.expect(text, timeout=seconds + SLACK_S)
                if key is not None:
                    p.send(key)
            if row.action:
                row.action(self)
            reaped = p.wait_rusage(row.end_s + SLACK_S)
            if reaped is None:
                raise AssertionError("still running %.1f s after the last step\n--- transcript:\n%r"
                                     % (row.end_s + SLACK_S, p.transcript()[-600:]))
            status, usage = reaped
            wall = time.monotonic() - self.started
            attrs_ok = (not row.console_kept) or p.console_attrs() == p.attrs_before
            port_free = (not row.device_kept) or port_is_free(self.sim.path)
            transcript, stderr = p.transcript(), p.stderr_text()
            p.close()
            self.sim.stop()
            trace = simrig.read_trace(self.sim.trace)
        finally:
            p.close()
            self.sim.close()
        return Outcome(status, wall, usage.ru_utime + usage.ru_stime, transcript, stderr, trace, attrs_ok,
                       port_free)


def judge(row, out):
    problems = []
    if out.status != row.status:
        problems.append("exit status %d, not %d" % (out.status, row.status))
    if out.status < 0 and -out.status not in (signal.SIGTERM,):
        problems.append("ended by signal %d" % -out.status)
    for bad in ("runtime error", "AddressSanitizer", "LeakSanitizer"):
        if bad in out.stderr:
            problems.append("sanitizer: " + out.stderr[:400])
    lines = [line for line in out.stderr.splitlines() if line]
    for text in row.stderr:
        n = sum(text in line for line in lines)
        if n != 1:
            problems.append("stderr holds %r %d times: %r" % (text, n, out.stderr))
    extra = [line for line in lines if not any(text in line for text in row.stderr)]
    if extra:
        problems.append("unexpected on stderr: %r" % extra)
    if not out.attrs_ok:
        problems.append("the console was not given back as it was")
    if not out.port_free:
        problems.append("the serial device is still held")
    if not SLOW and out.cpu > row.cpu_limit * out.wall + CPU_ALLOWANCE_S:
        problems.append("CPU %.3f s over %.1f s of wall time" % (out.cpu, out.wall))
    if row.check:
        problems += row.check(out.transcript, out.trace)
    return problems


# --- row checks -----------------------------------------------------------

def pacific_channel_confirmed(transcript, trace):
    """The screen showed channel 11 as current: the radio must have stored it
    and shown it again to the second read."""
    problems = []
    if not pacific_stored(trace):
        problems.append("the screen shows channel 11 but the radio never confirmed a store")
    if (0x83, b"\x0b") not in replies(trace):
        problems.append("the radio never took channel 11")
    return problems


def pacific_pass_as_chosen(transcript, trace):
    """Channel 11 stored, and the pass wrote the radio's own link speed (3) and
    sensitivity (1) back, nothing it did not hold or was not chosen."""
    problems = pacific_channel_confirmed(transcript, trace)
    writes = [(c, d) for c, d in requests(trace) if c in (0x03, 0x05, 0x20)]
    if writes != [(0x03, b"\x0b"), (0x05, b"\x03"), (0x20, b"\x01\x97\x01")]:
        problems.append("the pass wrote %r" % writes)
    return problems


def pacific_not_shown(transcript, trace):
    """A failed pass: channel 11 never appears as the current channel."""
    problems = []
    if "\n" + CH11 in transcript:
        problems.append("channel 11 shown as current after a failed pass")
    if not transcript.endswith("\nProgramming...\nCommunication error. Exiting."):
        problems.append("does not end with the error: %r" % transcript[-80:])
    if requests(trace)[-1] != (0x1D, b"\x00"):
        problems.append("the radio was not told to leave its set-up mode")
    return problems


def pacific_not_stored(transcript, trace):
    problems = pacific_not_shown(transcript, trace)
    if pacific_stored(trace):
        problems.append("the radio confirmed a store")
    return problems


def leave_sent(transcript, trace):
    return [] if (0x1D, b"\x00") in requests(trace) else ["no LeaveSetup"]


def no_leave(transcript, trace):
    return ["LeaveSetup sent to a radio never reached"] if (0x1D, b"\x00") in requests(trace) else []


def spread_plan_confirmed(transcript, trace):
    problems = []
    if not spread_ended(trace):
        problems.append("the screen shows plan 3 but EndProgramming was never confirmed")
    ended = [i for i, (c, _) in enumerate(replies(trace)) if c == 0x9A]
    later = replies(trace)[ended[0]:] if ended else []
    if (0x9E, b"\x02") not in later:
        problems.append("the radio did not report plan 3 after the pass")
    return problems


def spread_not_shown(transcript, trace):
    problems = []
    if "\nFrequency Plan    3\n" in transcript:
        problems.append("plan 3 shown as current after a failed pass")
    if spread_ended(trace):
        problems.append("the radio confirmed EndProgramming but the program gave up")
    if not transcript.endswith("\nProgramming...\nCommunication error. Exiting."):
        problems.append("does not end with the error: %r" % transcript[-80:])
    if requests(trace)[-1] != (25, b"\x00"):
        problems.append("ExitSetup not sent last")
    return problems


def released(transcript, trace):
    ok = simrig.sent(trace).endswith(b"$PZRVS,DSY,OFF\n\r")
    return [] if ok else ["the daisy chain was not released"]


# --- actions at the end of a row's steps ----------------------------------

def after(seconds, then):
    def action(run):
        time.sleep(seconds)
        then(run)
    return action


def signal_program(sig):
    return lambda run: run.p.kill(sig)


def close_console(run):
    run.p.close_console()


def line_event(event):
    """Has the simulator hang up or go silent now (its --hangup-on sigusr1 or
    --silent-on sigusr1) and waits until its trace shows it."""
    def action(run):
        run.sim.proc.send_signal(signal.SIGUSR1)
        run.sim.wait_for(event, SLACK_S)
    return action


def after_frames(command, count, then):
    """Once the program has sent count frames of that command: in the middle
    of whatever they belong to, however slowly the program runs."""
    def action(run):
        simrig.wait_for_frames(run.sim.trace, command, count, SLACK_S + READ_S)
        then(run)
    return action


def silent_receiver_visit(run):
    """After the line from the receiver went mute: a spread-spectrum visit
    that finds nobody, then leaving, which still releases the chain."""
    line_event("silent")(run)
    run.p.send("s")
    run.p.expect("\nCan not establish communication\nTurn the radio OFF and ON\n" + MENU, WAKE_S + SLACK_S)
    run.p.send("q")
    run.p.expect("Disconnecting...", SLACK_S)


def lost_then_pacific(run):
    """Back out of the spread-spectrum radio, then a Pacific Crest visit on
    the dead line: every wait runs to its deadline without spinning."""
    line_event("hangup")(run)
    run.p.send("q")
    run.p.expect(MENU, SPREAD_READ_S / 6 + SLACK_S)
    run.p.send("p")
    run.p.expect("Can not establish communication\n" + MENU, BREAK_S + 3 * PROBE_S + POWER_UP_S + SLACK_S)
    run.p.send("q")


def lost_then_pass(run):
    line_event("hangup")(run)
    run.p.send("c")
    run.p.expect("(A) Accept\n(Q) back", SLACK_S)
    run.p.send("a")
    run.p.expect("\nProgramming...\nCommunication error. Exiting.", SPREAD_PASS_S + SLACK_S)


def hung_up(transcript, trace):
    return [] if any(x.direction == "hangup" for x in trace) else ["the line never hung up"]


# --- the matrix -----------------------------------------------------------

def direct(model, *knobs):
    args = ["--direct", model]
    for knob in knobs:
        args += ["--set", "radio." + knob]
    return args


LOST = "device lost"

ROWS = [
    # Pacific Crest, radio straight on the line.
    Row("pacific: silence from the start", direct("pacific", "silent=1"),
        [(MENU, "p", 3),
         ("Turn the radio OFF and ON\nTrying...\nCan not establish communication\n" + MENU, "q",
          BREAK_S + 3 * PROBE_S + POWER_UP_S)],
        0, check=no_leave),
    Row("pacific: noise before every reply, image read and pass", direct("pacific", "noise-bytes=6"),
        pacific_confirmed(PACIFIC_VISIT + 2 * 162 * 6 * simrig.BYTE_MS / 1000), 0,
        check=pacific_channel_confirmed),
    Row("pacific: echo of every byte breaks the image read", direct("pacific", "echo=1"),
        [(MENU, "p", 3),
         ("\nReading. Please wait...\nRead error.\n" + MENU, "q", BREAK_S + PROBE_S + FLUSH_S + ADDRESS_FAIL_S)],
        0, check=leave_sent),
    Row("pacific: bad checksum on the first probe and on one image address",
        direct("pacific", "bad-checksum-first=1", "bad-checksum-address=100"),
        pacific_confirmed(PACIFIC_VISIT + 0.7), 0, check=pacific_channel_confirmed),
    Row("pacific: chatter before every reply", direct("pacific", "chatter-bytes=20"),
        pacific_confirmed(PACIFIC_VISIT + 2 * 162 * 20 * simrig.BYTE_MS / 1000), 0,
        check=pacific_channel_confirmed),
    Row("pacific: every reply late: probes fail, power-up probe finds it, image read fails",
        direct("pacific", "reply-delay-ms=1100"),
        [(MENU, "p", 3),
         ("Turn the radio OFF and ON\nTrying...\nReading. Please wait...\nRead error.\n" + MENU, "q",
          BREAK_S + 3 * PROBE_S + 1.2 + FLUSH_S + 5 * 0.150)],
        0, check=leave_sent),
    Row("pacific: slow store inside its window", direct("pacific", "store-delay-ms=4000"),
        pacific_confirmed(pass_s=4.6), 0, check=pacific_channel_confirmed),
    Row("pacific: store answered after its window", direct("pacific", "store-delay-ms=5500"),
        pacific_refused(PASS_S), 255, check=pacific_not_shown),
    Row("pacific: radio drops out in the middle of the image read", direct("pacific", "drop-out-after-replies=50"),
        [(MENU, "p", 3),
         ("\nReading. Please wait...\nRead error.\n" + MENU, "q", BREAK_S + PROBE_S + FLUSH_S + READ_S + 1)],
        0, check=leave_sent),
    Row("pacific: every reply said twice: read again, each address closed by silence",
        direct("pacific", "repeat-replies=1"),
        pacific_confirmed(PACIFIC_VISIT + CAREFUL_READ_S, slow=True), 0, check=pacific_pass_as_chosen),
    Row("pacific: answers in turn, 160 ms each: copies' answers awaited, none taken for the next address",
        direct("pacific", "queue-replies=1", "reply-delay-ms=158"),
        pacific_confirmed(PACIFIC_VISIT + 2 * 166 * 0.160 + 1.5), 0, check=pacific_pass_as_chosen),
    Row("pacific: radio drops out in the middle of the programming pass",
        # Both probes, every address twice, then the first write of the pass.
        direct("pacific", "drop-out-after-replies=%d" % (2 + 2 * 162 + 1)),
        pacific_refused(PASS_S), 255, check=pacific_not_stored),
    Row("pacific: SIGTERM in the middle of the image read", direct("pacific"),
        [(MENU, "p", 3), ("\nReading. Please wait...", None, BREAK_S + PROBE_S)],
        -signal.SIGTERM, action=after_frames(33, 80, signal_program(signal.SIGTERM)), end_s=1.0,
        check=lambda t, tr: [] if [c for c, _ in requests(tr)].count(33) < 162 else ["the read ended"]),

    # Spread spectrum, radio straight on the line.
    Row("spread: silence from the start", direct("spread", "silent=1"),
        [(MENU, "s", 3), ("\nCan not establish communication\nTurn the radio OFF and ON\n" + MENU, "q", WAKE_S)],
        0, check=lambda t, tr: [] if (25, b"\x00") not in requests(tr) else ["ExitSetup sent"]),
    Row("spread: noise before every reply, read and pass", direct("spread", "noise-bytes=6"),
        spread_confirmed(), 0, check=spread_plan_confirmed),
    Row("spread: echo of every byte", direct("spread", "echo=1"),
        spread_confirmed(), 0, check=spread_plan_confirmed),
    Row("spread: bad checksum on the first reply: the wake-up fails", direct("spread", "bad-checksum-first=1"),
        [(MENU, "s", 3), ("\nCan not establish communication\nTurn the radio OFF and ON\n" + MENU, "q", WAKE_S)],
        0),
    Row("spread: chatter before every reply", direct("spread", "chatter-bytes=20"),
        spread_confirmed(), 0, check=spread_plan_confirmed),
    Row("spread: every reply late", direct("spread", "reply-delay-ms=1100"),
        [(MENU, "s", 3), ("\nCan not establish communication\nTurn the radio OFF and ON\n" + MENU, "q", WAKE_S)],
        0),
    Row("spread: every reply said twice and answered in turn: a reply names its command",
        direct("spread", "repeat-replies=1", "queue-replies=1"),
        spread_confirmed(), 0, check=spread_plan_confirmed),
    Row("spread: radio drops out in the middle of the programming pass",
        direct("spread", "drop-out-after-replies=8"),
        spread_to_accept() + [("\nCommunication error. Exiting.", None, SPREAD_PASS_S)], 255,
        check=spread_not_shown),
    Row("spread: EndProgramming refused by a bad reply", direct("spread", "bad-reply-commands=26"),
        spread_to_accept() + [("\nCommunication error. Exiting.", None, SPREAD_PASS_S)], 255,
        check=lambda t, tr: [] if t.endswith("Communication error. Exiting.") else ["no error"]),
    Row("spread: SIGTERM in the pause of the programming pass", direct("spread"),
        spread_to_accept(), -signal.SIGTERM, action=after_frames(31, 1, signal_program(signal.SIGTERM)),
        end_s=1.0),

    # Through the receiver's daisy chain.
    Row("receiver: goes silent after the chain is set", ["--silent-on", "sigusr1"],
        [("(D) port D\n", "c", 1 + 1 + 1), (MENU, None, 1)],
        0, args=[], action=silent_receiver_visit, check=released),

    # The serial device disappears while the program sits at the parameter
    # screen; from then on the line is silent and the program must not spin.
    Row("device lost mid-visit, then a whole silent Pacific Crest visit (vantrel)",
        direct("spread") + ["--hangup-on", "sigusr1"],
        [(MENU, "s", 3), ("(C) change\n(Q) back", None, SPREAD_VISIT)],
        0, stderr=(LOST,), device_kept=False, action=lost_then_pacific, check=hung_up),
    Row("device lost mid-visit, then the programming pass (vantrelb)",
        direct("spread") + ["--hangup-on", "sigusr1"],
        [(MENU, "s", 3), ("(C) change\n(Q) back", None, SPREAD_VISIT)],
        255, program="vantrelb", stderr=(LOST,), device_kept=False, action=lost_then_pass, end_s=1.0,
        check=hung_up),

    # The user's side.
    Row("console closed at the parameter screen", direct("spread"),
        [(MENU, "s", 3), ("(C) change\n(Q) back", None, SPREAD_VISIT)],
        1, stderr=("console closed",), action=close_console, console_kept=False, end_s=2.0),
    Row("console closed during the power-up wait", direct("pacific", "silent=1"),
        [(MENU, "p", 3), ("Trying...", None, BREAK_S + 3 * PROBE_S)],
        1, stderr=("console closed",), action=after_frames(34, 2, close_console), console_kept=False,
        end_s=POWER_UP_S + 1),
    Row("SIGHUP at the CONNECT TO menu", direct("spread"),
        [(MENU, None, 3)], 1, stderr=("console closed",), action=after(0.3, signal_program(signal.SIGHUP))),
    Row("SIGTERM at the CONNECT TO menu (vantrelb)", direct("spread"),
        [(MENU, None, 3)], -signal.SIGTERM, program="vantrelb",
        action=after(0.3, signal_program(signal.SIGTERM))),
]


@unittest.skipUnless(VANTREL and VANTRELB and VANTREL_SIM, "needs VANTREL, VANTRELB and VANTREL_SIM")
class FaultMatrix(unittest.TestCase):
    def test_every_row(self):
        def one(row):
            try:
                out = Run(row).go()
            except AssertionError as e:
                return [str(e)]
            print("%-75s status %4d  %5.1f s  CPU %.3f s" % (row.legend, out.status, out.wall, out.cpu),
                  file=sys.stderr)
            return judge(row, out)

        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            results = list(pool.map(one, ROWS))
        for row, problems in zip(ROWS, results):
            with self.subTest(row.legend):
                self.assertEqual(problems, [])


if __name__ == "__main__":
    unittest.main()
