#!/usr/bin/env python3
"""How long vantrelctl takes to read a long journal: history, history --json
and undo (which reads the journal before it opens the port, so a port that
cannot be opened measures the read alone), for journals of 8,000 and 64,000
lines and of 100 MB, written as a long life of set and undo makes them. Each
figure is the wall time and the largest resident size of one run.
Measured so, not in a test: a test judged by the clock fails on a busy machine.

    bench/journal.py --ctl build/vantrelctl [--sizes 8000,64000,100MB]
"""

import argparse
import json
import os
import subprocess
import tempfile
import time

BEFORE = {"byte-142": 2, "byte-143": 3, "byte-151": 1}
WROTE = {"byte-142": 4, "byte-143": 3, "byte-151": 1}


def change_line(n, command, undoes=None):
    line = {"vantrel-journal": 1, "change": "20270104T120000.%06dZ-%08x" % (n % 1000000, n),
            "time": "2027-01-04T12:00:00Z", "command": command}
    if undoes:
        line["undoes"] = undoes
    line.update({"port": "/dev/ttyUSB%d" % (n % 4), "radio-port": "D", "direct": False,
                 "port-path": "/dev/ttyUSB%d" % (n % 4), "port-adapter": "", "usb-serial": "",
                 "family": "pacific", "identity": {"model": "RFM96W", "radio-type": 0},
                 "before": BEFORE if command == "set" else WROTE, "wrote": WROTE if command == "set" else BEFORE,
                 "before-check": "0123456789abcdef"})
    return json.dumps(line, separators=(",", ":"))


def write_journal(path, lines=None, size=None):
    """Sets, each followed by its outcome; every third one undone."""
    n = written = count = 0
    with open(path, "w") as f:
        while (lines is None or count < lines) and (size is None or written < size):
            set_line = change_line(n, "set")
            text = set_line + "\n" + json.dumps({"vantrel-journal": 1, "change": json.loads(set_line)["change"],
                                                 "outcome": "verified"}) + "\n"
            count += 2
            if n % 3 == 2:
                undo = change_line(n + 1, "undo", json.loads(set_line)["change"])
                text += undo + "\n" + json.dumps({"vantrel-journal": 1, "change": json.loads(undo)["change"],
                                                  "outcome": "verified"}) + "\n"
                count += 2
                n += 1
            f.write(text)
            written += len(text)
            n += 1
    return count, written


def timed(argv, env):
    """Wall time, largest resident size (kB) and status of one run."""
    start = time.monotonic()
    p = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    took = time.monotonic() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    return took, usage.ru_maxrss, p.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ctl", required=True)
    parser.add_argument("--sizes", default="8000,64000,100MB")
    args = parser.parse_args()
    for size in args.sizes.split(","):
        with tempfile.TemporaryDirectory() as state:
            os.makedirs(os.path.join(state, "vantrel"), mode=0o700)
            path = os.path.join(state, "vantrel", "journal.jsonl")
            if size.endswith("MB"):
                lines, written = write_journal(path, size=int(size[:-2]) * 1000 * 1000)
            else:
                lines, written = write_journal(path, lines=int(size))
            env = dict(os.environ, XDG_STATE_HOME=state)
            print("journal of %d lines, %.1f MB" % (lines, written / 1e6))
            for name, argv in (("history", [args.ctl, "history"]),
                               ("history --json", [args.ctl, "history", "--json"]),
                               ("undo (port not there)", [args.ctl, "--port", os.path.join(state, "none"),
                                                          "--radio", "pacific", "--radio-port", "D", "undo"])):
                took, rss, status = timed(argv, env)
                print("  %-22s %7.2f s  %7.1f MB resident  (status %d)" % (name, took, rss / 1024, status))


if __name__ == "__main__":
    main()
