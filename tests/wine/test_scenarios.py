"""vantrel.exe, vantrelb.exe and vantrelctl.exe under Wine against
vantrel-sim, side by side with the Linux builds: each scenario runs once with the Linux program and
once with the Windows one, and both must show the same screens, end with the
same status and put the same bytes on every line of the simulator.

Env: VANTREL_EXE, VANTRELB_EXE, VANTRELCTL_EXE (the Windows builds), VANTREL,
VANTRELB, VANTRELCTL, VANTREL_SIM (the Linux builds and the simulator).
"""

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import simrig  # noqa: E402
import winerig  # noqa: E402

VANTREL_EXE = os.environ.get("VANTREL_EXE")
VANTRELB_EXE = os.environ.get("VANTRELB_EXE")
VANTREL = os.environ.get("VANTREL")
VANTRELB = os.environ.get("VANTRELB")
VANTREL_SIM = os.environ.get("VANTREL_SIM")
VANTRELCTL_EXE = os.environ.get("VANTRELCTL_EXE")
VANTRELCTL = os.environ.get("VANTRELCTL")
HAVE_ALL = all([VANTREL_EXE, VANTRELB_EXE, VANTREL, VANTRELB, VANTREL_SIM]) and winerig.wine_available()

MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n"
PORTS = "(B) port B\n(C) port C\n(D) port D\n"

# Each step: wait for the text, then type the key (None: type nothing).
SPREAD_PASS = [
    ("(C) change\n(Q) back", "c"),
    ("(A) Accept\n(Q) back", "f"),
    ("\n\nSELECT FREQUENCY PLAN\n(1) (2) (3) (4) (5)\n(6) (7) (8) (9) 1(0):", "3"),
    ("(F) Frequency Plan    3\n", None),
    ("(A) Accept\n(Q) back", "a"),
    ("\nProgramming...\n\nCHANGE PARAMETERS\n", None),
    ("(A) Accept\n(Q) back", "q"),
    # Read back from the radio after the pass.
    ("Frequency Plan    3\n", None),
    ("(C) change\n(Q) back", "q"),
]

PACIFIC_PASS = [
    ("Link speed 9600 baud\n(C) change\n(Q) back", "c"),
    ("(L) Link speed 9600 baud\n(A) Accept\n(Q) back", "c"),
    ("\n\nSELECT CHANNEL\n", None),
    ("(F) (tx=458.3375 rx=458.3375)\n", "b"),
    ("(C) Channel 11 (tx=466.7625 rx=466.7625)\n(L) Link speed 9600 baud\n(A) Accept\n(Q) back", "a"),
    ("\nProgramming...\n\nCHANGE PARAMETERS\n", None),
    ("(A) Accept\n(Q) back", "q"),
    # Read back from the radio after the pass.
    ("Channel 11 (tx=466.7625 rx=466.7625)\nLink speed 9600 baud\n(C) change\n(Q) back", "q"),
]

# (name, program arguments, simulator arguments, steps, status)
SCENARIOS = [
    ("direct spread, programming pass", ["/d"], ["--direct", "spread"],
     [(MENU, "s"), *SPREAD_PASS, (MENU, "q")], 0),
    ("direct Pacific Crest, read and leave", ["/d"], ["--direct", "pacific"],
     [(MENU, "p"), ("Link speed 9600 baud\n(C) change\n(Q) back", "q"), (MENU, "q")], 0),
    ("receiver, spread on C, programming pass", [], [],
     [(PORTS, "c"), (MENU, "S"), *SPREAD_PASS, (MENU, "q"), ("Disconnecting...", None)], 0),
    ("receiver, Pacific Crest on D, read and leave", [], [],
     [(PORTS, "d"), (MENU, "p"), ("Trying software break...", None),
      ("Link speed 9600 baud\n(C) change\n(Q) back", "q"), (MENU, "\x1b"), ("Disconnecting...", None)], 0),
    ("receiver, Pacific Crest on D, programming pass", [], [],
     [(PORTS, "d"), (MENU, "p"), *PACIFIC_PASS, (MENU, "q"), ("Disconnecting...", None)], 0),
    ("receiver, spread pass fails: status 255", [], ["--set", "C.silent-commands=26"],
     [(PORTS, "c"), (MENU, "s"), ("(C) change\n(Q) back", "c"), ("(A) Accept\n(Q) back", "a"),
      ("\nProgramming...\nCommunication error. Exiting.", None)], 255),
    ("receiver does not answer", [], ["--set", "rx.silent=1"],
     [("Can't communicate\n", None)], 0),
]

STEP_TIMEOUT = 20


def streams(trace):
    """{direction: bytes} of every line in the trace."""
    out = {}
    for t in trace:
        if ">" in t.direction:
            out[t.direction] = out.get(t.direction, b"") + t.data
    return out


def run_linux(program, args, sim_args, steps):
    with simrig.run(program, args=args, sim_args=sim_args) as (p, trace):
        p.play(steps, STEP_TIMEOUT)
        status = p.wait(STEP_TIMEOUT)
        transcript, err = p.transcript(), p.stderr_text()
        return transcript, status, err, streams(simrig.read_trace(trace))


def run_wine(wine, program, args, sim_args, steps):
    with simrig.LinkedSim(sim_args=sim_args, trace=True) as sim:
        wine.map_port("COM1", os.path.realpath(sim.path))
        with winerig.WineProgram(wine, [program, *args]) as p:
            p.play(steps, STEP_TIMEOUT)
            status = p.wait(STEP_TIMEOUT)
            transcript, err = p.transcript(), p.stderr_text()
        sim.stop()
        return transcript, status, err, streams(simrig.read_trace(sim.trace))


@unittest.skipUnless(HAVE_ALL, "needs Wine, VANTREL_EXE, VANTRELB_EXE, VANTREL, VANTRELB and VANTREL_SIM")
class SameAsLinux(winerig.WineTestCase):
    """Each scenario a test of its own, so that the streams of the Wine run
    share them out."""

    def check(self, linux_program, windows_program, scenario):
        name, args, sim_args, steps, status = scenario
        screens, linux_status, linux_err, linux_wire = run_linux(linux_program, args, sim_args, steps)
        self.assertEqual(linux_status, status, "the Linux build itself: " + name)
        w_screens, w_status, w_err, w_wire = run_wine(self.wine, windows_program, args, sim_args, steps)
        self.assertEqual(w_screens, screens)
        self.assertEqual(w_status, status)
        self.assertEqual(w_err, linux_err)
        self.assertEqual(sorted(w_wire), sorted(linux_wire), "lines that carried bytes")
        for direction in linux_wire:
            self.assertEqual(w_wire[direction], linux_wire[direction], direction)


def add_scenario_tests():
    for number, scenario in enumerate(SCENARIOS):
        for build, linux, windows in (("vantrel", "VANTREL", "VANTREL_EXE"), ("vantrelb", "VANTRELB", "VANTRELB_EXE")):
            def test(self, scenario=scenario, linux=linux, windows=windows):
                self.check(globals()[linux], globals()[windows], scenario)
            test.__doc__ = "%s.exe as %s on Linux: %s" % (build, build, scenario[0])
            setattr(SameAsLinux, "test_%s_exe_%d" % (build, number), test)


add_scenario_tests()


@unittest.skipUnless(VANTREL_EXE and VANTREL_SIM and winerig.wine_available(), "needs Wine, VANTREL_EXE, VANTREL_SIM")
class ConsoleAndPort(winerig.WineTestCase):
    """What only the Windows stand-ins decide: keys from a pipe, the end of
    the keys, a port that is not there, a port named by VANTREL_COM1."""

    def test_piped_keys_drive_a_direct_visit(self):
        with simrig.LinkedSim(sim_args=["--direct", "spread"], trace=True) as sim:
            self.wine.map_port("COM1", os.path.realpath(sim.path))
            with winerig.WineProgram(self.wine, [VANTREL_EXE, "/d"], stdin_pipe=True) as p:
                p.expect(MENU, STEP_TIMEOUT)
                p.send("s")
                p.expect("(C) change\n(Q) back", STEP_TIMEOUT)
                p.send("q")
                p.expect(MENU, STEP_TIMEOUT)
                p.send("q")
                self.assertEqual(p.wait(STEP_TIMEOUT), 0)
                self.assertEqual(p.stderr_text(), "")
            sim.stop()
            sent = simrig.sent(simrig.read_trace(sim.trace))
        self.assertEqual(sent[:2], b"\xff\x1b", "0xFF at open, then the wake-up byte")

    def test_end_of_keys_ends_with_status_1(self):
        for build, name in ((VANTREL_EXE, "vantrel"), (VANTRELB_EXE, "vantrelb")):
            for piped in (True, False):
                with self.subTest(build=name, piped=piped):
                    with simrig.LinkedSim(sim_args=["--direct", "spread"]) as sim:
                        self.wine.map_port("COM1", os.path.realpath(sim.path))
                        with winerig.WineProgram(self.wine, [build, "/d"], stdin_pipe=piped) as p:
                            p.expect(MENU, STEP_TIMEOUT)
                            p.close_input()
                            self.assertEqual(p.wait(STEP_TIMEOUT), 1)
                            self.assertEqual(p.stderr_text(), name + ": console closed\n")

    def test_missing_port_is_named_and_the_program_goes_on(self):
        self.wine.unmap_port("COM2")
        with winerig.WineProgram(self.wine, [VANTREL_EXE, "/d", "/2"]) as p:
            p.expect(MENU, STEP_TIMEOUT)
            p.send("q")
            self.assertEqual(p.wait(STEP_TIMEOUT), 0)
            err = p.stderr_text()
        self.assertTrue(err.startswith("vantrel: cannot open COM2 (COM2): "), err)
        self.assertEqual(err.count("cannot open"), 1, err)
        self.assertTrue(err.endswith("(VANTREL_COM2 for /2)\n") or
                        err.endswith("no serial ports found on this machine\n"), err)

    def test_vantrel_com1_names_another_port(self):
        with simrig.LinkedSim(sim_args=["--direct", "loopback"], trace=True) as sim:
            self.wine.map_port("COM7", os.path.realpath(sim.path))
            self.wine.unmap_port("COM1")
            with winerig.WineProgram(self.wine, [VANTREL_EXE, "/d"], env={"VANTREL_COM1": "COM7"}) as p:
                p.expect(MENU, STEP_TIMEOUT)
                p.send("q")
                self.assertEqual(p.wait(STEP_TIMEOUT), 0)
                self.assertEqual(p.stderr_text(), "")
            sim.stop()
            self.assertEqual(simrig.sent(simrig.read_trace(sim.trace)), b"\xff")


# (name, vantrelctl arguments, simulator arguments, status)
CTL_SCENARIOS = [
    ("direct spread, show as JSON", ["--direct", "--radio", "spread", "show", "--json"], ["--direct", "spread"], 0),
    ("receiver, spread on C, set and verify", ["--radio", "spread", "--radio-port", "C", "set", "retries=0"], [], 0),
    ("receiver, spread write not taken", ["--radio", "spread", "--radio-port", "C", "set", "retries=0"],
     ["--set", "C.refuse-commands=19"], 6),
    ("receiver does not answer", ["--radio", "spread", "--radio-port", "C", "show"], ["--set", "rx.silent=1"], 4),
]


@unittest.skipUnless(VANTRELCTL_EXE and VANTRELCTL and VANTREL_SIM and winerig.wine_available(),
                     "needs Wine, VANTRELCTL_EXE, VANTRELCTL and VANTREL_SIM")
class CtlSameAsLinux(winerig.WineTestCase):
    """vantrelctl.exe prints, ends and puts bytes on the line as vantrelctl does."""

    def run_ctl(self, argv, sim_args, wine):
        with simrig.LinkedSim(sim_args=sim_args, trace=True) as sim:
            if wine:
                self.wine.map_port("COM1", os.path.realpath(sim.path))
                with winerig.WineProgram(self.wine, [VANTRELCTL_EXE, *argv]) as p:
                    status = p.wait(60)
                    out = p.transcript().replace("\r\n", "\n")
            else:
                with tempfile.TemporaryDirectory() as state:
                    done = subprocess.run([VANTRELCTL, "--port", sim.path, *argv], stdin=subprocess.DEVNULL,
                                          capture_output=True, text=True, timeout=60,
                                          env=dict(os.environ, XDG_STATE_HOME=state))
                status, out = done.returncode, done.stdout
            sim.stop()
            return status, out, streams(simrig.read_trace(sim.trace))

    def test_vantrelctl_exe(self):
        for name, argv, sim_args, status in CTL_SCENARIOS:
            with self.subTest(name):
                linux = self.run_ctl(argv, sim_args, wine=False)
                self.assertEqual(linux[0], status, "the Linux build itself: " + name)
                windows = self.run_ctl(argv, sim_args, wine=True)
                self.assertEqual(windows[0], status)
                self.assertEqual(windows[1], linux[1])
                # vantrel's back-end sends 0xFF at open on both; the rest is the same traffic.
                self.assertEqual(windows[2].get("pc>sim"), linux[2].get("pc>sim"))

    def test_the_journal_goes_under_localappdata(self):
        # %LOCALAPPDATA% is the folder Windows names for the user's own data:
        # AppData\Local in the user's profile (the prefix's own user here).
        journals = os.path.join(self.wine.prefix, "drive_c", "users", "*", "AppData", "Local", "vantrel")
        for folder in glob.glob(journals):
            shutil.rmtree(folder)
        with simrig.LinkedSim() as sim:
            self.wine.map_port("COM1", os.path.realpath(sim.path))
            argv = [VANTRELCTL_EXE, "--radio", "spread", "--radio-port", "C", "set", "retries=0"]
            with winerig.WineProgram(self.wine, argv) as p:
                self.assertEqual(p.wait(60), 0, p.stderr_text())
        found = glob.glob(os.path.join(journals, "journal.jsonl"))
        self.assertEqual(len(found), 1, glob.glob(os.path.join(self.wine.prefix, "drive_c", "users", "*", "*")))
        with open(found[0]) as f:
            lines = [json.loads(line) for line in f]
        self.assertEqual([line.get("command", line.get("outcome")) for line in lines], ["set", "verified"])
        self.assertEqual(lines[0]["before"]["retries"], 2)
        self.assertEqual(lines[0]["wrote"]["retries"], 0)

    def test_a_missing_port_has_its_status(self):
        self.wine.unmap_port("COM2")
        with winerig.WineProgram(self.wine, [VANTRELCTL_EXE, "--port", "COM2", "--direct", "--radio", "spread",
                                             "show"]) as p:
            self.assertEqual(p.wait(60), 3)
            err = p.stderr_text()
        # --port names the port; the port that failed is not suggested again.
        self.assertIn("vantrelctl: cannot open COM2: ", err)
        self.assertNotIn("VANTREL_COM", err)
        self.assertNotIn("--port COM2\n", err)
        self.assertIn("the serial port COM2 cannot be opened", err)

    def test_a_path_beginning_with_a_slash_is_no_option(self):
        # Only "-" and "--" start options: "/x" is the file x at the root.
        with winerig.WineProgram(self.wine, [VANTRELCTL_EXE, "--direct", "--radio", "spread", "apply",
                                             "/nonexistent-profile.json"]) as p:
            self.assertEqual(p.wait(60), 2)
            err = p.stderr_text()
        self.assertIn("cannot read /nonexistent-profile.json", err)


if __name__ == "__main__":
    unittest.main()
