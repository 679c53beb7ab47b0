"""Run a built program against vantrel-sim, and read what went over the line.

    with simrig.run(os.environ["VANTREL"], sim_args=["--pc-port", "B"]) as (p, trace):
        p.expect("DAISY CHAIN THROUGH")
        ...
        status = p.wait()
    line = simrig.read_trace(trace)
    simrig.sentences(simrig.sent(line))   # [b"$PZRVS,DSY,OFF\\n\\r", ...]

run() starts `vantrel-sim SIM_ARGS --trace FILE -- PROGRAM ARGS` under a fresh
pty console (ptyconsole.Program): the simulator passes the console on to the
program and exits with its status, so p.wait() is the program's status. The
trace is complete once the simulator has ended.

LinkedSim runs the simulator in --link mode for a peer of the test's own.

A test that acts "in the middle of X" waits for X on the line, not for a
time: wait_for_record / LinkedSim.wait_for and wait_for_frames tail the trace
(the simulator flushes it whenever it waits); the simulator's --hangup-on and
--silent-on fault the line at an event itself, or at SIGUSR1 from a test that
saw on the console what it waited for.

Trace lines (see simtool/README.md): "<ms> <from>><to> <hex bytes>"; "pc>sim" the
program's bytes, "sim>pc" the bytes handed to it, "rx>C"/"C>rx" the cable
between the receiver and its port C. Comment lines start with "#".

Standard library only.
"""

import contextlib
import os
import re
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass

from ptyconsole import WAIT_SCALE, Program

__all__ = [
    "SIM", "BYTE_MS", "RUN_TIMEOUT", "Transfer", "run", "LinkedSim", "read_trace", "wait_for_record",
    "wait_for_frames", "wait_until", "end_process", "Closes", "wire", "timed", "sent",
    "received",
    "sentences", "timed_sentences", "frames", "REQUEST_DATA", "REPLY_DATA",
]

SIM = os.environ.get("VANTREL_SIM")

# One character of 8N1 at 9600 baud.
BYTE_MS = 10 * 1000 / 9600

# How long a test waits for one run of vantrelctl (or one operation of
# vantrel-web) on a radio of the simulator before it calls the program hung:
# above the program's own longest for a radio that answers, on a machine so
# busy that the Pacific Crest image read turns careful (its longest command:
# a read and a read back of 162 bytes each). The wake-up's windows at their
# longest: the set-up probe (1 s), the break's silences (1.111 s, 2.222 s),
# three probes (1 s each), the power-up window (10 s); a handful of the
# receiver's sentence windows (1 s each); and each careful read: the flush
# (1 s) and its 2 x 162 reads, each an exchange (five bytes out, four back,
# and the radio's answer time: 15 ms) closed by a silence (50 ms). Twice
# that, for the processor a busy machine or a sanitizer leaves the programs,
# and under valgrind as much longer as every wait of a console.
WAKE_S = 1.0 + 1.111 + 2.222 + 3 * 1.0 + 10.0
RECEIVER_S = 6 * 1.0
CAREFUL_READ_S = 1.0 + 2 * 162 * (0.015 + 0.050)
COMMAND_S = WAKE_S + RECEIVER_S + 2 * CAREFUL_READ_S
RUN_TIMEOUT = 2 * COMMAND_S * WAIT_SCALE

# Data bytes of each command's request and reply, by command byte.
REQUEST_DATA = {30: 0, 29: 1, 7: 1, 34: 1, 3: 1, 5: 1, 33: 2, 32: 3, 2: 0, 25: 1, 4: 0, 14: 0, 13: 1, 17: 1,
                18: 0, 19: 1, 20: 0, 24: 0, 23: 1, 28: 0, 31: 1, 26: 0}
REPLY_DATA = {code: (2 if code == 28 else 1) for code in REQUEST_DATA}


@dataclass
class Transfer:
    at_ms: float      # when the bytes crossed
    direction: str    # "pc>sim", "sim>pc", "rx>C", "C>rx", "hangup", "replug", "silent", "lost N", "line"
    data: bytes       # the bytes; for "line" the settings as text


@contextlib.contextmanager
def run(program, args=(), sim_args=(), env=None, sim=None):
    """Yields (Program, trace_path); the trace file is removed afterwards."""
    sim = sim or SIM
    if not sim:
        raise RuntimeError("VANTREL_SIM names the built vantrel-sim")
    fd, trace = tempfile.mkstemp(prefix="vantrel-sim-", suffix=".trace")
    os.close(fd)
    argv = [sim, *sim_args, "--trace", trace, "--", program, *args]
    try:
        with Program(argv, env=env) as p:
            yield p, trace
    finally:
        os.unlink(trace)


class Closes:
    """What a with-block closes at its end (its close())."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class LinkedSim(Closes):
    """vantrel-sim --link PATH in the background; .path is the line to open."""

    def __init__(self, sim_args=(), sim=None, trace=False):
        sim = sim or SIM
        if not sim:
            raise RuntimeError("VANTREL_SIM names the built vantrel-sim")
        self._dir = tempfile.TemporaryDirectory(prefix="vantrel-sim-")
        self.path = os.path.join(self._dir.name, "line")
        self.trace = os.path.join(self._dir.name, "trace") if trace else None
        argv = [sim, *sim_args, "--link", self.path]
        if self.trace:
            argv[1:1] = ["--trace", self.trace]
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        deadline = time.monotonic() + 5
        while not os.path.islink(self.path):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                out, err = self.proc.communicate(timeout=5)
                raise AssertionError("vantrel-sim did not publish %s (status %s): %r"
                                     % (self.path, self.proc.returncode, err))
            time.sleep(0.01)

    def stop(self, sig=signal.SIGTERM, timeout=5):
        """Ends the simulator; returns its exit status."""
        return end_process(self.proc, sig, timeout, "vantrel-sim")

    def wait_for(self, direction, timeout=30):
        """Waits until the trace holds a record of that direction ("hangup",
        "replug", "silent", "pc>sim", ...) and returns the first: for a test
        that acts when something happened on the line, not after a delay."""
        return wait_for_record(self.trace, direction, timeout)

    def stderr_text(self):
        return self.proc.stderr.read().decode("latin-1") if self.proc.poll() is not None else ""

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        self._dir.cleanup()


def read_trace(path):
    """The trace as a list of Transfer, in the order written."""
    out = []
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.split()
            at = float(fields[0])
            if fields[1] == "lost":
                out.append(Transfer(at, "lost " + fields[2], b""))
            elif fields[1] == "line":
                out.append(Transfer(at, "line", " ".join(fields[2:]).encode()))
            else:
                out.append(Transfer(at, fields[1], bytes(int(h, 16) for h in fields[2:])))
    return out


def wait_until(predicate, timeout, what, pause=0.02):
    """Asks predicate every pause s until it gives something true, and
    returns that; raises AssertionError ("no WHAT within N s") once timeout
    s have gone by. For a test that waits for what happens, not for a time."""
    deadline = time.monotonic() + timeout
    while True:
        got = predicate()
        if got:
            return got
        if time.monotonic() > deadline:
            raise AssertionError("no %s within %s s" % (what, timeout))
        time.sleep(pause)


def end_process(proc, sig=signal.SIGTERM, timeout=5, name="the process"):
    """Sends sig to proc (a subprocess.Popen) unless it has ended, and waits
    for its end; its exit status. One that outlives timeout s is killed and,
    with a name, raises AssertionError (with name None it is killed without
    a fault: a helper that is only being cleared away)."""
    if proc.poll() is None:
        proc.send_signal(sig)
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        if name is None:
            return proc.returncode
        raise AssertionError("%s ignored signal %d" % (name, sig)) from None


def wait_for_record(path, direction, timeout=30, where=lambda t: True):
    """Tails the trace file at path (the simulator flushes it whenever it
    waits) until a record of that direction for which where(record) holds is
    in it; returns it, or raises AssertionError after timeout seconds."""
    return wait_until(lambda: next((t for t in read_trace(path) if t.direction == direction and where(t)), None),
                      timeout, "%r in the trace %s" % (direction, path))


def wait_for_frames(path, command, count, timeout=30):
    """Tails the trace file at path until the program has sent count request
    frames with that command byte; raises AssertionError after timeout s."""
    wait_until(lambda: [c for c, _ in frames(sent(read_trace(path)))].count(command) >= count, timeout,
               "%d frames of command %d in the trace %s" % (count, command, path))


def timed(trace, direction):
    """[(ms, byte)] of one direction; bytes of one transfer share its time."""
    return [(t.at_ms, b) for t in trace if t.direction == direction for b in t.data]


def wire(trace, direction):
    """All bytes of one direction, in order."""
    return b"".join(t.data for t in trace if t.direction == direction)


def sent(trace):
    """Everything the program wrote to the line."""
    return wire(trace, "pc>sim")


def received(trace):
    """Everything the line handed to the program."""
    return wire(trace, "sim>pc")


# Printable text: a radio frame's bytes that happen to be "$" and a line end
# are no sentence.
_SENTENCE = re.compile(rb"\$[\x20-\x23\x25-\x7e]*(?:\n\r|\r\n|\n|\r)")


def sentences(data):
    """The receiver sentences in data ("$..." up to and with its one- or
    two-byte ending, exactly as sent); other bytes between them are skipped."""
    return _SENTENCE.findall(data)


def timed_sentences(trace, direction="pc>sim"):
    """[(ms of the sentence's first byte, sentence)] of one direction."""
    stream = timed(trace, direction)
    data = bytes(b for _, b in stream)
    return [(stream[m.start()][0], m.group()) for m in _SENTENCE.finditer(data)]


def frames(data, lengths=REQUEST_DATA, address=1):
    """Radio frames hunted out of data: address, command, data, checksum,
    with the data length looked up by command byte (bit 7 ignored, for
    replies pass REPLY_DATA) and the bytes summing to 0 modulo 256. Returns
    [(command byte, data bytes)]; bytes that make no frame are skipped."""
    out = []
    i = 0
    while i + 2 < len(data):
        if data[i] == address and (data[i + 1] & 0x7F) in lengths:
            n = lengths[data[i + 1] & 0x7F]
            frame = data[i:i + n + 3]
            if len(frame) == n + 3 and sum(frame) % 256 == 0:
                out.append((frame[1], bytes(frame[2:2 + n])))
                i += n + 3
                continue
        i += 1
    return out
