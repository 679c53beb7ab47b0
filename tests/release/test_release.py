"""The release files as a user gets them: the Debian package unpacked with
dpkg-deb -x (never installed) and its programs run against its own
vantrel-sim, its manual pages rendered without a warning, its copyright and
changelog as Debian reads them; the Windows zip holding exactly the programs
and the texts (the licence among them), with Windows line ends and no DLL a
clean Windows lacks; the checksums beside them.

Env: VANTREL_RELEASE_DIR (the .deb, the .zip and SHA256SUMS).
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import simrig  # noqa: E402

RELEASE = os.environ.get("VANTREL_RELEASE_DIR")
MENU = "\n\nCONNECT TO\n(P) Pacific Crest\n(S) Spread Spectrum\n(Q) to quit\n"
BANNER = "Vantrel ver. 4.01"


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(vantrel VERSION (\S+)", f.read()).group(1)


def release_file(suffix):
    names = [n for n in os.listdir(RELEASE) if n.endswith(suffix)]
    if len(names) != 1:
        raise AssertionError("one %s in %s, found %r" % (suffix, RELEASE, names))
    return os.path.join(RELEASE, names[0])


def run(*argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=60, **kwargs)


def copyright_stanzas(text):
    """The paragraphs of a machine-readable copyright file as dicts; a
    field's continuation lines are joined to it."""
    stanzas = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields, name = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + line.strip()
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        stanzas.append(fields)
    return stanzas


def licences_by_files(stanzas):
    return {pattern: s["License"].splitlines()[0] for s in stanzas if "Files" in s
            for pattern in s["Files"].split()}


def licence_texts_missing(stanzas):
    """The licences a Files paragraph names that no paragraph gives the text of."""
    given = {s["License"].splitlines()[0] for s in stanzas if "License" in s and "\n" in s["License"]}
    return sorted({name for name in licences_by_files(stanzas).values() if name not in given})


def section(text, name):
    """A section of a rendered manual page, without its heading."""
    found = re.search(r"^%s\n(.*?)(?=^\S)" % re.escape(name), text, re.M | re.S)
    if not found:
        raise AssertionError("no section %s" % name)
    return found.group(1)


def options_in(help_text):
    return re.findall(r"(?<![\w-])--[a-z][a-z-]*", help_text)


def lintian_overrides():
    """tests/release/lintian-overrides: tag -> why; a tag without a reason is refused."""
    overrides = {}
    with open(os.path.join(HERE, "lintian-overrides")) as f:
        for line in f:
            tag, _, reason = line.partition("#")
            if not tag.strip():
                continue
            if not reason.strip():
                raise AssertionError("lintian-overrides: %s has no reason" % tag.strip())
            overrides[tag.strip()] = reason.strip()
    return overrides


def licence_holder():
    with open(os.path.join(ROOT, "LICENSE")) as f:
        return re.search(r"^Copyright \(c\) (.+)$", f.read(), re.M).group(1)


@unittest.skipUnless(RELEASE, "VANTREL_RELEASE_DIR names the folder of the release files")
class ReleaseFiles(unittest.TestCase):
    def test_names_carry_the_version_and_the_checksums_match(self):
        version = project_version()
        self.assertEqual(os.path.basename(release_file(".deb")), "vantrel_%s_amd64.deb" % version)
        self.assertEqual(os.path.basename(release_file(".zip")), "vantrel-%s-windows-x64.zip" % version)
        sums = run("sha256sum", "--strict", "-c", "SHA256SUMS", cwd=RELEASE)
        self.assertEqual(sums.returncode, 0, sums.stdout + sums.stderr)
        self.assertEqual(sorted(line.split(": ")[0] for line in sums.stdout.splitlines()),
                         sorted(os.path.basename(release_file(s)) for s in (".deb", ".zip")))


@unittest.skipUnless(RELEASE, "VANTREL_RELEASE_DIR names the folder of the release files")
class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = release_file(".deb")
        cls.scratch = tempfile.TemporaryDirectory(prefix="vantrel-deb-")
        cls.root = cls.scratch.name
        unpacked = run("dpkg-deb", "-x", cls.deb, cls.root)
        if unpacked.returncode != 0:
            raise AssertionError("dpkg-deb -x: " + unpacked.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def path(self, relative):
        return os.path.join(self.root, relative)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def test_holds_the_programs_their_pages_the_guide_and_nothing_else(self):
        programs = ["vantrel", "vantrelb", "vantrel-sim", "vantrelctl"]
        pages = [p for p in programs if p != "vantrelb"]
        docs = ["guide.md.gz", "README.sim.md.gz", "changelog.gz", "copyright"]
        expected = (["usr/bin/" + p for p in programs]
                    + ["usr/share/bash-completion/completions/vantrelctl"]
                    + ["usr/share/man/man1/%s.1.gz" % p for p in programs]
                    + ["usr/share/doc/vantrel/" + d for d in docs])
        found = []
        for top, _, files in os.walk(self.root):
            found += [os.path.relpath(os.path.join(top, f), self.root) for f in files]
        self.assertEqual(sorted(found), sorted(expected))
        for p in programs:
            self.assertTrue(os.access(self.path("usr/bin/" + p), os.X_OK), p)
        self.assertEqual(os.readlink(self.path("usr/share/man/man1/vantrelb.1.gz")), "vantrel.1.gz")
        # The compressed copies are the tree's own files, not stale ones.
        sources = [("usr/share/doc/vantrel/guide.md.gz", "docs/guide.md"),
                   ("usr/share/doc/vantrel/README.sim.md.gz", "simtool/README.md"),
                   ("usr/share/doc/vantrel/changelog.gz", "packaging/changelog")]
        sources += [("usr/share/man/man1/%s.1.gz" % p, "docs/man/%s.1" % p) for p in pages]
        for packaged, source in sources:
            with gzip.open(self.path(packaged)) as a, open(os.path.join(ROOT, source), "rb") as b:
                self.assertEqual(a.read(), b.read(), packaged)
        with open(self.path("usr/share/bash-completion/completions/vantrelctl"), "rb") as a, \
                open(os.path.join(ROOT, "ctl/vantrelctl.bash-completion"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_copyright_is_machine_readable_and_names_what_others_wrote(self):
        with open(self.path("usr/share/doc/vantrel/copyright"), encoding="utf-8") as f:
            text = f.read()
        with open(os.path.join(ROOT, "packaging/copyright"), encoding="utf-8") as f:
            self.assertEqual(text, f.read())
        stanzas = copyright_stanzas(text)
        self.assertEqual(stanzas[0]["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(licences_by_files(stanzas),
                         {"*": "Expat", "nlohmann/*": "Expat", "CLI/*": "BSD-3-clause"})
        self.assertEqual(stanzas[1]["Copyright"], "2026 The Vantrel developers")
        self.assertIn(stanzas[1]["Copyright"], licence_holder(), "LICENSE names the same holder")
        self.assertEqual(licence_texts_missing(stanzas), [])

    def test_changelog_names_this_release_first(self):
        with gzip.open(self.path("usr/share/doc/vantrel/changelog.gz"), "rt") as f:
            changelog = f.read()
        with tempfile.NamedTemporaryFile("w", suffix="changelog") as plain:
            plain.write(changelog)
            plain.flush()
            parsed = run("dpkg-parsechangelog", "-l", plain.name, "-S", "Version")
            self.assertEqual(parsed.returncode, 0, parsed.stderr)
            self.assertEqual(parsed.stdout.strip(), project_version())
            source = run("dpkg-parsechangelog", "-l", plain.name, "-S", "Source")
            self.assertEqual(source.stdout.strip(), "vantrel")
        # One entry a release: no version twice.
        versions = re.findall(r"^vantrel \(([^)]+)\)", changelog, re.M)
        self.assertEqual(len(versions), len(set(versions)), versions)

    def test_lintian_reports_nothing_but_the_overrides(self):
        overrides = lintian_overrides()
        checked = run("lintian", "-i", "-I", "--pedantic", "--fail-on", "none", self.deb)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        tags = re.findall(r"^([EWIPX]): vantrel(?: binary)?: (\S+)", checked.stdout, re.M)
        unexplained = sorted({"%s: %s" % t for t in tags if t[1] not in overrides})
        self.assertEqual(unexplained, [], checked.stdout)
        self.assertEqual(sorted(set(overrides) - {t[1] for t in tags}), [], "overrides that match no tag")

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "vantrel")
        description = self.field("Description")
        for program in sorted(os.listdir(self.path("usr/bin"))):
            self.assertRegex(description, r"(?<![\w-])%s(?![\w-])" % re.escape(program))
        self.assertEqual(self.field("Version"), project_version())
        # From dpkg-shlibdeps: the Debian names of the libraries the programs link.
        depends = self.field("Depends")
        for library in ("libc6", "libstdc++6"):
            self.assertRegex(depends, r"\b%s \(>= [^)]+\)" % re.escape(library))

    def test_manual_pages_render_without_a_warning(self):
        for page in sorted(os.listdir(self.path("usr/share/man/man1"))):
            with self.subTest(page=page):
                path = self.path("usr/share/man/man1/" + page)
                with gzip.open(path) as f:
                    roff = f.read()
                checked = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=roff,
                                         capture_output=True, timeout=60)
                self.assertEqual((checked.returncode, checked.stderr.decode()), (0, ""))
                shown = run("man", "-l", path, env={**os.environ, "MANPAGER": "cat", "MANWIDTH": "80"})
                self.assertEqual(shown.returncode, 0, shown.stderr)
                self.assertIn("NAME", shown.stdout)

    def rendered(self, page):
        """The page as man shows it on an 80-column terminal, without fonts."""
        shown = run("man", "-l", self.path("usr/share/man/man1/" + page),
                    env={**os.environ, "MANPAGER": "cat", "MANWIDTH": "80", "MAN_KEEP_FORMATTING": ""})
        self.assertEqual(shown.returncode, 0, shown.stderr)
        return re.sub(r".\x08", "", shown.stdout)

    def help_of(self, program, *argv):
        helped = run(self.path("usr/bin/" + program), *argv, "--help")
        self.assertEqual(helped.returncode, 0, helped.stderr)
        return helped.stdout

    def test_pages_read_cleanly_and_point_to_each_other(self):
        programs = sorted(os.listdir(self.path("usr/bin")))
        for page in sorted(os.listdir(self.path("usr/share/man/man1"))):
            with self.subTest(page=page):
                text = self.rendered(page)
                flat = re.sub(r"\s+", " ", text)
                self.assertEqual(re.findall(r"\S+ [,;:]|\w \.(?!\.)", flat), [], "a space before punctuation")
                self.assertEqual([m.group(0) for m in re.finditer(r"\b(\w+) \1\b", flat)], [], "a word twice")
                names = section(text, "NAME").split(" - ")[0]
                covers = {n.strip() for n in names.split(",")}
                self.assertIn(page[:-len(".1.gz")], covers)
                see_also = re.sub(r"\s+", " ", section(text, "SEE ALSO"))
                self.assertEqual([p for p in programs if p not in covers and p + "(1)" not in see_also], [],
                                 see_also)

    def test_pages_name_every_option_their_program_lists(self):
        ctl_help = self.help_of("vantrelctl")
        subcommands = re.findall(r"^  ([a-z]+) {2,}", ctl_help.split("Subcommands:")[1], re.M)
        self.assertEqual(subcommands, ["ports", "show", "save", "set", "apply"])
        settings = set(re.findall(r"(?<![\w-])([a-z][a-z-]*)=", ctl_help.split("Settings")[1]))
        self.assertIn("frequency-plan", settings)
        cases = [
            # page, what it must name
            ("vantrelctl.1.gz", set(options_in("".join(self.help_of("vantrelctl", *sub)
                                                       for sub in [()] + [(c,) for c in subcommands])))
             | set(subcommands) | {s + "=" for s in settings}),
            ("vantrel-sim.1.gz", set(options_in(self.help_of("vantrel-sim")))),
            # vantrel and vantrelb take no --help: their options, as the README lists them.
            ("vantrel.1.gz", {"/1", "/2", "/d"}),
            ("vantrelb.1.gz", {"/1", "/2", "/d"}),
        ]
        for page, named in cases:
            with self.subTest(page=page):
                self.assertGreater(len(named), 2)
                text = self.rendered(page)
                self.assertEqual(sorted(n for n in named if not re.search(
                    r"(?<![\w-])%s%s" % (re.escape(n), r"(?![\w-])" if n[-1].isalnum() else ""), text)), [])

    def completed(self, *words):
        """What the package's bash completion offers for vantrelctl WORDS...,
        the last word being the one completed (as bash splits them, "=" a
        word of its own)."""
        script = ('. "$0" && COMP_WORDS=(vantrelctl "$@") && COMP_CWORD=$# && _vantrelctl'
                  ' && printf "%s\\n" "${COMPREPLY[@]}"')
        done = run("bash", "--norc", "-c", script,
                   self.path("usr/share/bash-completion/completions/vantrelctl"), *words)
        self.assertEqual((done.returncode, done.stderr), (0, ""), words)
        return sorted(w for w in done.stdout.splitlines() if w)

    def test_bash_completion_offers_what_vantrelctl_takes(self):
        ctl_help = self.help_of("vantrelctl")
        subcommands = re.findall(r"^  ([a-z]+) {2,}", ctl_help.split("Subcommands:")[1], re.M)
        top = options_in(ctl_help.split("Subcommands:")[0])
        families = re.search(r"--radio TEXT:\{([^}]*)\}", ctl_help).group(1).split(",")
        letters = re.search(r"--radio-port TEXT:\{([^}]*)\}", ctl_help).group(1).split(",")
        settings = ctl_help.split("Settings")[1]
        pacific = re.search(r"pacific:(.*?)spread:", settings, re.S).group(1)
        spread = settings.split("spread:")[1]

        def names(text):
            return sorted({n + "=" for n in re.findall(r"(?<![\w-])([a-z][a-z-]*)=", text)})

        def options_of(sub):
            return sorted(set(top) | set(options_in(self.help_of("vantrelctl", sub))))

        roles = re.search(r"role=([a-z|\s-]+)", spread).group(1)
        cases = [
            # the words typed, the last one being completed; what is offered
            (("",), sorted(subcommands)),
            (("--radio", "pacific", "--radio-port", "D", ""), sorted(subcommands)),
            (("-",), sorted(top)),
            (("--radio", ""), sorted(families)),
            (("--radio", "=", "sp"), ["spread"]),
            (("--radio-port", ""), sorted(letters)),
            (("--direct", "--radio-port", "=", ""), sorted(letters)),
            (("--port", "CO"), ["COM1", "COM2"]),
            (("--radio", "pacific", "--radio-port", "D", "set", ""), names(pacific)),
            (("--radio", "spread", "--direct", "set", ""), names(spread)),
            (("--radio", "spread", "--direct", "set", "role", "=", "receiver"),
             sorted(r for r in re.split(r"[|\s]+", roles) if r.startswith("receiver"))),
            (("--radio", "pacific", "--direct", "set", "sensitivity", "=", ""),
             sorted(re.search(r"sensitivity=([a-z|]+)", pacific).group(1).split("|"))),
        ]
        cases += [(("--radio", "pacific", "--direct", sub, "-"), options_of(sub)) for sub in subcommands]
        for words, offered in cases:
            with self.subTest(words=words):
                self.assertGreater(len(offered), 0)
                self.assertEqual(self.completed(*words), offered)

    def test_simulator_page_names_every_trace_record(self):
        trace_help = self.help_of("vantrel-sim").split("\nTrace:")[1].split("\n\n")[0]
        records = set()
        for line in trace_help.splitlines():
            head = re.match(r"^  (\S.*?)(?: {2,}|$)", line)
            if head:
                records |= {r.strip() for r in head.group(1).split(",")}
        self.assertTrue({"pc>sim", "replug", "lost N", "line SETTINGS"} <= records, records)
        trace = re.sub(r"\s+", " ", section(self.rendered("vantrel-sim.1.gz"), "TRACE"))
        # The page writes the records' placeholders in its own case.
        self.assertEqual(sorted(r for r in records if r.lower() not in trace.lower()), [], trace)

    def test_simulator_page_names_every_option_and_knob_of_its_help(self):
        helped = run(self.path("usr/bin/vantrel-sim"), "--help")
        self.assertEqual(helped.returncode, 0)
        options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", helped.stdout))
        knobs = set(re.findall(r"^ {4}([a-z][a-z-]*)=", helped.stdout, re.M))
        self.assertIn("--hangup-after", options)
        self.assertIn("position-period-ms", knobs)
        with open(os.path.join(ROOT, "docs/man/vantrel-sim.1")) as f:
            page = re.sub(r"\\f[BIRP]", "", f.read()).replace("\\-", "-")
        self.assertEqual(sorted(o for o in options if o not in page), [])
        self.assertEqual(sorted(k for k in knobs if not re.search(r"\b%s=?" % re.escape(k), page)), [])

    def test_unpacked_programs_visit_the_unpacked_simulator(self):
        sim = self.path("usr/bin/vantrel-sim")
        steps = [
            ("(D) port D\n", "c"),
            (MENU, "s"),
            ("\nRADIO-MODEM: ZORVANE SPREAD SPECTRUM\n", None),
            ("(C) change\n(Q) back", "q"),
            (MENU, "q"),
            ("Disconnecting...", None),
        ]
        for program in ("vantrel", "vantrelb"):
            with self.subTest(program=program):
                with simrig.run(self.path("usr/bin/" + program), sim=sim) as (p, _):
                    p.play(steps, 20)
                    self.assertEqual(p.wait(20), 0)
                    self.assertEqual(p.stderr_text(), "")
                    self.assertTrue(p.transcript().startswith(BANNER + "\n\nCONNECTING TO THE RECEIVER\n"),
                                    p.transcript()[:80])

    def test_vantrelctl_names_the_release_version(self):
        shown = run(self.path("usr/bin/vantrelctl"), "--version")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn(project_version(), shown.stdout)


@unittest.skipUnless(RELEASE, "VANTREL_RELEASE_DIR names the folder of the release files")
class WindowsZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = release_file(".zip")
        cls.top = os.path.basename(cls.zip)[:-len(".zip")]

    def read(self, name):
        with zipfile.ZipFile(self.zip) as z:
            return z.read(self.top + "/" + name)

    def test_holds_exactly_the_programs_and_the_texts(self):
        programs = ["vantrel.exe", "vantrelb.exe", "vantrelctl.exe"]
        texts = ["README.txt", "START-HERE.txt", "LICENSE.txt", "COPYRIGHT.txt"]
        with zipfile.ZipFile(self.zip) as z:
            names = [i.filename for i in z.infolist() if not i.is_dir()]
        self.assertEqual(sorted(names), sorted(self.top + "/" + n for n in programs + texts))

    def test_licence_and_what_the_programs_carry_from_others(self):
        with open(os.path.join(ROOT, "LICENSE"), "rb") as f:
            self.assertEqual(self.read("LICENSE.txt"), f.read().replace(b"\n", b"\r\n"))
        text = self.read("COPYRIGHT.txt").decode("utf-8")
        self.assertEqual(text.count("\n"), text.count("\r\n"))
        stanzas = copyright_stanzas(text.replace("\r\n", "\n"))
        # The Debian package's list, and the MinGW-w64 runtime linked into the programs.
        self.assertEqual(licences_by_files(stanzas),
                         {"*": "Expat", "nlohmann/*": "Expat", "CLI/*": "BSD-3-clause",
                          "winpthreads/*": "Expat",
                          "libstdc++/*": "GPL-3 with GCC-Runtime-Library-Exception-3.1",
                          "libgcc/*": "GPL-3 with GCC-Runtime-Library-Exception-3.1"})
        self.assertEqual(licence_texts_missing(stanzas), [])
        self.assertIn("GCC RUNTIME LIBRARY EXCEPTION", text)

    def test_texts_have_windows_line_ends(self):
        with open(os.path.join(ROOT, "docs", "guide.md"), "rb") as f:
            guide = f.read()
        self.assertEqual(self.read("README.txt"), guide.replace(b"\n", b"\r\n"))
        start = self.read("START-HERE.txt")
        self.assertEqual(start.count(b"\n"), start.count(b"\r\n"))
        self.assertTrue(start.endswith(b"\r\n"))
        for told in (b"Device Manager", b"set VANTREL_COM1=COM7", b"Command Prompt", b"vantrel.exe /d"):
            self.assertIn(told, start)
        # It names every program and every text beside it, and counts the programs right.
        with zipfile.ZipFile(self.zip) as z:
            names = [os.path.basename(n) for n in z.namelist() if not n.endswith("/")]
        for name in names:
            if name != "START-HERE.txt":
                self.assertIn(name.encode(), start)
        count = sum(n.endswith(".exe") for n in names)
        self.assertIn(b"holds %s programs" % [b"no", b"one", b"two", b"three", b"four"][count], start)

    def test_programs_import_only_system_dlls(self):
        with tempfile.TemporaryDirectory(prefix="vantrel-zip-") as scratch:
            with zipfile.ZipFile(self.zip) as z:
                exes = [n for n in z.namelist() if n.endswith(".exe")]
                z.extractall(scratch, exes)
            paths = [os.path.join(scratch, n) for n in exes]
            checked = run("bash", "-c", '. "$0"/scripts/lib.sh && check_system_dlls "$@"', ROOT, *paths)
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
            for path in paths:
                with open(path, "rb") as f:
                    self.assertEqual(f.read(2), b"MZ", path)


if __name__ == "__main__":
    unittest.main()
