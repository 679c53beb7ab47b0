"""vantrelctl's journal end to end: the built program against vantrel-sim on
a pseudo-terminal in real time. The line of a change is on the disk before
its pass, so a signal or a hang-up in the middle of the pass leaves the
radio's values from before; undo puts them back, and each run's journal is
in a folder of the test's own (XDG_STATE_HOME).

Env: VANTRELCTL and VANTREL_SIM give the binaries.
"""

import json
import os
import signal
import subprocess
import tempfile
import unittest

import simrig
from test_ctl_e2e import wait_for_line

CTL = os.environ.get("VANTRELCTL")
RUN_TIMEOUT = 120


def journal_lines(state):
    with open(os.path.join(state, "vantrel", "journal.jsonl")) as f:
        return [json.loads(line) for line in f]


def ctl(state, line, *args):
    """Runs vantrelctl on the line with its journal under state; (status, stdout, stderr)."""
    p = subprocess.run([CTL, "--port", line, *args], stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=RUN_TIMEOUT, text=True, env=dict(os.environ, XDG_STATE_HOME=state))
    return p.returncode, p.stdout, p.stderr


def started(state, line, *args):
    return subprocess.Popen([CTL, "--port", line, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=dict(os.environ, XDG_STATE_HOME=state))


SPREAD_BEFORE = {"plan-index": 0, "link-code": 1, "address": 255, "retries": 2, "mode-code": 1}


@unittest.skipUnless(CTL and simrig.SIM, "VANTRELCTL and VANTREL_SIM name the built programs")
class JournalAcrossCuts(unittest.TestCase):
    def test_a_signal_during_the_pass_then_undo(self):
        with simrig.LinkedSim() as sim, tempfile.TemporaryDirectory() as state:
            p = started(state, sim.path, "--radio", "spread", "--radio-port", "C", "set", "frequency-plan=3")
            err = wait_for_line(p.stderr, "programming the radio")
            # The line is on the disk before the first write went out.
            lines = journal_lines(state)
            self.assertEqual(len(lines), 1, lines)
            self.assertEqual(lines[0]["before"], SPREAD_BEFORE)
            self.assertEqual(lines[0]["wrote"], dict(SPREAD_BEFORE, **{"plan-index": 2}))
            self.assertEqual((lines[0]["port"], lines[0]["radio-port"], lines[0]["direct"]), (sim.path, "C", False))
            self.assertEqual(lines[0]["identity"], {"version": "03.07", "transceiver": True, "mode-code": 1})
            p.send_signal(signal.SIGTERM)
            p.wait(timeout=RUN_TIMEOUT)
            out, rest = p.communicate()
            self.assertEqual(p.returncode, 0, err + rest)
            self.assertEqual(journal_lines(state)[1], {"vantrel-journal": 1, "change": lines[0]["change"],
                                                       "outcome": "verified"})

            status, out, err = ctl(state, sim.path, "--radio", "spread", "--radio-port", "C", "undo")
            self.assertEqual(status, 0, out + err)
            self.assertEqual(out, "put back and verified:\n  plan-index: 2 -> 0\n")
            status, out, err = ctl(state, sim.path, "--radio", "spread", "--radio-port", "C", "show", "--json")
            self.assertEqual(json.loads(out)["settings"]["frequency-plan"], 1)
            status, out, err = ctl(state, sim.path, "history")
            self.assertEqual(status, 0, err)
            self.assertEqual(len(out.splitlines()), 2, out)
            self.assertIn("  verified, undone\n", out)

    def test_a_hang_up_during_the_pass_leaves_the_values_from_before(self):
        # The plan, link speed and retries writes go unanswered; the line
        # hangs up half a second into the wait for the link speed's answer,
        # after the plan's write, however slowly vantrelctl got there.
        with simrig.LinkedSim(["--direct", "spread", "--set", "radio.silent-commands=13,19,31", "--hangup-on",
                               "pc-frame:13:1+500"], trace=True) as sim, tempfile.TemporaryDirectory() as state:
            status, out, err = ctl(state, sim.path, "--radio", "spread", "--direct", "set", "frequency-plan=3",
                                   "link-speed=19200", "retries=0")
            self.assertIn("programming the radio", err)
            self.assertIn("device", err)
            self.assertEqual(status, 7, out + err)
            lines = journal_lines(state)
            self.assertEqual(len(lines), 2, lines)
            self.assertEqual((lines[0]["command"], lines[0]["direct"], lines[0]["radio-port"]), ("set", True, None))
            self.assertEqual(lines[0]["before"], SPREAD_BEFORE)
            self.assertEqual(lines[0]["wrote"], {"plan-index": 2, "link-code": 0, "address": 255, "retries": 0,
                                                 "mode-code": 1})
            self.assertEqual(lines[1]["outcome"], "failed-part-way")
            sim.stop()
            sent = simrig.frames(simrig.sent(simrig.read_trace(sim.trace)))
            self.assertEqual(sent[-2:], [(31, b"\x02"), (13, b"\x00")], "the line hung up after these writes")

    def test_a_journal_that_cannot_be_written_stops_the_change(self):
        with simrig.LinkedSim(trace=True) as sim, tempfile.TemporaryDirectory() as state:
            with open(os.path.join(state, "vantrel"), "w") as f:
                f.write("a file where the folder goes")
            status, out, err = ctl(state, sim.path, "--radio", "spread", "--radio-port", "C", "set", "retries=0")
            self.assertEqual(status, 2, err)
            sim.stop()
            self.assertEqual(simrig.sent(simrig.read_trace(sim.trace)), b"", "the port was not opened")
            self.assertIn("cannot make the journal's folder %s/vantrel: a file is there; nothing was sent" % state,
                          err)


if __name__ == "__main__":
    unittest.main()
