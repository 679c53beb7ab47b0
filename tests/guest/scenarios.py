"""The programs in a Linux guest (guestrig.Guest) on the kernel's 16550 and
FTDI drivers, through the simulated receiver; each scenario boots a guest of
its own, and a few guests run at once.

Every run asserts the screens and the wire traffic the end-to-end tests
assert on a pty, the exit status, the console's settings given back, what
reached standard error, and what the guest's driver set on the line as QEMU
passes it on to the simulator's pty (before each run the rig sets the line
to 4800 baud, 2 stop bits from the guest, so a program that does not set
9600 8N1 shows).

    python3 scenarios.py --kernel DIR --busybox FILE --programs DIR --sim FILE --image FILE [NAME...]

scripts/guest prepares the arguments.
"""

import argparse
import concurrent.futures
import os
import sys
import time
import traceback
import unittest

import guestrig

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import simrig  # noqa: E402
from ptyconsole import fold_newlines  # noqa: E402
import test_pacific_e2e as pacific  # noqa: E402
import test_spread_e2e as spread  # noqa: E402

USB = "/dev/ttyUSB0"
UART = "/dev/ttyS1"
MENU = pacific.MENU
# A screen in the guest: TCG and a loaded host make it slower than on a pty.
STEP_S = 30.0
# The line as a program must set it, and what the rig sets before each run.
# QEMU hands the guest's line settings on to the host's tty, but a Linux pty
# keeps only the speed and the stop bits of them (it forces CS8 without
# parity whatever is set), so those two are what the rig can check.
LINE = (9600, 8, "N", 1)
PROBE = (4800, 8, "N", 2)
PROBE_STTY = ("4800", "cstopb")
# CPU a program may use while its adapter is gone: the guest's clock and
# tick accounting are coarse, so the bound is wide; a spinning wait takes
# the whole interval.
GONE_CPU_SHARE = 0.1
GONE_CPU_ALLOWANCE_S = 0.3
# How long the adapter stays out with the program back at the menu.
GONE_S = 3.0

CHECK = unittest.TestCase()
CHECK.maxDiff = None


class Rig:
    """A guest with a simulated receiver on each of its lines."""

    def __init__(self, kernel, image):
        self.usb = simrig.LinkedSim(trace=True)
        try:
            self.uart = simrig.LinkedSim(trace=True)
        except BaseException:
            self.usb.close()
            raise
        self.links = {USB: self.usb.path, UART: self.uart.path}
        self.checks = [self.check_line_as_the_sim_saw_it]   # run once the simulators have ended
        self.sim_stderr = {}
        self.used = set()    # the lines a program ran on
        self.guest = None
        try:
            self.guest = guestrig.Guest(os.path.join(kernel, "vmlinuz"), image, self.usb.path, self.uart.path)
        except BaseException:
            self.close()
            raise

    def later(self, check):
        self.checks.append(check)

    def trace(self, device):
        return simrig.read_trace((self.usb if device == USB else self.uart).trace)

    def start(self, program, device, first_screen):
        """Sets the line to PROBE from the guest, starts program on device and
        waits for first_screen; then the line must be at 9600 8N1."""
        g, link = self.guest, self.links[device]
        CHECK.assertEqual(g.stty(device, *PROBE_STTY), 0)
        CHECK.assertEqual(guestrig.line_settings(link), PROBE,
                          "4800 baud, 2 stop bits set in the guest on %s did not reach the host's pty" % device)
        p = g.run(program, device)
        self.used.add(device)
        p.program, p.device = program, device
        p.expect(first_screen, STEP_S)
        CHECK.assertEqual(guestrig.line_settings(link), LINE, "%s on %s" % (program, device))
        return p

    def finish(self, p, status, stderr=(), device_kept=True, chain_left_set=False):
        """The end of a run: its status, the console given back, exactly the
        stderr lines named (as "COM1 (DEVICE): TEXT", then the note on the
        chain a failed pass leaves set), and the line's settings: vantrel
        gives back what it found, vantrelb leaves 9600 8N1."""
        CHECK.assertEqual(p.wait(STEP_S), status, p.stderr_text())
        CHECK.assertTrue(p.console_same, "%s did not give the console back as it was" % p.program)
        expected = ["%s: COM1 (%s): %s" % (p.program, p.device, text) for text in stderr]
        if chain_left_set:
            expected.append("%s: the receiver's daisy chain is left set: switch the receiver off and on "
                            "before its port is used again" % p.program)
        CHECK.assertEqual(p.stderr_lines(), expected)
        if device_kept:
            after = PROBE if p.program == "vantrel" else LINE
            CHECK.assertEqual(guestrig.line_settings(self.links[p.device]), after,
                              "the line after %s ended" % p.program)

    def stop(self):
        """Ends the guest and the simulators; their traces stay until close()."""
        if self.guest:
            self.guest.close()
            self.guest = None
        for device, sim in ((USB, self.usb), (UART, self.uart)):
            if device not in self.sim_stderr:
                sim.stop()
                self.sim_stderr[device] = sim.stderr_text()

    def check_line_as_the_sim_saw_it(self):
        """The simulator looks at the line whenever bytes come: it must have
        found 9600 8N1 raw every time, through the driver and QEMU."""
        for device in (USB, UART):
            CHECK.assertNotIn("set the line", self.sim_stderr[device], device)
            seen = {t.data.decode() for t in self.trace(device) if t.direction == "line"}
            CHECK.assertEqual(seen, {"9600 baud, 8N1, raw, no flow control"} if device in self.used else set(),
                              device)

    def close(self):
        self.stop()
        for sim in (self.usb, self.uart):
            sim.close()


def assert_idle(used, wall, what):
    print("    %.2f s of CPU in %.1f s %s" % (used, wall, what), flush=True)
    CHECK.assertLessEqual(used, GONE_CPU_SHARE * wall + GONE_CPU_ALLOWANCE_S,
                          "%.2f s of CPU in %.1f s %s" % (used, wall, what))


def cpu_while(p, seconds, what):
    """Asserts that p uses next to no CPU over the next seconds."""
    cpu, t = p.cpu_s(), time.monotonic()
    time.sleep(seconds)
    assert_idle(p.cpu_s() - cpu, time.monotonic() - t, what)


def cpu_until_end(p, cpu, t, what):
    """Asserts that p used next to no CPU from t (when it had used cpu) to
    its end, as far as the last reading before the end shows."""
    used, wall = 0.0, 0.0
    while True:
        try:
            now = p.cpu_s()
        except AssertionError:
            break
        used, wall = now - cpu, time.monotonic() - t
        time.sleep(0.2)
    assert_idle(used, wall, what)


# --- the scenarios ------------------------------------------------------------

def passes(rig):
    """vantrel on the FTDI adapter: the Pacific Crest channel pass and its
    read back; vantrelb on the 16550: the spread-spectrum plan pass."""
    steps = pacific.CHANNEL_PASS_STEPS
    p = rig.start("vantrel", USB, steps[0][0])
    p.send(steps[0][1])
    p.play(steps[1:], STEP_S)
    rig.finish(p, 0)
    transcript = p.transcript()
    rig.later(lambda: pacific.check_channel_pass(CHECK, transcript, rig.trace(USB)))

    steps = spread.PLAN_PASS_STEPS
    p = rig.start("vantrelb", UART, steps[0][0])
    p.send(steps[0][1])
    p.play(steps[1:], STEP_S)
    rig.finish(p, 0)
    transcript_b = p.transcript()
    rig.later(lambda: spread.check_plan_pass(CHECK, transcript_b, rig.trace(UART)))


def replug(rig):
    """vantrel on the adapter: pulled out in the middle of the Pacific Crest
    image read ("device lost", "Read error.", the menu), no CPU while it is
    out, put back: the program has let go of the dead device, so the kernel
    gives the adapter its name back, and the next visit reads the radio
    ("device back", the line set as at the first open)."""
    g = rig.guest
    p = rig.start("vantrel", USB, "(D) port D\n")
    p.send("d")
    p.expect(MENU, STEP_S)
    p.send("p")
    p.expect(pacific.VISIT, STEP_S)
    # Into the image read: its 20th address of 162 on the line.
    simrig.wait_for_frames(rig.usb.trace, 33, 20, STEP_S)
    cpu, t = p.cpu_s(), time.monotonic()
    g.unplug()
    p.wait_stderr("device lost", 10)
    p.expect("\nRead error.\n" + MENU, STEP_S)
    assert_idle(p.cpu_s() - cpu, time.monotonic() - t, "from the unplug in the image read to the menu")
    CHECK.assertEqual(g.usb_ttys(), [])
    cpu_while(p, GONE_S, "at the menu with the adapter out")
    g.replug()
    CHECK.assertEqual(g.wait_usb_ttys(["ttyUSB0"]), ["ttyUSB0"],
                      "the re-plugged adapter did not get its name back: the lost device is still held")
    # A new adapter need not come up at 9600 8N1: the program sets it again.
    CHECK.assertEqual(g.stty(USB, *PROBE_STTY), 0)
    p.send("p")
    # The break's first bytes already find the adapter back.
    p.expect(pacific.VISIT + pacific.settings(pacific.CHANNEL_2), STEP_S)
    p.wait_stderr("device back", 1)
    CHECK.assertEqual(guestrig.line_settings(rig.links[USB]), LINE, "the line after the re-open")
    p.send("q")
    p.expect(MENU, STEP_S)
    p.send("q")
    p.expect("Disconnecting...", STEP_S)
    rig.finish(p, 0, stderr=("device lost", "device back"))

    def traffic():
        trace = rig.trace(USB)
        # The visit after the re-plug reads every address twice.
        frames = pacific.without_proofs(pacific.radio_input(trace))
        visit = [pacific.PROBE, pacific.PROBE] + pacific.READS + [pacific.LEAVE]
        CHECK.assertEqual(frames[-len(visit):], visit, "the visit after the re-plug")
        CHECK.assertLess(len(frames), 2 * len(visit), "the first image read went on after the unplug")
        # Back on the line, the program sends what the visit sends: no 0xFF
        # byte as at the first open.
        sent = [t for t in trace if t.direction == "pc>sim"]
        gaps = [i for i in range(1, len(sent)) if sent[i].at_ms - sent[i - 1].at_ms > GONE_S * 1000]
        CHECK.assertTrue(gaps, "no silence on the line while the adapter was out")
        CHECK.assertEqual(sent[gaps[-1]].data[:1], b"+", "the first byte after the re-plug")
        CHECK.assertTrue(simrig.sent(trace).endswith(b"$PZRVS,DSY,OFF\n\r"))

    rig.later(traffic)


def unplug_mid_pass(rig):
    """vantrel on the 16550: a spread-spectrum visit; then vantrelb on the
    adapter, pulled out in the plan pass: "device lost", the pass fails, the
    program ends with 255, and no CPU while it waits on the dead line."""
    visit = [("(D) port D\n", "c"), (MENU, "s"),
             ("\nRADIO-MODEM: ZORVANE SPREAD SPECTRUM\nTrying... 9600\nReading. Please wait..." +
              spread.PLAN_SCREEN, "q"),
             (MENU, "q"), ("Disconnecting...", None)]
    p = rig.start("vantrel", UART, visit[0][0])
    p.send(visit[0][1])
    p.play(visit[1:], STEP_S)
    rig.finish(p, 0)

    def read_only():
        trace = rig.trace(UART)
        CHECK.assertEqual([f for _, f in spread.radio_frames(trace)],
                          [b"\x1b", spread.req(28)] + spread.SIX_READS + [spread.req(25, 0)])
        CHECK.assertTrue(simrig.sent(trace).endswith(b"$PZRVS,DSY,OFF\n\r"))

    rig.later(read_only)

    steps = spread.PLAN_PASS_STEPS
    accept = steps.index(("(A) Accept\n(Q) back", "a"))
    p = rig.start("vantrelb", USB, steps[0][0])
    p.send(steps[0][1])
    p.play(steps[1:accept + 1], STEP_S)
    p.expect("\nProgramming...", STEP_S)
    # The pass waits a second after the plan's write: out in that second.
    simrig.wait_for_frames(rig.usb.trace, 31, 1, STEP_S)
    cpu, t = p.cpu_s(), time.monotonic()
    rig.guest.unplug()
    cpu_until_end(p, cpu, t, "in the programming pass with the adapter out")
    p.expect("\nCommunication error. Exiting.", STEP_S)
    rig.finish(p, 255, stderr=("device lost",), device_kept=False, chain_left_set=True)
    transcript = p.transcript()

    def failed_pass():
        CHECK.assertNotIn("Frequency Plan    3\nRetries", transcript)
        frames = [f for _, f in spread.radio_frames(rig.trace(USB))]
        CHECK.assertIn(spread.req(31, 2), frames)
        CHECK.assertNotIn(spread.req(26), frames)

    rig.later(failed_pass)


SCENARIOS = {"passes": passes, "replug": replug, "unplug-mid-pass": unplug_mid_pass}


def run_one(name, kernel, image):
    """(name, problems, boot seconds, total seconds)."""
    started = time.monotonic()
    boot = None
    try:
        rig = Rig(kernel, image)
    except Exception as e:
        return name, ["the guest did not boot: %s" % e], boot, time.monotonic() - started
    boot = rig.guest.boot_s
    problems = []
    try:
        try:
            SCENARIOS[name](rig)
        except Exception:
            problems.append("%s\n--- console:\n%s\n%s" % (traceback.format_exc(limit=3), _console_tail(rig),
                                                          rig.guest.log()[-3000:]))
        rig.stop()
        if not problems:
            for check in rig.checks:
                try:
                    check()
                except Exception:
                    problems.append(traceback.format_exc(limit=3))
    finally:
        rig.close()
    return name, problems, boot, time.monotonic() - started


def _console_tail(rig):
    return fold_newlines(rig.guest._console_bytes().decode("latin-1"))[-1500:]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--kernel", required=True, help="folder with vmlinuz and the modules")
    parser.add_argument("--busybox", required=True)
    parser.add_argument("--programs", required=True, help="folder with the static vantrel and vantrelb")
    parser.add_argument("--sim", required=True, help="the host's vantrel-sim")
    parser.add_argument("--image", required=True, help="where to write the initramfs")
    parser.add_argument("names", nargs="*", help="scenarios (default all): " + ", ".join(SCENARIOS))
    args = parser.parse_args()
    names = args.names or list(SCENARIOS)
    unknown = [n for n in names if n not in SCENARIOS]
    if unknown:
        parser.error("no scenario %s" % ", ".join(unknown))
    if not guestrig.have_qemu():
        print("scenarios: qemu-system-x86_64 is not installed", file=sys.stderr)
        return 1
    simrig.SIM = args.sim

    t = time.monotonic()
    programs = {p: os.path.join(args.programs, p) for p in ("vantrel", "vantrelb")}
    image = guestrig.initramfs(args.image, args.kernel, args.busybox, programs)
    print("=== guest: initramfs took %.1f s" % (time.monotonic() - t), flush=True)

    jobs = int(os.environ.get("VANTREL_GUEST_JOBS", min(3, len(os.sched_getaffinity(0)))))
    failed = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = [pool.submit(run_one, n, args.kernel, image) for n in names]
        for future in concurrent.futures.as_completed(futures):
            name, problems, boot, total = future.result()
            print("=== guest: %-16s %s  boot %s  total %.1f s" % (
                name, "FAILED" if problems else "ok", "%.1f s" % boot if boot else "-", total), flush=True)
            for problem in problems:
                print(problem, flush=True)
            if problems:
                failed.append(name)
    if failed:
        print("=== guest: failed: %s" % ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
