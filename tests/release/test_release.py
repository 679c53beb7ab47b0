"""The release files as a user gets them: each Debian package (amd64, arm64)
unpacked with dpkg-deb -x (never installed) and its programs run against the
host's vantrel-sim (the amd64 package's), its manual pages rendered without a
warning, its copyright and changelog as Debian reads them; the static arm64
tarball holding exactly the four programs, statically linked, and the texts;
the Windows zip holding exactly the programs and the texts (the licence among
them), with Windows line ends and no DLL a clean Windows lacks; the checksums
beside them, of every file.

Programs for another machine run under qemu-user, named on the command line
(qemu-aarch64-static, with -L the cross libraries for a dynamic program):
a CI machine need not have binfmt set up.

Env: VANTREL_RELEASE_DIR (the release files and SHA256SUMS).
"""

import concurrent.futures
import gzip
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile
from dataclasses import dataclass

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


@dataclass(frozen=True)
class Platform:
    """A machine the Linux release files are for."""
    arch: str            # Debian's name
    elf_machine: int     # e_machine of its programs
    emulator: tuple      # what runs its programs here; a dynamic program's libraries follow as -L DIR
    libraries: str       # the folder of its libraries here, for a dynamic program ("" for the host's own)
    tls: bool            # whether its vantrel-web serves HTTPS (OpenSSL links in its build)


# One table of the platforms: the host's, and those the programs run on under qemu-user.
AMD64 = Platform("amd64", 62, (), "", True)
ARM64 = Platform("arm64", 183, ("qemu-aarch64-static",), "/usr/aarch64-linux-gnu", False)
DEBIAN_PACKAGES = [AMD64, ARM64]
STATIC_TARBALLS = [ARM64]
HOST = AMD64


def deb_name(platform):
    return "vantrel_%s_%s.deb" % (project_version(), platform.arch)


def tarball_name(platform):
    return "vantrel-%s-linux-%s-static.tar.gz" % (project_version(), platform.arch)


def zip_name():
    return "vantrel-%s-windows-x64.zip" % project_version()


def release_names():
    """Every release file beside SHA256SUMS."""
    return sorted([deb_name(p) for p in DEBIAN_PACKAGES] + [tarball_name(p) for p in STATIC_TARBALLS]
                  + [zip_name()])


def release_file(name):
    path = os.path.join(RELEASE, name)
    if not os.path.isfile(path):
        raise AssertionError("no %s in %s: %r" % (name, RELEASE, sorted(os.listdir(RELEASE))))
    return path


def command(platform, program, libraries=None):
    """The argv that runs PROGRAM (a path) of PLATFORM here; a dynamic
    program's libraries from LIBRARIES (default: the platform's)."""
    if not platform.emulator:
        return [program]
    return [*platform.emulator, "-L", libraries or platform.libraries, program]


def check_tls(test, program):
    """vantrel-web serves HTTPS where its platform's builds link OpenSSL, and
    says plainly where they do not."""
    helped = run(*program("vantrel-web"), "--help")
    test.assertEqual(helped.returncode, 0, helped.stderr)
    test.assertIn("this build has it." if test.platform.tls else "this build has no TLS.", helped.stdout)
    missing = "/nonexistent/cert.pem"
    done = run(*program("vantrel-web"), "--port", "/dev/null", "--tls-cert", missing, "--tls-key", missing)
    test.assertEqual((done.returncode, done.stdout), (2, ""))
    test.assertIn("--tls-cert %s: cannot read it" % missing if test.platform.tls else
                  "--tls-cert: this build has no TLS", done.stderr)


def elf_header(path):
    """(e_machine, the program header types) of an ELF file; None when it is none."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        return None
    machine, = struct.unpack_from("<H", data, 18)
    phoff, = struct.unpack_from("<Q", data, 32)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    types = [struct.unpack_from("<I", data, phoff + i * phentsize)[0] for i in range(phnum)]
    return machine, types


PT_DYNAMIC, PT_INTERP = 2, 3


# The unpacked Debian packages, each once for the whole run (the host's
# simulator serves every platform's visits).
_unpacked = {}


def unpacked_deb(platform):
    if platform.arch not in _unpacked:
        scratch = tempfile.TemporaryDirectory(prefix="vantrel-deb-%s-" % platform.arch)
        done = run("dpkg-deb", "-x", release_file(deb_name(platform)), scratch.name)
        if done.returncode != 0:
            scratch.cleanup()
            raise AssertionError("dpkg-deb -x: " + done.stderr)
        _unpacked[platform.arch] = scratch
    return _unpacked[platform.arch].name


def tearDownModule():
    for scratch in _unpacked.values():
        scratch.cleanup()


def host_simulator():
    return os.path.join(unpacked_deb(HOST), "usr/bin/vantrel-sim")


# A visit of each radio family, as a user makes it: the port question, the
# family, its settings read and shown, back out, quit.
VISITS = [
    ("spread", [
        ("(D) port D\n", "c"),
        (MENU, "s"),
        ("\nRADIO-MODEM: ZORVANE SPREAD SPECTRUM\n", None),
        ("(C) change\n(Q) back", "q"),
        (MENU, "q"),
        ("Disconnecting...", None),
    ]),
    ("pacific", [
        ("(D) port D\n", "d"),
        (MENU, "p"),
        ("\nRADIO-MODEM: PACIFIC CREST\nTrying software break...\nReading. Please wait...", None),
        ("\nLink speed 9600 baud\n(C) change\n(Q) back", "q"),
        (MENU, "q"),
        ("Disconnecting...", None),
    ]),
]


def visit(argv, steps):
    """(exit status, standard error, transcript) of one visit on the host's simulator."""
    with simrig.run(argv[0], argv[1:], sim=host_simulator()) as (p, _):
        p.play(steps, 30)
        return p.wait(20), p.stderr_text(), p.transcript()


def check_visits(test, argv_of):
    """Each of vantrel and vantrelb (argv_of(name) runs it) visits each radio
    family on the host's simulator and ends cleanly. The visits wait on line
    time (and on qemu-user), not on the processor: they run side by side."""
    host_simulator()
    cases = [(program, family, steps) for program in ("vantrel", "vantrelb") for family, steps in VISITS]
    with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
        done = [pool.submit(visit, argv_of(program), steps) for program, _, steps in cases]
    for (program, family, _), future in zip(cases, done):
        with test.subTest(program=program, family=family):
            status, stderr, transcript = future.result()
            test.assertEqual(status, 0)
            test.assertEqual(stderr, "")
            test.assertTrue(transcript.startswith(BANNER + "\n\nCONNECTING TO THE RECEIVER\n"), transcript[:80])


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
        # Exactly the files named for this version, and the checksums of every one.
        self.assertEqual(sorted(os.listdir(RELEASE)), sorted(release_names() + ["SHA256SUMS"]))
        sums = run("sha256sum", "--strict", "-c", "SHA256SUMS", cwd=RELEASE)
        self.assertEqual(sums.returncode, 0, sums.stdout + sums.stderr)
        self.assertEqual(sorted(line.split(": ")[0] for line in sums.stdout.splitlines()), release_names())


class DebianPackage:
    """The checks of one Debian package; a TestCase for each platform below."""
    platform = None

    @classmethod
    def setUpClass(cls):
        cls.deb = release_file(deb_name(cls.platform))
        cls.root = unpacked_deb(cls.platform)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def program(self, name):
        """The argv that runs the package's program NAME here."""
        return command(self.platform, self.path("usr/bin/" + name))

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def test_holds_the_programs_their_pages_the_guide_and_nothing_else(self):
        programs = ["vantrel", "vantrelb", "vantrel-sim", "vantrelctl", "vantrel-web"]
        pages = [p for p in programs if p != "vantrelb"]
        docs = ["guide.md.gz", "README.sim.md.gz", "changelog.gz", "copyright"]
        expected = (["usr/bin/" + p for p in programs]
                    + ["usr/share/bash-completion/completions/vantrelctl"]
                    + ["usr/lib/systemd/system/vantrel-web.service", "etc/default/vantrel-web"]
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
                   ("usr/share/doc/vantrel/README.sim.md.gz", "docs/simulator.md"),
                   ("usr/share/doc/vantrel/changelog.gz", "packaging/changelog")]
        sources += [("usr/share/man/man1/%s.1.gz" % p, "docs/man/%s.1" % p) for p in pages]
        for packaged, source in sources:
            with gzip.open(self.path(packaged)) as a, open(os.path.join(ROOT, source), "rb") as b:
                self.assertEqual(a.read(), b.read(), packaged)
        with open(self.path("usr/share/bash-completion/completions/vantrelctl"), "rb") as a, \
                open(os.path.join(ROOT, "ctl/vantrelctl.bash-completion"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        for packaged, source in (("usr/lib/systemd/system/vantrel-web.service", "packaging/vantrel-web.service"),
                                 ("etc/default/vantrel-web", "packaging/vantrel-web.default")):
            with open(self.path(packaged), "rb") as a, open(os.path.join(ROOT, source), "rb") as b:
                self.assertEqual(a.read(), b.read(), packaged)
        # The address file is the user's to change: an upgrade keeps it.
        control = tempfile.mkdtemp(prefix="vantrel-control-")
        try:
            self.assertEqual(run("dpkg-deb", "-e", self.deb, control).returncode, 0)
            with open(os.path.join(control, "conffiles")) as f:
                self.assertEqual(f.read().split(), ["/etc/default/vantrel-web"])
        finally:
            shutil.rmtree(control)

    def test_copyright_is_machine_readable_and_names_what_others_wrote(self):
        with open(self.path("usr/share/doc/vantrel/copyright"), encoding="utf-8") as f:
            text = f.read()
        with open(os.path.join(ROOT, "packaging/copyright"), encoding="utf-8") as f:
            self.assertEqual(text, f.read())
        stanzas = copyright_stanzas(text)
        self.assertEqual(stanzas[0]["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(licences_by_files(stanzas),
                         {"*": "Expat", "nlohmann/*": "Expat", "CLI/*": "BSD-3-clause", "boost/*": "BSL-1.0"})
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
        tag_line = re.compile(r"^([EWIPX]): vantrel(?::%s)?(?: binary)?: (\S+)" % self.platform.arch)
        # Every tag line is read as one: none slips past in a form not foreseen.
        self.assertEqual([line for line in checked.stdout.splitlines()
                          if re.match(r"[EWIPX]: ", line) and not tag_line.match(line)], [], checked.stdout)
        tags = [tag_line.match(line).groups() for line in checked.stdout.splitlines() if tag_line.match(line)]
        unexplained = sorted({"%s: %s" % t for t in tags if t[1] not in overrides})
        self.assertEqual(unexplained, [], checked.stdout)
        self.assertEqual(sorted(set(overrides) - {t[1] for t in tags}), [], "overrides that match no tag")

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "vantrel")
        description = self.field("Description")
        for program in sorted(os.listdir(self.path("usr/bin"))):
            self.assertRegex(description, r"(?<![\w-])%s(?![\w-])" % re.escape(program))
        self.assertEqual(self.field("Version"), project_version())
        self.assertEqual(self.field("Architecture"), self.platform.arch)
        # From dpkg-shlibdeps: the Debian names of the libraries the programs
        # link, as the machine the package is for names them (no cross
        # package, no architecture of the build machine).
        depends = self.field("Depends")
        # OpenSSL (vantrel-web's HTTPS) and libqrencode where the build links them.
        for library in ("libc6", "libstdc++6") + (("libssl3", "libqrencode4") if self.platform.tls else ()):
            self.assertRegex(depends, r"(^|, )%s \(>= [^)]+\)" % re.escape(library))
        self.assertNotRegex(depends, r":|-cross\b")

    def test_vantrel_web_has_tls_where_the_platform_does(self):
        check_tls(self, self.program)

    def test_programs_are_built_for_the_package_architecture(self):
        for program in sorted(os.listdir(self.path("usr/bin"))):
            with self.subTest(program=program):
                machine, types = elf_header(self.path("usr/bin/" + program))
                self.assertEqual(machine, self.platform.elf_machine)
                self.assertIn(PT_INTERP, types, "a dynamic program, for the package's Depends")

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
        helped = run(*self.program(program), *argv, "--help")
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
        self.assertEqual(subcommands, ["ports", "scan", "show", "save", "set", "apply", "rover", "check", "history", "undo"])
        settings = set(re.findall(r"(?<![\w-])([a-z][a-z-]*)=", ctl_help.split("Settings")[1]))
        self.assertIn("frequency-plan", settings)
        cases = [
            # page, what it must name
            ("vantrelctl.1.gz", set(options_in("".join(self.help_of("vantrelctl", *sub)
                                                       for sub in [()] + [(c,) for c in subcommands])))
             | set(subcommands) | {s + "=" for s in settings}),
            ("vantrel-sim.1.gz", set(options_in(self.help_of("vantrel-sim")))),
            ("vantrel-web.1.gz", set(options_in(self.help_of("vantrel-web")))),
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
        # The script asks the vantrelctl typed (the package's, here on the
        # PATH as installed) for the families and their settings.
        with tempfile.TemporaryDirectory() as bin_dir:
            wrapper = os.path.join(bin_dir, "vantrelctl")
            with open(wrapper, "w") as f:
                f.write("#!/bin/sh\nexec %s \"$@\"\n" % " ".join(shlex.quote(a) for a in self.program("vantrelctl")))
            os.chmod(wrapper, 0o755)
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
            done = run("bash", "--norc", "-c", script,
                       self.path("usr/share/bash-completion/completions/vantrelctl"), *words, env=env)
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

        # What the help says a top option is for: the commands that reach no
        # radio take none of the radio's options, and an option whose text
        # begins with commands ("set, apply: ...") is for those alone.
        no_radio = re.search(r"^(\w+(?:, \w+)* and \w+) reach no radio: (.*?) are for the other commands",
                             ctl_help, re.M | re.S)
        radio_free = re.split(r", | and ", no_radio.group(1))
        radio_options = set(options_in(no_radio.group(2)))
        only_for = {o: re.split(r", ", c) for o, c in
                    re.findall(r"^\s+(--[a-z-]+)(?: [A-Z]+)?\s+((?:[a-z]+, )*[a-z]+): ", ctl_help.split("Subcommands:")[0],
                               re.M)}

        def options_of(sub):
            taken = {o for o in top if not (sub in radio_free and o in radio_options)
                     and (o not in only_for or sub in only_for[o])}
            own = self.help_of("vantrelctl", sub).split("\nExit status:")[0]
            return sorted(taken | set(options_in(own)))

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
        helped = run(*self.program("vantrel-sim"), "--help")
        self.assertEqual(helped.returncode, 0)
        options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", helped.stdout))
        knobs = set(re.findall(r"^ {4}([a-z][a-z-]*)=", helped.stdout, re.M))
        self.assertIn("--hangup-after", options)
        self.assertIn("position-period-ms", knobs)
        with open(os.path.join(ROOT, "docs/man/vantrel-sim.1")) as f:
            page = re.sub(r"\\f[BIRP]", "", f.read()).replace("\\-", "-")
        self.assertEqual(sorted(o for o in options if o not in page), [])
        self.assertEqual(sorted(k for k in knobs if not re.search(r"\b%s=?" % re.escape(k), page)), [])

    def test_unpacked_programs_visit_each_family_on_the_host_simulator(self):
        check_visits(self, self.program)

    def test_vantrelctl_names_the_release_version(self):
        shown = run(*self.program("vantrelctl"), "--version")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn(project_version(), shown.stdout)


for _platform in DEBIAN_PACKAGES:
    _name = "DebianPackage" + _platform.arch.capitalize()
    globals()[_name] = unittest.skipUnless(RELEASE, "VANTREL_RELEASE_DIR names the folder of the release files")(
        type(_name, (DebianPackage, unittest.TestCase), {"platform": _platform}))
del _platform, _name


class StaticTarball:
    """The static tarball of one platform: any Linux of the machine, also
    where no Debian package goes (Android terminal apps)."""
    platform = None
    programs = ["vantrel", "vantrelb", "vantrelctl", "vantrel-sim", "vantrel-web"]
    texts = ["guide.md", "LICENSE", "copyright"]

    @classmethod
    def setUpClass(cls):
        cls.tarball = release_file(tarball_name(cls.platform))
        cls.top = os.path.basename(cls.tarball)[:-len(".tar.gz")]
        cls.scratch = tempfile.TemporaryDirectory(prefix="vantrel-tar-")
        # Unpacked as a user does, with tar; nothing beside it is a library.
        done = run("tar", "-xzf", cls.tarball, "-C", cls.scratch.name)
        if done.returncode != 0:
            raise AssertionError("tar: " + done.stderr)
        cls.root = os.path.join(cls.scratch.name, cls.top)
        cls.no_libraries = os.path.join(cls.scratch.name, "no-libraries")
        os.mkdir(cls.no_libraries)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def path(self, name):
        return os.path.join(self.root, name)

    def program(self, name):
        # An empty folder for the libraries: a program that needs one fails.
        return command(self.platform, self.path(name), libraries=self.no_libraries)

    def test_holds_exactly_the_programs_and_the_texts_in_one_folder(self):
        with tarfile.open(self.tarball) as t:
            members = t.getmembers()
        files = {m.name: m for m in members if not m.isdir()}
        self.assertEqual(sorted(files), sorted(self.top + "/" + n for n in self.programs + self.texts))
        self.assertEqual([m.name for m in members if m.isdir() and m.name != self.top], [])
        for name, member in files.items():
            with self.subTest(name=name):
                self.assertTrue(member.isfile(), "a plain file")
                self.assertEqual((member.uid, member.gid), (0, 0))
                executable = os.path.basename(name) in self.programs
                self.assertEqual(member.mode & 0o777, 0o755 if executable else 0o644)
        for text, source in (("guide.md", "docs/guide.md"), ("LICENSE", "LICENSE")):
            with open(self.path(text), "rb") as a, open(os.path.join(ROOT, source), "rb") as b:
                self.assertEqual(a.read(), b.read(), text)

    def test_programs_are_static_for_the_machine(self):
        for program in self.programs:
            with self.subTest(program=program):
                header = elf_header(self.path(program))
                self.assertIsNotNone(header, "an ELF program")
                machine, types = header
                self.assertEqual(machine, self.platform.elf_machine)
                self.assertNotIn(PT_INTERP, types, "no dynamic loader")
                self.assertNotIn(PT_DYNAMIC, types, "no shared library")

    def test_copyright_names_what_the_programs_carry_from_others(self):
        with open(self.path("copyright"), encoding="utf-8") as f:
            text = f.read()
        with open(os.path.join(ROOT, "packaging/copyright"), encoding="utf-8") as f:
            self.assertTrue(text.startswith(f.read()), "the Debian package's list first")
        stanzas = copyright_stanzas(text)
        # The package's list, and the C library and GCC's runtime linked into every program.
        self.assertEqual(licences_by_files(stanzas),
                         {"*": "Expat", "nlohmann/*": "Expat", "CLI/*": "BSD-3-clause", "boost/*": "BSL-1.0",
                          "glibc/*": "LGPL-2.1+",
                          "libstdc++/*": "GPL-3 with GCC-Runtime-Library-Exception-3.1",
                          "libgcc/*": "GPL-3 with GCC-Runtime-Library-Exception-3.1"})
        self.assertEqual(licence_texts_missing(stanzas), [])
        self.assertIn("GCC RUNTIME LIBRARY EXCEPTION", text)

    def test_programs_run_without_libraries(self):
        shown = run(*self.program("vantrelctl"), "--version")
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        self.assertIn(project_version(), shown.stdout)
        helped = run(*self.program("vantrel-sim"), "--help")
        self.assertEqual((helped.returncode, helped.stderr), (0, ""))
        self.assertIn("--trace", helped.stdout)
        shown = run(*self.program("vantrel-web"), "--version")
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        self.assertIn(project_version(), shown.stdout)

    def test_unpacked_programs_visit_each_family_on_the_host_simulator(self):
        check_visits(self, self.program)

    def test_vantrel_web_has_tls_where_the_platform_does(self):
        check_tls(self, self.program)


for _platform in STATIC_TARBALLS:
    _name = "StaticTarball" + _platform.arch.capitalize()
    globals()[_name] = unittest.skipUnless(RELEASE, "VANTREL_RELEASE_DIR names the folder of the release files")(
        type(_name, (StaticTarball, unittest.TestCase), {"platform": _platform}))
del _platform, _name


@unittest.skipUnless(RELEASE, "VANTREL_RELEASE_DIR names the folder of the release files")
class WindowsZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = release_file(zip_name())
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
        # The Debian package's list (its Boost is vantrel-web's, which the zip
        # leaves out), and the MinGW-w64 runtime linked into the programs.
        self.assertEqual(licences_by_files(stanzas),
                         {"*": "Expat", "nlohmann/*": "Expat", "CLI/*": "BSD-3-clause", "boost/*": "BSL-1.0",
                          "winpthreads/*": "Expat",
                          "libstdc++/*": "GPL-3 with GCC-Runtime-Library-Exception-3.1",
                          "libgcc/*": "GPL-3 with GCC-Runtime-Library-Exception-3.1"})
        self.assertEqual(licence_texts_missing(stanzas), [])
        self.assertIn("GCC RUNTIME LIBRARY EXCEPTION", text)

    def test_texts_have_windows_line_ends(self):
        with open(os.path.join(ROOT, "docs", "windows-readme.txt"), "rb") as f:
            readme = f.read()
        self.assertEqual(self.read("README.txt"), readme.replace(b"\n", b"\r\n"))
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
        # The README is the zip's own: it counts and names the programs there
        # and tells how to try without hardware, never a program it lacks.
        readme = self.read("README.txt")
        self.assertIn(b"holds %s programs" % [b"no", b"one", b"two", b"three", b"four"][count], readme)
        for name in names:
            if name.endswith(".exe"):
                self.assertIn(name.encode(), readme)
        self.assertIn(b"without a receiver or radio", readme)
        self.assertNotIn(b"-- vantrel.exe", readme)
        self.assertNotIn(b"vantrel-sim.exe", readme)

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
