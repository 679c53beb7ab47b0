"""vantrelctl's journal end to end: the built program against vantrel-sim on
a pseudo-terminal in real time. The line of a change is on the disk before
its pass, so a signal or a hang-up in the middle of the pass leaves the
radio's values from before; undo puts them back, and each run's journal is
in a folder of the test's own (XDG_STATE_HOME).

Env: VANTRELCTL and VANTREL_SIM give the binaries.
"""

import json
import os
import platform
import signal
import subprocess
import tempfile
import time
import unittest

import simrig
from test_ctl_e2e import wait_for_line

CTL = os.environ.get("VANTRELCTL")
RUN_TIMEOUT = simrig.RUN_TIMEOUT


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
            self.assertEqual(out, "put back and verified:\n  frequency-plan: 3 -> 1\n")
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


# The number of openat on this machine, for telling that a run waits in an open.
OPENAT = {"x86_64": 257, "aarch64": 56}.get(platform.machine())


def wait_in_open(p):
    """Until the process waits in an open (a FIFO's, for its other end)."""
    while p.poll() is None:
        try:
            with open("/proc/%d/syscall" % p.pid) as f:
                if f.read().split()[0] == str(OPENAT):
                    return
        except (OSError, IndexError):
            pass
        time.sleep(0.01)
    raise AssertionError("the run ended before it opened the FIFO: %r" % (p.communicate(),))


def journal_folder(state):
    folder = os.path.join(state, "vantrel")
    os.makedirs(folder, mode=0o700)
    return folder


@unittest.skipUnless(CTL, "VANTRELCTL names the built program")
class JournalFiles(unittest.TestCase):
    """The journal and profiles as files, FIFOs and links, with real signals;
    nothing here reaches a radio (the port is not there)."""

    @unittest.skipUnless(OPENAT, "the open's number on this machine is known")
    def test_a_signal_while_a_fifo_is_opened_is_the_end_asked_for(self):
        with tempfile.TemporaryDirectory() as state:
            fifo = os.path.join(journal_folder(state), "journal.jsonl")
            os.mkfifo(fifo)
            profile = os.path.join(state, "profile.json")
            os.mkfifo(profile)
            nowhere = os.path.join(state, "no-port")
            for args in (["history"], ["--port", nowhere, "--radio", "spread", "--radio-port", "C", "undo"],
                         ["--port", nowhere, "--radio", "spread", "--radio-port", "C", "apply", profile,
                          "--no-journal"]):
                with self.subTest(args=args):
                    p = subprocess.Popen([CTL, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True,
                                         env=dict(os.environ, XDG_STATE_HOME=state))
                    wait_in_open(p)
                    p.send_signal(signal.SIGTERM)
                    out, err = p.communicate(timeout=RUN_TIMEOUT)
                    self.assertEqual(p.returncode, -signal.SIGTERM, out + err)
                    self.assertIn("ended by signal 15", err)
                    for wrong in ("cannot read", "no changes", "nothing to undo", "profile"):
                        self.assertNotIn(wrong, out + err)

    def test_history_of_a_fifo_cut_while_it_is_read(self):
        with tempfile.TemporaryDirectory() as state:
            fifo = os.path.join(journal_folder(state), "journal.jsonl")
            os.mkfifo(fifo)
            p = subprocess.Popen([CTL, "history"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, env=dict(os.environ, XDG_STATE_HOME=state))
            # The open returns once history has the FIFO open for reading.
            with open(fifo, "w") as writer:
                writer.write('{"vantrel-journal":1,"change":"a","outcome":"verified"}\n')
                writer.flush()
                p.send_signal(signal.SIGTERM)
                out, err = p.communicate(timeout=RUN_TIMEOUT)
            self.assertEqual(p.returncode, -signal.SIGTERM, out + err)
            self.assertEqual(out, "")
            self.assertIn("vantrelctl: ended by signal 15 while the journal was read", err)

    def test_a_journal_that_is_a_link_or_in_a_folder_others_write_is_refused(self):
        with tempfile.TemporaryDirectory() as state:
            folder = journal_folder(state)
            elsewhere = os.path.join(state, "elsewhere")
            open(elsewhere, "w").close()
            os.symlink(elsewhere, os.path.join(folder, "journal.jsonl"))
            nowhere = os.path.join(state, "no-port")
            status, out, err = ctl(state, nowhere, "--radio", "spread", "--radio-port", "C", "set", "retries=0")
            self.assertEqual(status, 2, err)
            self.assertIn("journal.jsonl is a link; vantrelctl writes its journal only into a file of its own", err)
            self.assertEqual(os.path.getsize(elsewhere), 0)
            status, out, err = ctl(state, nowhere, "history")
            self.assertEqual(status, 2, err)
            self.assertIn("journal.jsonl is a symbolic link; it is not followed", err)

            os.unlink(os.path.join(folder, "journal.jsonl"))
            os.chmod(folder, 0o777)
            status, out, err = ctl(state, nowhere, "--radio", "spread", "--radio-port", "C", "set", "retries=0")
            self.assertEqual(status, 2, err)
            self.assertIn("the journal's folder %s can be written by others (mode 0777), who could change what "
                          "undo puts back; make it yours alone: chmod go-w %s" % (folder, folder), err)
            self.assertFalse(os.path.exists(os.path.join(folder, "journal.jsonl")))


@unittest.skipUnless(CTL and simrig.SIM, "VANTRELCTL and VANTREL_SIM name the built programs")
class JournalAcrossNames(unittest.TestCase):
    def test_undo_through_another_name_of_the_same_port(self):
        with simrig.LinkedSim() as sim, tempfile.TemporaryDirectory() as state:
            device = os.path.realpath(sim.path)
            folder = os.path.dirname(sim.path)
            for other in ("./" + os.path.basename(sim.path), device):
                with self.subTest(other=other):
                    status, out, err = ctl(state, sim.path, "--radio", "spread", "--radio-port", "C", "set",
                                           "frequency-plan=3")
                    self.assertEqual(status, 0, err)
                    p = subprocess.run([os.path.abspath(CTL), "--port", other, "--radio", "spread", "--radio-port", "C", "undo"],
                                       cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                       timeout=RUN_TIMEOUT, env=dict(os.environ, XDG_STATE_HOME=state))
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertIn(" was made through %s: the same device (%s)\n" % (sim.path, device), p.stderr)
                    self.assertEqual(p.stdout, "put back and verified:\n  frequency-plan: 3 -> 1\n")
            self.assertEqual(journal_lines(state)[0]["port-path"], device)

    def test_a_pacific_radio_left_in_its_set_up_mode(self):
        # Nothing the pass sends is taken, its store is never answered and
        # the radio stays in its set-up mode, as after a visit cut off.
        with simrig.LinkedSim(["--set", "D.refuse-commands=3,5,32,29", "--set", "D.silent-commands=30"]) as sim, \
                tempfile.TemporaryDirectory() as state:
            status, out, err = ctl(state, sim.path, "--radio", "pacific", "--radio-port", "D", "set", "channel=4")
            self.assertEqual(status, 7, out + err)
            self.assertNotIn("set-up mode (a run before", err)
            note = ("vantrelctl: the radio was found in its set-up mode (a run before was cut off?): the values "
                    "shown may not be the ones it keeps")
            status, out, err = ctl(state, sim.path, "--radio", "pacific", "--radio-port", "D", "show")
            self.assertEqual(status, 0, err)
            self.assertIn(note, err)
            status, out, err = ctl(state, sim.path, "--radio", "pacific", "--radio-port", "D", "undo")
            self.assertEqual(status, 0, err)
            self.assertIn(note, err)
            self.assertEqual(out, "nothing to put back: the radio already holds what it held before the change\n")
            self.assertNotIn("programming the radio", err)
            self.assertEqual(journal_lines(state)[-1]["outcome"], "unchanged")


if __name__ == "__main__":
    unittest.main()


@unittest.skipUnless(CTL and simrig.SIM, "VANTRELCTL and VANTREL_SIM name the built programs")
class AJournalNamed(unittest.TestCase):
    """vantrelctl --journal FILE: the journal of vantrel-web's service (its
    state directory) read and written from a shell with a journal of its own."""

    def test_a_change_made_in_the_page_is_listed_and_undone(self):
        import webrig
        if not webrig.WEB:
            self.fail("VANTREL_WEB names the built vantrel-web")
        with simrig.LinkedSim() as sim, webrig.Web(sim.path) as web, tempfile.TemporaryDirectory() as own:
            journal = os.path.join(web.state, "vantrel", "journal.jsonl")
            web.pair()
            status, _, result = web.post("set", {"settings": {"frequency-plan": 3}, "radio": "spread",
                                                 "radio-port": "C"})
            self.assertEqual((status, result["result"]), (200, "verified"), result)

            # The shell's own journal has none of it.
            status, out, err = ctl(own, sim.path, "history")
            self.assertEqual(status, 0, err)
            self.assertTrue(out.startswith("no changes in the journal "), out)
            status, out, err = ctl(own, sim.path, "--journal", journal, "history")
            self.assertEqual(status, 0, err)
            lines = out.splitlines()
            self.assertEqual(len(lines), 1, out)
            self.assertIn("  set  %s receiver port C  spread" % sim.path, lines[0])
            self.assertTrue(lines[0].endswith("verified"), lines[0])

            status, out, err = ctl(own, sim.path, "--journal", journal, "--radio", "spread", "--radio-port", "C",
                                   "undo")
            self.assertEqual(status, 0, out + err)
            self.assertTrue(out.startswith("put back and verified:\n  frequency-plan: 3 -> 1\n"), out)
            self.assertFalse(os.path.exists(os.path.join(own, "vantrel", "journal.jsonl")))
            # The page's history shows the undo, and the radio holds its plan from before.
            status, _, history = web.get("history")
            self.assertEqual(status, 200)
            self.assertEqual([(c["command"], c["outcome"]) for c in history["changes"]],
                             [("set", "verified"), ("undo", "verified")])
            self.assertEqual(history["changes"][0]["undone-by"], history["changes"][1]["change"])
            status, _, shown = web.post("show", {"radio": "spread", "radio-port": "C"})
            self.assertEqual(status, 200, shown)
            self.assertEqual(shown["settings"]["frequency-plan"], 1)

    def test_a_journal_that_cannot_be_used_is_refused_before_the_port_is_opened(self):
        with tempfile.TemporaryDirectory() as tmp, tempfile.TemporaryDirectory() as own:
            elsewhere = os.path.join(tmp, "elsewhere")
            open(elsewhere, "w").close()
            os.symlink(elsewhere, os.path.join(tmp, "link.jsonl"))
            os.mkdir(os.path.join(tmp, "folder.jsonl"))
            cases = [
                ("a link", "link.jsonl", "/link.jsonl is a symbolic link; it is not followed",
                 "/link.jsonl is a link; vantrelctl writes its journal only into a file of its own"),
                ("a folder", "folder.jsonl", "/folder.jsonl: Is a directory", "/folder.jsonl: a folder is there"),
                ("a missing folder", "gone/journal.jsonl",
                 "/gone is not there; vantrelctl makes no folder for a journal named with --journal",
                 "/gone is not there; vantrelctl makes no folder for a journal named with --journal"),
            ]
            for legend, name, read_said, set_said in cases:
                with self.subTest(legend), simrig.LinkedSim(trace=True) as sim:
                    journal = os.path.join(tmp, name)
                    runs = [(["history"], read_said),
                            (["--radio", "spread", "--radio-port", "C", "undo"], read_said),
                            (["--radio", "spread", "--radio-port", "C", "set", "retries=0"], set_said)]
                    for args, said in runs:
                        status, out, err = ctl(own, sim.path, "--journal", journal, *args)
                        self.assertEqual(status, 2, err)
                        self.assertEqual(out, "")
                        self.assertIn(said, err)
                        self.assertEqual(len(err.splitlines()), 1, err)
                    sim.stop()
                    self.assertEqual(simrig.sent(simrig.read_trace(sim.trace)), b"", "bytes went to the line")
            # No folder made, nothing put in the folder.
            self.assertEqual(sorted(os.listdir(tmp)), ["elsewhere", "folder.jsonl", "link.jsonl"])
            self.assertEqual(os.listdir(os.path.join(tmp, "folder.jsonl")), [])
            with open(elsewhere) as f:
                self.assertEqual(f.read(), "", "the link's file was written")
            self.assertFalse(os.path.exists(os.path.join(own, "vantrel")))
