"""The bash completion script against the built vantrelctl: what it offers
for families, settings and their values is what vantrelctl --complete says,
and that is what vantrelctl's help and set take. VANTRELCTL names the
program."""

import os
import re
import subprocess
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "ctl", "vantrelctl.bash-completion")
VANTRELCTL = os.environ.get("VANTRELCTL", "")


def run(*argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=60, **kwargs)


def completed(program, *words):
    """What the script offers for PROGRAM WORDS..., the last word being the
    one completed ("=" a word of its own, as bash splits them)."""
    script = ('. "$0" && COMP_WORDS=("$@") && COMP_CWORD=$(($# - 1)) && _vantrelctl'
              ' && printf "%s\\n" "${COMPREPLY[@]}"')
    done = run("bash", "--norc", "-c", script, SCRIPT, program, *words)
    assert (done.returncode, done.stderr) == (0, ""), (words, done.stderr)
    return sorted(w for w in done.stdout.splitlines() if w)


def asked(*what):
    done = run(VANTRELCTL, "--complete", *what)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


class Completion(unittest.TestCase):
    def test_the_families_settings_and_values_come_from_vantrelctl(self):
        helped = run(VANTRELCTL, "--help").stdout
        families = re.search(r"--radio TEXT:\{([^}]*)\}", helped).group(1).split(",")
        self.assertEqual(sorted(asked("families")), sorted(families))
        settings = helped.split("Settings")[1]
        # Each family's lines in the help: "  NAME:  key=... key=...".
        named = dict(re.findall(r"^  ([a-z]+):(.*?)(?=^  [a-z]+:|\Z)", settings, re.M | re.S))
        self.assertEqual(sorted(named), sorted(f for f in families if f != "auto"))
        every = set()
        for family, lines in named.items():
            lines = re.sub(r"\|\s+", "|", lines)  # a list that goes on on the next line
            with self.subTest(family=family):
                keys = sorted({k + "=" for k in re.findall(r"(?<![\w-])([a-z][a-z-]*)=", lines)})
                every |= set(keys)
                self.assertEqual(completed(VANTRELCTL, "--radio", family, "--direct", "set", ""), keys)
                # A value list the help spells out (a|b|c, or low-high) is what is offered.
                # (unit=1-3 (...) or 0-4 (...): each range of the line.)
                for key, listed, rest in re.findall(r"(?<![\w-])([a-z][a-z-]*)=([a-z0-9|-]+)([^\n=]*)", lines):
                    if "|" in listed:
                        values = listed.split("|")
                    elif re.fullmatch(r"\d+-\d+", listed):
                        numbers = set()
                        for low, high in re.findall(r"(\d+)-(\d+)", listed + rest):
                            numbers |= set(range(int(low), int(high) + 1))
                        values = [str(v) for v in sorted(numbers)]
                    else:
                        continue
                    self.assertEqual(
                        completed(VANTRELCTL, "--radio", family, "--direct", "set", key, "=", ""), sorted(values),
                        key)
        # No family named: every family's settings.
        self.assertEqual(completed(VANTRELCTL, "--direct", "set", ""), sorted(every))
        self.assertEqual(completed(VANTRELCTL, "--radio", ""), sorted(families))
        self.assertEqual(completed(VANTRELCTL, "--radio", "=", "au"), ["auto"])

    def test_rovers_roles_group_and_unit_are_those_its_help_names(self):
        helped = re.sub(r"\s+", " ", run(VANTRELCTL, "rover", "--help").stdout)
        roles = re.search(r"--role TEXT \w+: the receiving role \(([^)]*)\)", helped).group(1).split(", ")
        self.assertEqual(completed(VANTRELCTL, "rover", "--role", ""), sorted(roles))
        self.assertEqual(completed(VANTRELCTL, "rover", "--role", "=", "receiver-from-r"), ["receiver-from-repeater"])
        for option in ("--group", "--unit"):
            numbers = set()
            for low, high in re.findall(r"(\d+)-(\d+)", re.search(option + r" \w+ (.*?)(?= --|$)", helped).group(1)):
                numbers |= set(range(int(low), int(high) + 1))
            self.assertEqual(completed(VANTRELCTL, "rover", option, ""), sorted(str(n) for n in numbers), option)

    def test_the_program_is_the_one_typed(self):
        # ./build/vantrelctl as typed, not one on the PATH.
        env = dict(os.environ, PATH="/usr/bin:/bin")
        script = ('. "$0" && COMP_WORDS=("$@") && COMP_CWORD=$(($# - 1)) && _vantrelctl'
                  ' && printf "%s\\n" "${COMPREPLY[@]}"')
        done = run("bash", "--norc", "-c", script, SCRIPT, VANTRELCTL, "--radio", "", env=env)
        self.assertEqual(sorted(done.stdout.split()), sorted(asked("families")))
        # One that is not there offers nothing, and says nothing.
        self.assertEqual(completed("/nonexistent/vantrelctl", "--radio", ""), [])

    def test_a_question_it_does_not_know(self):
        for what in ([], ["colours"], ["values"], ["settings", "pacific", "more"]):
            with self.subTest(what=what):
                done = run(VANTRELCTL, "--complete", *what)
                self.assertEqual((done.returncode, done.stdout), (2, ""))
                self.assertIn("--complete takes", done.stderr)


if __name__ == "__main__":
    unittest.main()
