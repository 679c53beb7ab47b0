"""Vantrel's figures, measured against vantrel-sim on a pseudo-terminal at
9600 baud. Run through bench/run, which builds what this needs; standard
library only.

    python3 bench/measure.py --build build-bench --busy build-bench-busy [--win build-win]

Figures (each with its goal, the raw numbers under it, and all of them in
one table at the end):
  image read   Pacific Crest image read time (its listening at the end
               included) / the line's limit
  processor    CPU time / wall time over a scripted visit with a programming
               pass, per radio family; the same with the busy-wait build
  reaction     last byte of a reply to the first byte of the next request,
               median and 99th percentile, against `cat` echoing the same
               simulated line (the machine's own wake-up delays)
  lines        CPU time / wall time over a Pacific Crest image read on a
               quiet line, on a chattering one (127 unrelated bytes before
               every reply) and across a hang-up in the middle of the read
  flood        CPU time / wall time over a Pacific Crest visit on a pty that
               floods (bytes as fast as it takes them) and never answers
  scan         vantrelctl scan of a receiver with nothing on its three
               other ports, wall time
  wine         the Windows builds under Wine: CPU time of the program's own
               process (not the Wine server's) / wall time, quiet,
               chattering, flooded
  web          vantrel-web: the page's first load in headless Chromium at
               360 x 800 over loopback (the bytes of its files, the time
               until its first view has every answer), and vantrel-web's
               CPU time / wall time with a paired page open and nothing
               running, and over a Pacific Crest image read whose progress
               streams to that page
  suite        virtual line time the in-process tests cover per real second

    python3 bench/measure.py --build build-bench --busy build-bench-busy --only web

runs the one section (its rows in the table alone).
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import termios
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "wine"))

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
# How many times the image read asks for each address on a good line: the
# line's limit is the flush and this many exchanges per address.
READS_PER_ADDRESS = 2
# After its last reply the read listens for a stray one this much longer than
# the radio was late (pacific/pacific_radio.h).
READ_LEFTOVER_MARGIN_MS = 10

# The goals.
IMAGE_READ_GOAL = 1.05
CPU_GOAL = 0.005            # processor use over wall time, visits and Wine
LINUX_LINE_CPU_GOAL = 0.0035  # the same over the line figures on Linux
REACTION_MEDIAN_GOAL_MS = 2.0
# The reaction's median and 99th percentile may exceed cat's by this much.
REACTION_MARGIN_MS = 2.0
SCAN_GOAL_S = 20.0
WEB_LOAD_GOAL_MS = 1000.0   # the page's first load, until its first view has every answer
WEB_BYTES_GOAL = 100 * 1000  # every file the page needs
WEB_LOADS = 3               # first loads, each in a browser profile of its own (nothing cached)
WEB_IDLE_S = 20.0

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


def percentile(values, fraction):
    """The value below which `fraction` of values lie (nearest rank)."""
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, int(round(fraction * len(ordered) + 0.5)) - 1))]


def cat_reaction(sim, seconds=8):
    """`cat` echoing the simulated line (the receiver sending a position
    sentence every 20 ms): each byte handed to it to the same byte read back,
    in ms. What any program on this machine reacts like at best."""
    with simrig.LinkedSim(["--set", "rx.position-period-ms=20", "--set", "rx.position-first-ms=100"],
                          sim=sim, trace=True) as line:
        fd = os.open(line.path, os.O_RDWR | os.O_NOCTTY)
        try:
            tty.setraw(fd)
            attrs = termios.tcgetattr(fd)
            attrs[4] = attrs[5] = termios.B9600
            termios.tcsetattr(fd, termios.TCSANOW, attrs)
            cat = subprocess.Popen(["cat"], stdin=fd, stdout=fd)
            time.sleep(seconds)
            cat.kill()
            cat.wait()
        finally:
            os.close(fd)
        line.stop()
        trace = simrig.read_trace(line.trace)
    stream = byte_stream(trace)
    out = [ms for ms, d, _ in stream if d == "sim>pc"]
    back = [ms for ms, d, _ in stream if d == "pc>sim"]
    return [b - o for o, b in zip(out, back)]


def scan_time(ctl, sim):
    """Wall time of vantrelctl scan with nothing on the receiver's other ports."""
    with simrig.LinkedSim(["--port", "B=none", "--port", "C=none", "--port", "D=none"], sim=sim) as line:
        started = time.monotonic()
        done = subprocess.run([ctl, "--port", line.path, "scan"], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=180)
        took = time.monotonic() - started
    if done.returncode != 0:
        raise SystemExit("vantrelctl scan ended with %d: %r" % (done.returncode, done.stderr))
    return took


def wine_run(wine, exe, steps, line_path, flood_line=None):
    """Runs exe /d under Wine with COM1 on line_path; returns (wall s, CPU s
    of the program's own process). With flood_line, pours into it from the
    CONNECT TO menu on."""
    import winerig
    wine.map_port("COM1", os.path.realpath(line_path))
    with winerig.WineProgram(wine, [exe, "/d"]) as p:
        # From the first menu on: Wine's own start of a process (a tenth of
        # a second of processor, whatever the program) is left out.
        p.expect(MENU, 30)
        started, cpu_before = time.monotonic(), process_cpu(p.proc.pid)
        if flood_line is None:
            p.play([("", steps[0][1])] + list(steps[1:]), 90)
        else:
            with Flood(flood_line):
                p.send("p")
                p.expect(GIVES_UP, 90)
            p.send("q")
        _, status, usage = os.wait4(p.proc.pid, 0)
        p.proc.returncode = os.waitstatus_to_exitcode(status)
        wall = time.monotonic() - started
        if p.proc.returncode != 0:
            raise SystemExit("%s ended with %d: %r" % (exe, p.proc.returncode, p.stderr_text()))
    return wall, usage.ru_utime + usage.ru_stime - cpu_before


def process_cpu(pid):
    """User and system time a running process has used so far, in s."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wine_figures(win, sim):
    """Rows (program, line, wall s, CPU s) of the Windows builds under Wine."""
    import winerig
    if not winerig.wine_available():
        return None
    wine = winerig.Wine(os.path.abspath(os.path.join(win, "wine-prefix-bench")))
    rows = []
    try:
        for name in ("vantrel.exe", "vantrelb.exe"):
            exe = os.path.join(win, name)
            for legend, extra in (("quiet", ()), ("chatter", ("--set", "radio.chatter-bytes=127"))):
                with simrig.LinkedSim(["--direct", "pacific", *extra], sim=sim) as line:
                    wall, cpu = wine_run(wine, exe, IMAGE_ONLY, line.path)
                rows.append((name, legend, wall, cpu))
            with SerialPty() as line:
                wall, cpu = wine_run(wine, exe, None, line.path, flood_line=line)
            rows.append((name, "flood", wall, cpu))
    finally:
        wine.close()
    return rows


# The page's first load as the browser timed it: the navigation (the pairing
# code's redirect included) and every file it fetched; the API's answers to
# the first view counted apart, the events stream (never finished) not at all.
FIRST_LOAD_JS = """
const n = performance.getEntriesByType('navigation')[0];
const all = performance.getEntriesByType('resource');
const api = all.filter(r => new URL(r.name).pathname.startsWith('/api/'));
const files = all.filter(r => !api.includes(r));
const sum = (list, key) => list.reduce((a, r) => a + r[key], 0);
return {bytes: n.transferSize + sum(files, 'transferSize'), body: n.decodedBodySize + sum(files, 'decodedBodySize'),
        files: 1 + files.length, api_bytes: sum(api, 'transferSize'), api: api.length,
        load_ms: n.loadEventEnd - n.startTime,
        ready_ms: Math.max(n.loadEventEnd, ...all.map(r => r.responseEnd)) - n.startTime};
"""
# Counts the page's redraws of the progress bar from here on.
COUNT_BAR_JS = """
window.vantrelBar = 0;
new MutationObserver(() => window.vantrelBar++).observe(document.getElementById('barFill'), {attributes: true});
"""


def web_figures(web_bin, sim):
    """vantrel-web against the simulator with Chromium's pages: (first loads
    [dict of FIRST_LOAD_JS], (idle wall s, CPU s), (read wall s, CPU s, bar
    redraws)); None where there is no browser to drive."""
    import test_web_browser as browser
    import webrig
    if not (browser.webdriver and browser.CHROMIUM and browser.DRIVER):
        return None
    loads = []
    with simrig.LinkedSim(sim=sim) as line, webrig.Web(line.path, web=web_bin) as web:
        web.pair()
        phone = None
        try:
            for _ in range(WEB_LOADS):
                if phone:
                    phone.quit()
                status, _, data = web.post("pair")
                if status != 200:
                    raise SystemExit("vantrel-web gave no pairing code: %d %r" % (status, data))
                web.proc.stdout.readline()  # its open line
                phone = browser.Phone()
                phone.open(data["url"])
                loads.append(phone.driver.execute_script(FIRST_LOAD_JS))
            # Paired, its events stream open, nothing running.
            started, cpu = time.monotonic(), process_cpu(web.proc.pid)
            time.sleep(WEB_IDLE_S)
            idle = (time.monotonic() - started, process_cpu(web.proc.pid) - cpu)
            phone.driver.execute_script(COUNT_BAR_JS)
            started, cpu = time.monotonic(), process_cpu(web.proc.pid)
            status, _, shown = web.post("show", {"radio": "pacific", "radio-port": "D"})
            read = (time.monotonic() - started, process_cpu(web.proc.pid) - cpu)
            if status != 200:
                raise SystemExit("vantrel-web's show: %d %r" % (status, shown))
            redraws = phone.driver.execute_script("return window.vantrelBar")
        finally:
            if phone:
                phone.quit()
    return loads, idle, read + (redraws,)


def ctl_read(ctl, sim):
    """vantrelctl show of the same Pacific Crest read as the page's, through
    the receiver's port D: (wall s, CPU s), its start included. What the
    engine costs without the server around it."""
    with simrig.LinkedSim(sim=sim) as line, tempfile.TemporaryDirectory() as state:
        started = time.monotonic()
        p = subprocess.Popen([ctl, "--port", line.path, "--radio", "pacific", "--radio-port", "D", "show", "--json"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             env=dict(os.environ, XDG_STATE_HOME=state))
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.monotonic() - started
        err = p.stderr.read()
        p.stderr.close()
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit("vantrelctl show ended with %d: %r" % (os.waitstatus_to_exitcode(status), err))
    return wall, usage.ru_utime + usage.ru_stime


def web_section(table, web_bin, ctl, sim):
    print("8. vantrel-web: the page's first load in headless Chromium, 360 x 800, loopback   goal < %g ms, "
          "<= %d KB" % (WEB_LOAD_GOAL_MS, WEB_BYTES_GOAL // 1000))
    print("   and its CPU / wall, idle with a paired page and over an image read streaming to it   goal <= %g"
          % CPU_GOAL)
    figures = web_figures(web_bin, sim) if os.path.exists(web_bin) else None
    if figures is None:
        print("   not measured (no vantrel-web, or no chromium, chromedriver and python3-selenium)")
        table.add("vantrel-web", "not measured", "", False)
        return
    loads, (idle_wall, idle_cpu), (read_wall, read_cpu, redraws) = figures
    for i, load in enumerate(loads, 1):
        print("   load %d   %6d bytes (%d bytes of text, %d files) in %.0f ms to its load event, %.0f ms to its"
              " first view's last answer (%d API answers, %d bytes)"
              % (i, load["bytes"], load["body"], load["files"], load["load_ms"], load["ready_ms"], load["api"],
                 load["api_bytes"]))
    slowest = max(l["ready_ms"] for l in loads)
    largest = max(l["bytes"] for l in loads)
    state = table.add("web page first load", "%.0f ms (slowest of %d)" % (slowest, len(loads)),
                      "< %g ms" % WEB_LOAD_GOAL_MS, slowest < WEB_LOAD_GOAL_MS)
    print("   slowest  %.0f ms   %s" % (slowest, state))
    state = table.add("web page bytes", "%d bytes" % largest, "<= %d KB" % (WEB_BYTES_GOAL // 1000),
                      largest <= WEB_BYTES_GOAL)
    print("   largest  %d bytes   %s" % (largest, state))
    for legend, wall, cpu in (("idle, a page open", idle_wall, idle_cpu), ("image read to a page", read_wall,
                                                                          read_cpu)):
        ratio = cpu / wall
        state = table.add("web %s" % legend, "%.4f (%.3f s in %.1f s)" % (ratio, cpu, wall), "<= %g" % CPU_GOAL,
                          ratio <= CPU_GOAL)
        print("   %-22s %.4f   %s   (%.3f s CPU over %.2f s)" % (legend, ratio, state, cpu, wall))
    print("   the page redrew its bar %d times during the read" % redraws)
    wall, cpu = ctl_read(ctl, sim)
    table.add("vantrelctl, the same read", "%.4f (%.3f s in %.1f s)" % (cpu / wall, cpu, wall),
              "(beside the above)", None)
    print("   vantrelctl show of the same read, for comparison: %.4f (%.3f s CPU over %.2f s)" % (cpu / wall, cpu, wall))
    print()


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


class Table:
    """The figures' rows, printed together at the end."""

    def __init__(self):
        self.rows = []

    def add(self, figure, measured, goal, ok):
        self.rows.append((figure, measured, goal, ok))
        return verdict(ok) if ok is not None else "reported"

    def print(self):
        print("Summary")
        width = max(len(r[0]) for r in self.rows)
        mwidth = max(len(r[1]) for r in self.rows)
        for figure, measured, goal, ok in self.rows:
            state = "" if ok is None else verdict(ok)
            print("   %-*s  %-*s  %-18s %s" % (width, figure, mwidth, measured, goal, state))
        missed = [r for r in self.rows if r[3] is False]
        print("\n%d figures, %d missed" % (len(self.rows), len(missed)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--busy", required=True)
    ap.add_argument("--win", help="the Windows build (scripts/windows), for the figures under Wine")
    ap.add_argument("--only", choices=["web"], help="measure this section alone")
    args = ap.parse_args()
    sim = os.path.join(args.build, "simtool", "vantrel-sim")
    vantrel = os.path.join(args.build, "vantrel")
    vantrelb = os.path.join(args.build, "vantrelb")
    ctl = os.path.join(args.build, "vantrelctl")
    busy = os.path.join(args.busy, "vantrel")
    web = os.path.join(args.build, "web", "vantrel-web")
    table = Table()

    print("Vantrel figures (vantrel-sim on a pty, 9600 baud 8N1, byte time %.4f ms)\n" % BYTE_MS)
    if args.only == "web":
        web_section(table, web, ctl, sim)
        table.print()
        return

    # --- image read ------------------------------------------------------
    print("1. Pacific Crest image read / the line's limit            goal <= %.2f" % IMAGE_READ_GOAL)
    exchanges = READS_PER_ADDRESS * ADDRESSES
    limit_read = exchanges * ((READ_REQUEST + READ_REPLY) * BYTE_MS + PACIFIC_ANSWER_MS)
    limit = FLUSH_MS + limit_read
    for program in (vantrel, vantrelb):
        _, _, trace = visit(program, sim, "pacific", IMAGE_ONLY)
        t_start, t_end, gaps, lateness = image_read_spans(trace)
        # After its last reply the read listens for a stray one as long as the
        # radio was late at most and a margin more; the line shows nothing.
        listen = int(lateness) + READ_LEFTOVER_MARGIN_MS
        took = FLUSH_MS + (t_end - t_start) + listen
        ratio = took / limit
        base = os.path.basename(program)
        state = table.add("image read / limit, %s" % base, "%.3f (%.0f / %.0f ms)" % (ratio, took, limit),
                          "<= %.2f" % IMAGE_READ_GOAL, ratio <= IMAGE_READ_GOAL)
        print("   %-8s %.3f   %s" % (base, ratio, state))
        print("            measured %.1f ms = %.0f ms flush + %.1f ms first request to last reply"
              " + %d ms listening after it" % (took, FLUSH_MS, t_end - t_start, listen))
        print("            limit    %.1f ms = %.0f ms flush + %d x %d x (%d bytes x %.4f ms + %.0f ms answer)"
              % (limit, FLUSH_MS, READS_PER_ADDRESS, ADDRESSES, READ_REQUEST + READ_REPLY, BYTE_MS,
                 PACIFIC_ANSWER_MS))
        print("            the read alone: %.1f / %.1f ms = %.3f"
              % (t_end - t_start, limit_read, (t_end - t_start) / limit_read))
        if program == vantrel:
            image_gaps = gaps
    print()

    # --- processor use ---------------------------------------------------
    print("2. Processor use: CPU time / wall time over a visit       goal <= %g" % CPU_GOAL)
    reaction_gaps = list(image_gaps)
    for family, steps in (("pacific", PACIFIC_VISIT), ("spread", SPREAD_VISIT)):
        wall, cpu, trace = visit(vantrel, sim, family, steps)
        bwall, bcpu, _ = visit(busy, sim, family, steps)
        if family == "spread":
            reaction_gaps += spread_read_gaps(trace)
        ratio, bratio = cpu / wall, bcpu / bwall
        state = table.add("processor, %s visit" % family, "%.4f (%.3f s in %.1f s)" % (ratio, cpu, wall),
                          "<= %g" % CPU_GOAL, ratio <= CPU_GOAL)
        print("   %-8s %.4f   %s     busy-wait build %.3f   (%.0fx the processor)"
              % (family, ratio, state, bratio, bratio / ratio if ratio > 0 else float("inf")))
        print("            vantrel          %.3f s CPU over %.2f s" % (cpu, wall))
        print("            busy-wait build  %.3f s CPU over %.2f s" % (bcpu, bwall))
    print()

    # --- reaction --------------------------------------------------------
    print("3. Reaction: reply's last byte to the next request        goal: median < %g ms, median and 99th"
          % REACTION_MEDIAN_GOAL_MS)
    print("   percentile within %g ms of cat's on the same line" % REACTION_MARGIN_MS)
    cat_gaps = cat_reaction(sim)
    median, p99 = statistics.median(reaction_gaps), percentile(reaction_gaps, 0.99)
    cat_median, cat_p99 = statistics.median(cat_gaps), percentile(cat_gaps, 0.99)
    median_ok = median < REACTION_MEDIAN_GOAL_MS and median <= cat_median + REACTION_MARGIN_MS
    p99_ok = p99 <= cat_p99 + REACTION_MARGIN_MS
    state = table.add("reaction median", "%.3f ms (cat %.3f)" % (median, cat_median),
                      "< %g, cat + %g" % (REACTION_MEDIAN_GOAL_MS, REACTION_MARGIN_MS), median_ok)
    print("   vantrel  median %.3f ms   %s" % (median, state))
    state = table.add("reaction 99th percentile", "%.3f ms (cat %.3f)" % (p99, cat_p99),
                      "<= cat + %g" % REACTION_MARGIN_MS, p99_ok)
    print("            99th percentile %.3f ms   %s" % (p99, state))
    print("            max %.3f ms, %d replies (image read and spread-spectrum reads)"
          % (max(reaction_gaps), len(reaction_gaps)))
    print("   cat      median %.3f ms, 99th percentile %.3f ms, max %.3f ms (%d bytes echoed)"
          % (cat_median, cat_p99, max(cat_gaps), len(cat_gaps)))
    print()

    # --- lines -----------------------------------------------------------
    print("4. Processor use over an image read: quiet, chattering, hung up   goal <= %g" % LINUX_LINE_CPU_GOAL)
    for program in (vantrel, vantrelb):
        base = os.path.basename(program)
        rows = (("quiet", IMAGE_ONLY, ()),
                ("chatter", IMAGE_ONLY, ("--set", "radio.chatter-bytes=127")),
                ("hang-up", IMAGE_LOST, ("--hangup-after", str(HANGUP_MS[base]))))
        for legend, steps, extra in rows:
            wall, cpu, _ = visit(program, sim, "pacific", steps, extra)
            ratio = cpu / wall
            state = table.add("line %s, %s" % (legend, base), "%.4f (%.3f s in %.1f s)" % (ratio, cpu, wall),
                              "<= %g" % LINUX_LINE_CPU_GOAL, ratio <= LINUX_LINE_CPU_GOAL)
            print("   %-8s %-8s %.4f   %s   (%.3f s CPU over %.2f s)" % (base, legend, ratio, state, cpu, wall))
    print()

    # --- flood -----------------------------------------------------------
    print("5. Processor use over a visit on a flooded line            goal <= %g" % LINUX_LINE_CPU_GOAL)
    for program in (vantrel, vantrelb):
        wall, cpu, rate = flooded_visit(program)
        ratio = cpu / wall
        base = os.path.basename(program)
        state = table.add("line flooded, %s" % base, "%.4f (%.3f s in %.1f s)" % (ratio, cpu, wall),
                          "<= %g" % LINUX_LINE_CPU_GOAL, ratio <= LINUX_LINE_CPU_GOAL)
        print("   %-8s %.4f   %s   (%.3f s CPU over %.2f s; the pty took %.0f KB/s)"
              % (base, ratio, state, cpu, wall, rate / 1000))
    print()

    # --- scan ------------------------------------------------------------
    print("6. vantrelctl scan, three empty receiver ports             goal <= %g s" % SCAN_GOAL_S)
    took = scan_time(ctl, sim)
    state = table.add("scan, three empty ports", "%.1f s" % took, "<= %g s" % SCAN_GOAL_S, took <= SCAN_GOAL_S)
    print("   vantrelctl %.1f s   %s" % (took, state))
    print()

    # --- Wine ------------------------------------------------------------
    print("7. Windows builds under Wine: the program's CPU / wall, image read quiet and chattering,")
    print("   visit on a flooded line                                 goal <= %g" % CPU_GOAL)
    wine_rows = wine_figures(args.win, sim) if args.win else None
    if wine_rows is None:
        print("   not measured (no Windows build or no Wine)")
        table.add("Wine", "not measured", "<= %g" % CPU_GOAL, False)
    else:
        for name, legend, wall, cpu in wine_rows:
            ratio = cpu / wall
            state = table.add("Wine %s, %s" % (legend, name), "%.4f (%.3f s in %.1f s)" % (ratio, cpu, wall),
                              "<= %g" % CPU_GOAL, ratio <= CPU_GOAL)
            print("   %-12s %-8s %.4f   %s   (%.3f s CPU over %.2f s)" % (name, legend, ratio, state, cpu, wall))
    print()

    # --- vantrel-web -----------------------------------------------------
    web_section(table, web, ctl, sim)

    # --- the suite -------------------------------------------------------
    print("9. In-process tests: virtual line time per real second     (no goal: why the suite is fast)")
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
    print()
    table.print()


if __name__ == "__main__":
    main()
