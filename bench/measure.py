"""Vantrel's figures, measured against vantrel-sim on a pseudo-terminal at
9600 baud. Run through bench/run, which builds what this needs; standard
library only.

    python3 bench/measure.py --build build-bench --busy build-bench-busy

Figures (each a ratio, its goal beside it, the raw numbers under it):
  image read   Pacific Crest image read time (its listening at the end
               included) / the line's limit
  processor    CPU time / wall time over a scripted visit with a programming
               pass, per radio family; the same with the busy-wait build
  reaction     last byte of a reply to the first byte of the next request
  suite        virtual line time the in-process tests cover per real second
  lines        CPU time / wall time over a Pacific Crest image read on a
               quiet line, on a chattering one (127 unrelated bytes before
               every reply) and across a hang-up in the middle of the read
  flood        CPU time / wall time over a Pacific Crest visit on a pty that
               floods (bytes as fast as it takes them) and never answers
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import simrig  # noqa: E402
from ptyconsole import Flood, Program, SerialPty  # noqa: E402

MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n"
BYTE_MS = simrig.BYTE_MS
# The simulated radios' documented answer times (sim/pacific_model.h,
# sim/spread_model.h): a reply starts this long after its request's last byte.
PACIFIC_ANSWER_MS = 2.0
FLUSH_MS = 1000.0
ADDRESSES = 162  # 6-167
READ_REQUEST = 5
READ_REPLY = 4
# After its last reply the read listens for a stray one this much longer than
# the radio was late (pacific/pacific_radio.h).
READ_LEFTOVER_MARGIN_MS = 10

# A visit to each radio family with one programming pass, then out.
PACIFIC_VISIT = [
    (MENU, "p"),
    ("(C) change\n(Q) back", "c"),
    ("(A) Accept\n(Q) back", "c"),
    ("(F) (tx=458.3375 rx=458.3375)\n", "b"),
    ("(A) Accept\n(Q) back", "a"),
    ("\nProgramming...\n\nCHANGE PARAMETERS\n", None),
    ("(A) Accept\n(Q) back", "q"),
    ("(C) change\n(Q) back", "q"),
    (MENU, "q"),
]
SPREAD_VISIT = [
    (MENU, "s"),
    ("(C) change\n(Q) back", "c"),
    ("(A) Accept\n(Q) back", "f"),
    ("1(0):", "3"),
    ("(A) Accept\n(Q) back", "a"),
    ("\nProgramming...\n\nCHANGE PARAMETERS\n", None),
    ("(A) Accept\n(Q) back", "q"),
    ("(C) change\n(Q) back", "q"),
    (MENU, "q"),
]
IMAGE_ONLY = [(MENU, "p"), ("(C) change\n(Q) back", "q"), (MENU, "q")]
IMAGE_LOST = [(MENU, "p"), ("\nReading. Please wait...", None), ("Read error.\n" + MENU, "q")]
# When the line goes: in the middle of the image read (vantrel reaches it a
# second later, after open's wait).
HANGUP_MS = {"vantrel": 6800, "vantrelb": 5800}
# On a flooded line the radio is never found: the break, the probe and ten
# seconds of power-up probes, then back in the menu.
GIVES_UP = "Can not establish communication\n" + MENU


def visit(program, sim, model, steps, sim_args=()):
    """Runs program /d against `model` straight on the simulated line.
    Returns (wall s, CPU s of the program alone, trace)."""
    with simrig.LinkedSim(["--direct", model, *sim_args], sim=sim, trace=True) as line:
        started = time.monotonic()
        with Program([program, "/d"], env={"VANTREL_COM1": line.path}) as p:
            p.play(steps, 60)
            _, status, usage = os.wait4(p.proc.pid, 0)
            p.proc.returncode = os.waitstatus_to_exitcode(status)
            wall = time.monotonic() - started
            if p.proc.returncode != 0:
                raise SystemExit("%s ended with %d: %r" % (program, p.proc.returncode, p.stderr_text()))
        line.stop()
        trace = simrig.read_trace(line.trace)
    return wall, usage.ru_utime + usage.ru_stime, trace


def flooded_visit(program):
    """Runs program /d on a pty that floods from the CONNECT TO menu on, as
    fast as the pty takes bytes, through a Pacific Crest visit that gives up.
    Returns (wall s, CPU s of the program, bytes a second the pty took)."""
    with SerialPty() as line:
        started = time.monotonic()
        with Program([program, "/d"], env={"VANTREL_COM1": line.path}) as p:
            p.expect(MENU, 10)
            with Flood(line) as flood:
                poured = time.monotonic()
                p.send("p")
                p.expect(GIVES_UP, 60)
                rate = flood.taken / (time.monotonic() - poured)
            p.send("q")
            _, status, usage = os.wait4(p.proc.pid, 0)
            p.proc.returncode = os.waitstatus_to_exitcode(status)
            wall = time.monotonic() - started
            if p.proc.returncode != 0:
                raise SystemExit("%s ended with %d: %r" % (program, p.proc.returncode, p.stderr_text()))
    return wall, usage.ru_utime + usage.ru_stime, rate


def byte_stream(trace):
    """[(ms, direction, byte)] of the PC's two directions, in trace order."""
    return [(t.at_ms, t.direction, b) for t in trace if t.direction in ("pc>sim", "sim>pc") for b in t.data]


def last_read_request(data):
    """Where the last ReadMemory request of any address starts in data, -1 if none."""
    at = data.rfind(bytes([1, 0x21, 1]))
    while at >= 0:
        frame = data[at:at + READ_REQUEST]
        if len(frame) == READ_REQUEST and sum(frame) & 0xFF == 0:
            return at
        at = data.rfind(bytes([1, 0x21, 1]), 0, at)
    return -1


def image_read_spans(trace):
    """Times of the image read: the first read request's first byte, and the
    last byte of the reply to the last read request; the reaction gaps from each reply's last byte to the
    next request's first byte; and the longest a reply took, request's first
    byte to reply's last."""
    stream = byte_stream(trace)
    sent = [(ms, b) for ms, d, b in stream if d == "pc>sim"]
    data = bytes(b for _, b in sent)
    first_request = bytes([1, 0x21, 1, 6, (-(1 + 0x21 + 1 + 6)) & 0xFF])
    start = data.find(first_request)
    end = last_read_request(data)
    if start < 0 or end < 0:
        raise SystemExit("no image read in the trace")
    t_start = sent[start][0]
    t_last_request = sent[end + READ_REQUEST - 1][0]
    received = [(ms, b) for ms, d, b in stream if d == "sim>pc" and ms >= t_last_request]
    if len(received) < READ_REPLY:
        raise SystemExit("no reply to the last read request")
    t_end = received[READ_REPLY - 1][0]

    # Reaction: every reply of the read (4 bytes after each request) to the
    # next request's first byte.
    gaps = []
    requests = [sent[i][0] for i in range(start, end + 1, READ_REQUEST)]
    replies = [(ms, b) for ms, d, b in stream if d == "sim>pc" and t_start <= ms <= t_end]
    for i, t_req in enumerate(requests[1:]):
        before = [ms for ms, _ in replies if ms <= t_req]
        if before:
            gaps.append(t_req - before[-1])
    lateness = 0.0
    for t_req in requests:
        after = [ms for ms, _ in replies if ms > t_req]
        if len(after) >= READ_REPLY:
            lateness = max(lateness, after[READ_REPLY - 1] - t_req)
    return t_start, t_end, gaps, lateness


def spread_read_gaps(trace):
    """Reaction inside the spread-spectrum parameter reads: each read's reply
    to the next read request (the six go back to back)."""
    stream = byte_stream(trace)
    last_reply = None
    pending = []
    for ms, d, b in stream:
        if d == "sim>pc":
            last_reply = ms
        elif last_reply is not None:
            pending.append(ms - last_reply)
            last_reply = None
    # Only gaps of requests that follow at once count; the pauses the
    # program is told to make (1000 ms after the plan, between visits, the
    # user's keys) are not reactions.
    return [g for g in pending if g < 50]


def suite(build):
    """Runs the in-process test binaries; returns rows (name, wall s, virtual s)."""
    rows = []
    for name in ("radio", "receiver", "pacific", "spread", "shell", "whole_program"):
        folder = "tests" if name == "whole_program" else name
        binary = os.path.join(build, folder, name + "_tests")
        if not os.path.exists(binary):
            continue
        fd, log = tempfile.mkstemp(prefix="vantrel-virtual-")
        os.close(fd)
        try:
            env = dict(os.environ, VANTREL_VIRTUAL_TIME_LOG=log)
            started = time.monotonic()
            done = subprocess.run([binary, "--gtest_brief=1"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            wall = time.monotonic() - started
            if done.returncode != 0:
                raise SystemExit("%s failed" % binary)
            with open(log) as f:
                virtual = sum(int(line) for line in f if line.strip()) / 1e9
        finally:
            os.unlink(log)
        rows.append((name + "_tests", wall, virtual))
    return rows


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--busy", required=True)
    args = ap.parse_args()
    sim = os.path.join(args.build, "simtool", "vantrel-sim")
    vantrel = os.path.join(args.build, "vantrel")
    vantrelb = os.path.join(args.build, "vantrelb")
    busy = os.path.join(args.busy, "vantrel")

    print("Vantrel figures (vantrel-sim on a pty, 9600 baud 8N1, byte time %.4f ms)\n" % BYTE_MS)

    # --- image read ------------------------------------------------------
    print("1. Pacific Crest image read / the line's limit            goal <= 1.05")
    limit_read = ADDRESSES * ((READ_REQUEST + READ_REPLY) * BYTE_MS + PACIFIC_ANSWER_MS)
    limit = FLUSH_MS + limit_read
    for program in (vantrel, vantrelb):
        _, _, trace = visit(program, sim, "pacific", IMAGE_ONLY)
        t_start, t_end, gaps, lateness = image_read_spans(trace)
        # After its last reply the read listens for a stray one as long as the
        # radio was late at most and a margin more; the line shows nothing.
        listen = int(lateness) + READ_LEFTOVER_MARGIN_MS
        took = FLUSH_MS + (t_end - t_start) + listen
        ratio = took / limit
        print("   %-8s %.3f   %s" % (os.path.basename(program), ratio, verdict(ratio <= 1.05)))
        print("            measured %.1f ms = %.0f ms flush + %.1f ms first request to last reply"
              " + %d ms listening after it" % (took, FLUSH_MS, t_end - t_start, listen))
        print("            limit    %.1f ms = %.0f ms flush + %d x (%d bytes x %.4f ms + %.0f ms answer)"
              % (limit, FLUSH_MS, ADDRESSES, READ_REQUEST + READ_REPLY, BYTE_MS, PACIFIC_ANSWER_MS))
        print("            the read alone: %.1f / %.1f ms = %.3f"
              % (t_end - t_start, limit_read, (t_end - t_start) / limit_read))
        if program == vantrel:
            image_gaps = gaps
    print()

    # --- processor use ---------------------------------------------------
    print("2. Processor use: CPU time / wall time over a visit       goal <= 0.01")
    reaction_gaps = list(image_gaps)
    for family, steps in (("pacific", PACIFIC_VISIT), ("spread", SPREAD_VISIT)):
        wall, cpu, trace = visit(vantrel, sim, family, steps)
        bwall, bcpu, _ = visit(busy, sim, family, steps)
        if family == "spread":
            reaction_gaps += spread_read_gaps(trace)
        ratio, bratio = cpu / wall, bcpu / bwall
        print("   %-8s %.4f   %s     busy-wait build %.3f   (%.0fx the processor)"
              % (family, ratio, verdict(ratio <= 0.01), bratio, bratio / ratio if ratio > 0 else float("inf")))
        print("            vantrel          %.3f s CPU over %.2f s" % (cpu, wall))
        print("            busy-wait build  %.3f s CPU over %.2f s" % (bcpu, bwall))
    print()

    # --- reaction --------------------------------------------------------
    print("3. Reaction: reply's last byte to the next request        goal: median < 2 ms")
    median = statistics.median(reaction_gaps)
    print("   vantrel  median %.3f ms   %s" % (median, verdict(median < 2.0)))
    print("            max %.3f ms, %d replies (image read and spread-spectrum reads)"
          % (max(reaction_gaps), len(reaction_gaps)))
    print()

    # --- lines -----------------------------------------------------------
    print("4. Processor use over an image read: quiet, chattering, hung up   goal <= 0.01")
    for program in (vantrel, vantrelb):
        base = os.path.basename(program)
        rows = (("quiet", IMAGE_ONLY, ()),
                ("chatter", IMAGE_ONLY, ("--set", "radio.chatter-bytes=127")),
                ("hang-up", IMAGE_LOST, ("--hangup-after", str(HANGUP_MS[base]))))
        for legend, steps, extra in rows:
            wall, cpu, _ = visit(program, sim, "pacific", steps, extra)
            ratio = cpu / wall
            print("   %-8s %-8s %.4f   %s   (%.3f s CPU over %.2f s)"
                  % (base, legend, ratio, verdict(ratio <= 0.01), cpu, wall))
    print()

    # --- flood -----------------------------------------------------------
    print("5. Processor use over a visit on a flooded line            goal <= 0.01")
    for program in (vantrel, vantrelb):
        wall, cpu, rate = flooded_visit(program)
        ratio = cpu / wall
        print("   %-8s %.4f   %s   (%.3f s CPU over %.2f s; the pty took %.0f KB/s)"
              % (os.path.basename(program), ratio, verdict(ratio <= 0.01), cpu, wall, rate / 1000))
    print()

    # --- the suite -------------------------------------------------------
    print("6. In-process tests: virtual line time per real second     (no goal: why the suite is fast)")
    rows = suite(args.build)
    total_wall = sum(w for _, w, _ in rows)
    total_virtual = sum(v for _, _, v in rows)
    unit = [r for r in rows if r[0] != "whole_program_tests"]
    unit_wall = sum(w for _, w, _ in unit)
    unit_virtual = sum(v for _, _, v in unit)
    if total_wall > 0:
        print("   all      %.0f virtual s per real s (%.0f virtual s in %.2f s)"
              % (total_virtual / total_wall, total_virtual, total_wall))
    if unit_wall > 0:
        print("   unit     %.0f virtual s per real s without the soak (%.0f virtual s in %.2f s)"
              % (unit_virtual / unit_wall, unit_virtual, unit_wall))
    for name, wall, virtual in rows:
        print("            %-22s %9.1f virtual s in %6.3f s" % (name, virtual, wall))


if __name__ == "__main__":
    main()
