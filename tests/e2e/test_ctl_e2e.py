"""vantrelctl end to end: the built program against vantrel-sim on a
pseudo-terminal in real time, through the simulated receiver. The profile
round trip runs against one simulator for several runs, as a fleet script
does: save from one radio, apply to another that is set differently, and
both then show the same settings.

Env: VANTRELCTL and VANTREL_SIM give the binaries.
"""

import json
import os
import signal
import subprocess
import tempfile
import unittest

import simrig

CTL = os.environ.get("VANTRELCTL")

# One Pacific Crest visit takes about 13 s on the line; wide limits only.
RUN_TIMEOUT = simrig.RUN_TIMEOUT


def ctl(line, *args):
    """Runs vantrelctl on the line; (status, stdout, stderr)."""
    p = subprocess.run([CTL, "--port", line, *args], stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=RUN_TIMEOUT, text=True)
    return p.returncode, p.stdout, p.stderr


@unittest.skipUnless(CTL and simrig.SIM, "VANTRELCTL and VANTREL_SIM name the built programs")
class ProfileRoundTrip(unittest.TestCase):
    def test_pacific_profile_from_one_radio_onto_another(self):
        # D: type0 (channel 2, Moderate); B: type2 (channel 4, Low).
        with simrig.LinkedSim(["--port", "B=pacific", "--set", "B.image=type2"]) as sim, \
                tempfile.TemporaryDirectory() as tmp:
            profile = os.path.join(tmp, "base.json")
            status, out, err = ctl(sim.path, "--radio", "pacific", "--radio-port", "D", "save", profile)
            self.assertEqual(status, 0, err)
            with open(profile) as f:
                saved = json.load(f)
            self.assertEqual(saved["family"], "pacific")
            self.assertEqual(saved["settings"]["channel"]["number"], 2)

            status, out, err = ctl(sim.path, "--radio", "pacific", "--radio-port", "B", "apply", profile)
            self.assertEqual(status, 0, out + err)
            self.assertIn("programmed and verified", out)

            shown = []
            for port in ("D", "B"):
                status, out, err = ctl(sim.path, "--radio", "pacific", "--radio-port", port, "show", "--json")
                self.assertEqual(status, 0, err)
                shown.append(json.loads(out)["settings"])
            self.assertEqual(shown[0], shown[1])
            self.assertEqual(shown[1], saved["settings"])

    def test_spread_profile_dry_run_then_apply(self):
        with simrig.LinkedSim(["--port", "B=spread", "--set", "B.mode-code=16", "--set", "B.address=3",
                               "--set", "B.frequency-plan=5"]) as sim, tempfile.TemporaryDirectory() as tmp:
            profile = os.path.join(tmp, "base.json")
            self.assertEqual(ctl(sim.path, "--radio", "spread", "--radio-port", "C", "save", profile)[0], 0)
            status, out, err = ctl(sim.path, "--radio", "spread", "--radio-port", "B", "apply", profile,
                                   "--dry-run")
            self.assertEqual(status, 0, err)
            self.assertIn("  role: slave -> transmitter\n", out)
            self.assertIn("  frequency-plan: 6 -> 1\n", out)
            status, out, err = ctl(sim.path, "--radio", "spread", "--radio-port", "B", "apply", profile)
            self.assertEqual(status, 0, out + err)
            shown = [json.loads(ctl(sim.path, "--radio", "spread", "--radio-port", p, "show", "--json")[1])
                     for p in ("C", "B")]
            self.assertEqual(shown[0]["settings"], shown[1]["settings"])


@unittest.skipUnless(CTL and simrig.SIM, "VANTRELCTL and VANTREL_SIM name the built programs")
class StatusAndTrace(unittest.TestCase):
    def test_trace_is_the_simulators_format_and_the_chain_is_released(self):
        with simrig.LinkedSim() as sim, tempfile.TemporaryDirectory() as tmp:
            trace = os.path.join(tmp, "trace")
            status, out, err = ctl(sim.path, "--radio", "spread", "--radio-port", "C", "--trace", trace, "show")
            self.assertEqual(status, 0, err)
            self.assertIn("role: transmitter\n", out)
            lines = simrig.sentences(simrig.sent(simrig.read_trace(trace)))
            self.assertEqual(lines[:4], [b"$PZRVS,DSY,OFF\n\r", b"$PZRVQ,PRT\n\r", b"$PZRVS,DSY,C,A\n\r",
                                         b"$PZRVS,DSY,A,C\n\r"])
            self.assertEqual(lines[-1], b"$PZRVS,DSY,OFF\n\r")
            # The frames to the radio are there too: wake-up, six reads, ExitSetup.
            received = simrig.received(simrig.read_trace(trace))
            self.assertIn(b"$PZRVR,PRT,A", received)

    def test_exit_statuses(self):
        cases = [
            ("receiver silent", ["--set", "rx.silent=1"], ["--radio-port", "C"], 4, "receiver does not answer"),
            ("radio silent", ["--set", "C.silent=1"], ["--radio-port", "C"], 5, "radio does not answer"),
            ("write not taken", ["--set", "C.refuse-commands=19"], ["--radio-port", "C", "set", "retries=0"], 6,
             "retries: 0 wanted, the radio holds 2"),
            ("pass failed", ["--set", "C.silent-commands=26"], ["--radio-port", "C", "set", "retries=0"], 7,
             "programming failed part way"),
            ("pacific write not taken", ["--set", "D.refuse-commands=32"],
             ["--radio", "pacific", "--radio-port", "D", "set", "sensitivity=high"], 6,
             "sensitivity: high wanted, the radio holds moderate"),
        ]
        for legend, sim_args, args, want, said in cases:
            with self.subTest(legend), simrig.LinkedSim(sim_args) as sim:
                if "set" not in args:
                    args = args + ["show"]
                if "--radio" not in args:
                    args = ["--radio", "spread"] + args
                status, out, err = ctl(sim.path, *args)
                self.assertEqual(status, want, out + err)
                self.assertIn(said, out + err)

    def test_a_port_that_cannot_be_opened(self):
        status, out, err = ctl("/nonexistent/tty", "--radio", "spread", "--direct", "show")
        self.assertEqual(status, 3, err)
        self.assertIn("/nonexistent/tty cannot be opened", err)
        # In vantrelctl's words: --port names the device, and chooses another.
        self.assertIn("cannot open /nonexistent/tty: ", err)
        self.assertNotIn("COM1", err)
        self.assertNotIn("VANTREL_COM1", err)
        if "serial ports on this machine" in err:
            self.assertIn("choose one with --port ", err)

@unittest.skipUnless(CTL and simrig.SIM, "VANTRELCTL and VANTREL_SIM name the built programs")
class UntrustedInput(unittest.TestCase):
    """What a user hands the program: its word must still be true, and none of
    it reaches the terminal raw or the port at all."""

    def test_a_full_disk_for_standard_output_is_an_error(self):
        with simrig.LinkedSim() as sim, open("/dev/full", "w") as full:
            p = subprocess.run([CTL, "--port", sim.path, "--radio", "spread", "--radio-port", "C", "show", "--json"],
                               stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE, text=True,
                               timeout=RUN_TIMEOUT)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertIn("vantrelctl: cannot write standard output; the run ended with status 0", p.stderr)

    def test_bad_profiles_are_refused_before_the_port_is_opened(self):
        # The port does not exist: status 3 would mean it was tried.
        cases = [
            ("a number past a double", b'{"vantrel-profile":1,"family":"spread","settings":{"link-speed":1e999}}',
             "settings.link-speed: 1e999 is too large a number"),
            ("a whole number past 64 bits",
             b'{"vantrel-profile":1,"family":"spread","settings":{"link-speed":18446744073709551615}}',
             "settings.link-speed: 18446744073709551615 is too large a number"),
            ("escapes", b'{"vantrel-profile":1,"family":"spread","settings":{"role":"\\u001b]0;owned\\u0007x"}}',
             "role: \\x1B]0;owned\\x07x is none of"),
            ("larger than a profile", b"[" * (2 * 1024 * 1024), "larger than 1 MB"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            profile = os.path.join(tmp, "profile.json")
            for legend, text, said in cases + [("no end", None, "/dev/zero: larger than 1 MB")]:
                with self.subTest(legend):
                    path = "/dev/zero" if text is None else profile
                    if text is not None:
                        with open(profile, "wb") as f:
                            f.write(text)
                    p = subprocess.run([CTL, "--port", "/nonexistent/tty", "--radio", "spread", "--direct", "apply",
                                        path], stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)
                    err = p.stderr.decode("latin-1")
                    self.assertEqual(p.returncode, 2, err)
                    self.assertIn(said, err)
                    self.assertNotIn("\x1b", err)
                    self.assertNotIn("\x07", err)


def started(line, *args):
    """vantrelctl on the line with stdout and stderr pipes, the break keys at
    their default as a shell gives them to a program in the foreground."""
    return subprocess.Popen([CTL, "--port", line, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


def finish(p):
    """Waits for the end of p; (the rest of stdout, the rest of stderr). Its
    few lines fit in the pipes, and what readline took in stays readable."""
    p.wait(timeout=RUN_TIMEOUT)
    with p.stdout, p.stderr:
        return p.stdout.read(), p.stderr.read()


def wait_for_line(stream, text):
    """Reads stream up to the line holding text; what was read."""
    seen = ""
    while True:
        line = stream.readline()
        if not line:
            raise AssertionError("%r never came; read %r" % (text, seen))
        seen += line
        if text in line:
            return seen


@unittest.skipUnless(CTL and simrig.SIM, "VANTRELCTL and VANTREL_SIM name the built programs")
class EndsAskedFor(unittest.TestCase):
    """Real signals to the built program, with its output a pipe: before the
    first write the run ends by the signal after the clean-up; after it the
    pass, its read back and the result stand."""

    def test_a_signal_during_the_read_ends_by_it_and_is_no_fault(self):
        for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name), simrig.LinkedSim() as sim:
                p = started(sim.path, "--radio", "pacific", "--radio-port", "D", "show")
                err = wait_for_line(p.stderr, "reading the radio")
                p.send_signal(sig)
                out, rest = finish(p)
                err += rest
                self.assertEqual(p.returncode, -sig, err)
                self.assertEqual(out, "")
                self.assertIn("ended by signal %d; the radio was told to leave its set-up mode; "
                              "the chain was switched off" % sig, err)
                for fault in ("does not answer", "stopped answering", "console closed"):
                    self.assertNotIn(fault, err)

    def test_a_signal_during_the_pass_loses_no_result(self):
        for sig in (signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=sig.name), simrig.LinkedSim() as sim:
                p = started(sim.path, "--radio", "spread", "--radio-port", "C", "set", "frequency-plan=3")
                err = wait_for_line(p.stderr, "programming the radio")
                p.send_signal(sig)
                out, rest = finish(p)
                err += rest
                self.assertEqual(p.returncode, 0, out + err)
                self.assertEqual(out, "programmed and verified:\n  frequency-plan: 1 -> 3\n")
                self.assertIn("the end was asked for (signal %d) during the pass" % sig, err)

    def test_a_signal_after_the_result_was_printed_changes_nothing(self):
        with simrig.LinkedSim() as sim:
            p = started(sim.path, "--radio", "spread", "--radio-port", "C", "set", "retries=0")
            out = wait_for_line(p.stdout, "programmed and verified")
            p.send_signal(signal.SIGTERM)
            rest, err = finish(p)
            self.assertEqual(p.returncode, 0, err)
            self.assertEqual(out + rest, "programmed and verified:\n  retries: 2 -> 0\n")
            # It came after the pass and its read back: nothing says otherwise.
            self.assertNotIn("during the pass", err)
            self.assertNotIn("ended by signal", err)


if __name__ == "__main__":
    unittest.main()
