"""Recorded visits replayed against the built programs.

A capture is a folder in tests/captures/ with three files:

  visit.json   {"program": "vantrel" | "vantrelb" | "vantrelctl", "args": [...],
                "keys": [[text to wait for, key or null], ...], "status": 0,
                "sim_args": [...]}  (sim_args only to record it against vantrel-sim)
  line.trace   the line's bytes both ways, in the trace format of vantrel-sim
               --trace and vantrelctl --trace ("<ms> pc>sim <hex>...",
               "<ms> sim>pc <hex>..."; other lines are left out)
  screen.txt   what the program printed: the console for vantrel and vantrelb,
               standard output for vantrelctl

The replay stands in for the line: it serves the recorded "sim>pc" bytes, each
as long after the program's bytes recorded before it as it was recorded, and
compares every byte the program sends with the recorded "pc>sim" bytes; the
first that differs fails the replay, as does a screen other than screen.txt
or another exit status. A trace taken on real hardware with vantrelctl
--trace becomes a capture by writing visit.json beside it and recording the
screen once:

    python3 tests/e2e/replay.py record tests/captures/NAME   # from visit.json
    python3 tests/e2e/replay.py check tests/captures/NAME    # replays it

Both take the programs from VANTREL, VANTRELB, VANTRELCTL and VANTREL_SIM.
"record" runs the visit against vantrel-sim with visit.json's sim_args and
writes line.trace and screen.txt; with a line.trace already there and no
sim_args, it replays that trace and writes only screen.txt.

Standard library only.
"""

import json
import os
import select
import sys
import threading
import time

import simrig
from ptyconsole import Program, SerialPty

PROGRAMS = {"vantrel": "VANTREL", "vantrelb": "VANTRELB", "vantrelctl": "VANTRELCTL"}
# How much longer than recorded the program may take to send what the trace
# has it send next (a loaded machine, the pty, Python).
SLACK_S = 5.0


class ReplayFailed(AssertionError):
    pass


def load(folder):
    with open(os.path.join(folder, "visit.json")) as f:
        visit = json.load(f)
    trace = os.path.join(folder, "line.trace")
    return visit, trace


def segments(trace):
    """The trace as [("pc", bytes, ms of its last transfer)] and [("dev", bytes, ms)]
    steps in order: the program's transfers run together into one stream up to
    the next byte from the line's far end."""
    steps = []
    for t in simrig.read_trace(trace):
        if t.direction == "pc>sim" and t.data:
            if steps and steps[-1][0] == "pc":
                steps[-1] = ("pc", steps[-1][1] + t.data, t.at_ms)
            else:
                steps.append(("pc", t.data, t.at_ms))
        elif t.direction == "sim>pc" and t.data:
            steps.append(("dev", t.data, t.at_ms))
    return steps


def program_argv(visit):
    var = PROGRAMS[visit["program"]]
    path = os.environ.get(var)
    if not path:
        raise ReplayFailed("%s names the built %s" % (var, visit["program"]))
    return [path, *visit.get("args", [])]


class Line:
    """The far end of the program's line, serving a recorded trace."""

    def __init__(self, steps):
        self.steps = steps
        self.pty = SerialPty()
        self.failure = None
        self.sent = bytearray()  # what the program sent, as compared
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)

    def start(self):
        self._thread.start()

    def stop(self):
        self._stop.set()
        self._thread.join(10)

    def _read(self, deadline):
        """Bytes from the program, waiting until deadline (monotonic s)."""
        left = deadline - time.monotonic()
        if left <= 0:
            return b""
        ready, _, _ = select.select([self.pty.master], [], [], min(left, 0.05))
        if not ready:
            return b""
        try:
            return os.read(self.pty.master, 4096)
        except OSError:
            time.sleep(0.01)  # the program has not opened it yet, or closed it
            return b""

    def _serve(self):
        try:
            self._run()
        except ReplayFailed as failure:
            self.failure = str(failure)

    def _run(self):
        anchor_ms, anchor_at = 0.0, time.monotonic()
        pending = bytearray()  # from the program, not yet compared
        for kind, data, ms in self.steps:
            if self._stop.is_set():
                return
            if kind == "dev":
                due = anchor_at + max(0.0, ms - anchor_ms) / 1000.0
                # What the program sends meanwhile is compared in its turn.
                while time.monotonic() < due:
                    pending += self._read(due)
                self.pty.write(data)
                continue
            want = bytearray(data)
            limit_s = max(0.0, ms - anchor_ms) / 1000.0 + SLACK_S
            quiet_until = time.monotonic() + limit_s
            while want:
                got = bytes(pending) or self._read(quiet_until)
                pending.clear()
                if not got:
                    if time.monotonic() >= quiet_until or self._stop.is_set():
                        raise ReplayFailed("byte %d: the program sent nothing more; the capture has %s next"
                                           % (len(self.sent), data[len(data) - len(want):][:16].hex(" ")))
                    continue
                quiet_until = time.monotonic() + limit_s
                take = min(len(got), len(want))
                for i in range(take):
                    if got[i] != want[i]:
                        raise ReplayFailed("byte %d: the program sent %02X, the capture %02X (after %s)"
                                           % (len(self.sent) + i, got[i], want[i],
                                              bytes(self.sent[-16:]).hex(" ")))
                self.sent += got[:take]
                del want[:take]
                pending += got[take:]
            anchor_ms, anchor_at = ms, time.monotonic()
        # Past the capture's end the program has nothing more to send.
        while not self._stop.is_set():
            got = bytes(pending) or self._read(time.monotonic() + 0.05)
            pending.clear()
            if got:
                raise ReplayFailed("byte %d: the program sent %s after the capture's last byte"
                                   % (len(self.sent), got[:16].hex(" ")))


def expect_unless_failed(p, line, text, timeout):
    """p.expect(text), given up on as soon as the line has failed the replay."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            p.expect(text, timeout=min(0.5, max(0.01, deadline - time.monotonic())))
            return
        except AssertionError:
            if line.failure:
                raise ReplayFailed(line.failure) from None
            if time.monotonic() >= deadline:
                raise


def replay(folder, timeout=120.0):
    """Replays one capture; returns (screen, status). Raises ReplayFailed."""
    visit, trace = load(folder)
    line = Line(segments(trace))
    env = {"VANTREL_COM1": line.pty.path}
    argv = program_argv(visit)
    if visit["program"] == "vantrelctl":
        argv[1:1] = ["--port", line.pty.path]
    try:
        with Program(argv, env=env) as p:
            line.start()
            try:
                for text, key in visit.get("keys", []):
                    expect_unless_failed(p, line, text, timeout)
                    if key is not None:
                        p.send(key)
                status = p.wait(timeout)
            except AssertionError as e:
                if line.failure:
                    raise ReplayFailed(line.failure) from None
                raise ReplayFailed(str(e)) from None
            line.stop()
            if line.failure:
                raise ReplayFailed(line.failure)
            return p.transcript(), status
    finally:
        line.stop()
        line.pty.close()


def check(folder):
    visit, _ = load(folder)
    screen, status = replay(folder)
    with open(os.path.join(folder, "screen.txt"), encoding="latin-1") as f:
        kept = f.read()
    if screen != kept:
        at = next((i for i, (a, b) in enumerate(zip(screen, kept)) if a != b), min(len(screen), len(kept)))
        raise ReplayFailed("the screen differs at character %d: %r, kept %r"
                           % (at, screen[max(0, at - 40):at + 40], kept[max(0, at - 40):at + 40]))
    if status != visit.get("status", 0):
        raise ReplayFailed("status %d, kept %d" % (status, visit.get("status", 0)))


def record(folder):
    visit, trace = load(folder)
    if "sim_args" in visit:
        with simrig.run(program_argv(visit)[0], program_argv(visit)[1:], sim_args=visit["sim_args"]) as (p, t):
            p.play([(text, key) for text, key in visit.get("keys", [])], 60)
            status = p.wait(60)
            screen = p.transcript()
            # The simulator's banner lines are its own; the trace is complete once it ended.
            with open(t) as src, open(trace, "w") as dst:
                dst.write(src.read())
    else:
        screen, status = replay(folder)
    visit["status"] = status
    with open(os.path.join(folder, "screen.txt"), "w", encoding="latin-1") as f:
        f.write(screen)
    with open(os.path.join(folder, "visit.json"), "w") as f:
        json.dump(visit, f, indent=2)
        f.write("\n")
    check(folder)  # what was recorded replays


def main(argv):
    if len(argv) != 3 or argv[1] not in ("record", "check"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        (record if argv[1] == "record" else check)(argv[2])
    except ReplayFailed as failure:
        print("replay %s: %s" % (argv[2], failure), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
