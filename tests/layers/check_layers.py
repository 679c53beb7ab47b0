"""The layering of the tree, checked on a build: what each object file
includes (the compiler's own dependency list) and which symbols it defines
and needs (nm), and what each program links (CMake's file API).

  1. The device models (sim/, their tests too) and vantrel-sim (simtool/)
     include no header from outside those two and need no symbol that the
     program's own objects or the in-process bench (testbench/) define: a
     declaration written by hand is caught as well as an include.
  2. Only io/, the two serial back-ends over platform/ (port/com_port_lib.cc
     and port_bios/), main, platform/ itself and the test rigs written for
     those (their tests and the Windows probe) include platform/ or need a
     symbol it defines.
  3. No program links two ComPort back-ends: a second archive that defines
     the same operations would otherwise be passed over in silence.
  4. The engines (the receiver link, the radio protocol, each family's
     radio logic and its table entry, the families' table) print nothing
     and read no key: none of their objects includes io/console.h or needs
     the console's printing or key read. The front ends do that.
  5. vantrelctl and vantrel-web link no screen: no object of theirs that
     prints on the console or reads a key, none of the menus' libraries,
     nor the console's own (vantrel_console: the printing and the key
     reader); no object that defines a key reader (the platform's,
     vantrel_console_keys, or the console's readKey), and the built
     program holds none either (nm on the program itself).
  6. Nothing outside a radio family's own folder asks which family it is:
     no object includes a family's header, needs a symbol a family's
     objects define, or holds a family's name as a string literal ("pacific"
     == ...). The front ends ask the family's table entry (family/family.h).
     A family's folder is one that holds a vantrel_<name>_family library;
     the array of the families and the menus' list of their visits are the
     two places that name each, and the test rigs may.

  check_layers.py BUILD_DIR    exit status 1 and one line per fault
"""

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
from dataclasses import dataclass, field

# The device models (sim/) and vantrel-sim (simtool/, the models in real
# time) use none of the program's code; the in-process bench (testbench/) is
# the program's side of the simulated line and may.
MODELS = ("sim/", "simtool/")
PLATFORM = "platform/"
# Sources that may reach platform/ (a trailing slash names a folder).
PLATFORM_USERS = (
    "platform/",
    "io/",
    "port/com_port_lib.cc",
    "port/com_port_lib_test.cc",
    "port_bios/",
    "shell/main.cc",
    "ctl/main.cc",
    "web/main.cc",
    "tests/wine/",
)
# A ComPort back-end defines the port's operations.
BACKEND_PREFIX = "_ZN7ComPort"
# The console's printing and key read, as io/console.cc defines them
# (demangled names without their parameters).
CONSOLE = "io/console.cc"
CONSOLE_TEXT = ("print", "printError", "readKey")
# The libraries of radio logic, and the screens beside them.
ENGINE_TARGETS = {"vantrel_receiver", "vantrel_radio"}
# Each vantrel_<name>_menus library (a family's menus, the receiver's, the
# families' list of visits) is a screen too, by its name: a new family's
# menus need no line here.
SCREEN_TARGETS = {
    "vantrel_flow",
    "vantrel_console",
}
SCREEN_SUFFIX = "_menus"
# The screens' header: printing and the key read. Radio logic and vantrelctl
# take the end request and the letter folding from their own headers.
CONSOLE_HEADER = "io/console.h"
# The programs without screens.
SCREENLESS_PROGRAMS = {"vantrelctl", "vantrel-web"}
# The key readers: the platform's (vantrel_console_keys) and the console's
# (demangled names without their parameters).
KEY_READERS = ("platform::consoleReadKey", "readKey")
# The layer under every family's entry is vantrel_family; each family's own
# entry is vantrel_<name>_family, in its folder.
FAMILY_CORE = "vantrel_family"
# The files that list the families, each family by name.
FAMILY_REGISTERS = ("family/families.cc", "family/menus.cc")
# Test rigs, benches and the models may name a family.
RIGS = ("testbench/", "tests/", "sim/", "simtool/")


@dataclass
class Obj:
    """One compiled source as the checks see it."""

    source: str  # relative to the source tree
    target: str
    path: str = ""  # the object file
    includes: list = field(default_factory=list)  # headers of the source tree, relative
    defined: set = field(default_factory=set)  # strong definitions, mangled
    undefined: set = field(default_factory=set)
    literals: set = field(default_factory=set)  # the source's string literals, without quotes


@dataclass
class Program:
    name: str
    inputs: list  # Obj of its own sources and of every archive it links
    linked: set = field(default_factory=set)  # what the built program defines, mangled


def under(path, prefixes):
    return any(path == p or (p.endswith("/") and path.startswith(p)) for p in prefixes)


def is_model(obj):
    return under(obj.source, MODELS)


def demangle(symbols):
    if not symbols:
        return []
    try:
        out = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True, check=True)
        return out.stdout.split("\n")[: len(symbols)]
    except (OSError, subprocess.CalledProcessError):
        return list(symbols)


def definers(objects, wanted):
    """symbol -> the first source defining it, among objects matching wanted."""
    found = {}
    for o in objects:
        if wanted(o):
            for s in o.defined:
                found.setdefault(s, o.source)
    return found


def check_models(objects):
    faults = []
    program = definers(objects, lambda o: not is_model(o))
    for o in objects:
        if not is_model(o):
            continue
        for h in o.includes:
            if not under(h, MODELS):
                faults.append(f"{o.source} ({o.target}): a model includes the program's {h}")
        needed = sorted(s for s in o.undefined if s in program)
        for s, name in zip(needed, demangle(needed)):
            faults.append(f"{o.source} ({o.target}): a model uses the program's {name} from {program[s]}")
    return faults


def check_platform(objects):
    faults = []
    # A fuzz target under platform/ is a rig over it, and each target defines
    # the one entry point the replay driver calls.
    platform = definers(objects, lambda o: o.source.startswith(PLATFORM) and not o.source.endswith("_fuzz.cc"))
    for o in objects:
        if under(o.source, PLATFORM_USERS):
            continue
        for h in o.includes:
            if h.startswith(PLATFORM):
                faults.append(f"{o.source} ({o.target}): includes {h}, below the port and the console")
        needed = sorted(s for s in o.undefined if s in platform)
        for s, name in zip(needed, demangle(needed)):
            faults.append(f"{o.source} ({o.target}): uses {name} of {platform[s]}, below the port and the console")
    return faults


def check_backends(programs):
    faults = []
    for p in programs:
        backends = sorted({o.source for o in p.inputs if any(s.startswith(BACKEND_PREFIX) for s in o.defined)})
        if len(backends) > 1:
            faults.append(f"{p.name} links {len(backends)} ComPort back-ends: {', '.join(backends)}")
    return faults


def console_text(objects):
    """mangled -> demangled, for the console's printing and key read."""
    defined = sorted({s for o in objects if o.source == CONSOLE for s in o.defined})
    return {s: n for s, n in zip(defined, demangle(defined)) if n.split("(", 1)[0] in CONSOLE_TEXT}


def engine_targets(objects):
    """The engines' libraries: those named, each family's (vantrel_<name>
    beside its vantrel_<name>_family), the entries and the families' table,
    which are under the front ends too."""
    targets = set(ENGINE_TARGETS) | {"vantrel_families"}
    for o in objects:
        if o.target == FAMILY_CORE:
            targets.add(o.target)
        elif o.target.startswith("vantrel_") and o.target.endswith("_family"):
            targets |= {o.target, o.target.removesuffix("_family")}
    return targets


def check_engines(objects):
    faults = []
    text = console_text(objects)
    engines = engine_targets(objects)
    for o in objects:
        if o.target not in engines:
            continue
        if CONSOLE_HEADER in o.includes:
            faults.append(f"{o.source} ({o.target}): radio logic includes {CONSOLE_HEADER}, the screens' own")
        for s in sorted(o.undefined & text.keys()):
            faults.append(f"{o.source} ({o.target}): radio logic uses the console's {text[s]}; its front end does that")
    return faults


def key_readers(symbols):
    """mangled -> demangled, for the key readers among symbols."""
    maybe = sorted(s for s in symbols if "eadKey" in s)
    return {s: n for s, n in zip(maybe, demangle(maybe)) if n.split("(", 1)[0] in KEY_READERS}


def check_screenless(objects, programs):
    faults = []
    text = console_text(objects)
    for p in programs:
        if p.name not in SCREENLESS_PROGRAMS:
            continue
        for o in p.inputs:
            used = sorted(text[s] for s in o.undefined & text.keys())
            readers = sorted(key_readers(o.defined).values())
            if o.target in SCREEN_TARGETS or (o.target.startswith("vantrel_") and o.target.endswith(SCREEN_SUFFIX)):
                faults.append(f"{p.name} links the screen {o.source} ({o.target})")
            elif readers:
                faults.append(f"{p.name} links the key reader {', '.join(readers)} of {o.source} ({o.target})")
            elif used:
                faults.append(f"{p.name} links {o.source} ({o.target}), a screen: it uses {', '.join(used)}")
        for name in sorted(key_readers(p.linked).values()):
            faults.append(f"{p.name} holds the key reader {name}")
    return faults


def family_folders(objects):
    """The folders of the families' own entries: "pacific/", ..."""
    return sorted(
        {
            o.source.split("/", 1)[0] + "/"
            for o in objects
            if o.target.startswith("vantrel_") and o.target.endswith("_family") and o.target != FAMILY_CORE
            and "/" in o.source
        }
    )


def is_rig(obj):
    return under(obj.source, RIGS) or obj.source.endswith(("_test.cc", "_fuzz.cc"))


def check_families(objects):
    faults = []
    folders = family_folders(objects)
    names = {f.rstrip("/").lower(): f for f in folders}
    family = definers(objects, lambda o: under(o.source, folders))
    for o in objects:
        if under(o.source, folders) or is_rig(o) or o.source in FAMILY_REGISTERS:
            continue
        for h in o.includes:
            if under(h, folders):
                faults.append(
                    f"{o.source} ({o.target}): includes {h}, a family's own; ask its table entry (family/family.h)"
                )
        needed = sorted(s for s in o.undefined if s in family)
        for s, name in zip(needed, demangle(needed)):
            faults.append(
                f"{o.source} ({o.target}): uses {name} of {family[s]}, a family's own; ask its table entry"
            )
        for text in sorted(o.literals):
            if text.lower() in names:
                faults.append(f'{o.source} ({o.target}): names the family "{text}"; ask its table entry')
    return faults


def check(objects, programs):
    return (
        check_models(objects)
        + check_platform(objects)
        + check_backends(programs)
        + check_engines(objects)
        + check_screenless(objects, programs)
        + check_families(objects)
    )


# ---------------------------------------------------------------- the build


def nm(path, nm_tool):
    """(defined, undefined) symbols of an object file."""
    out = subprocess.run([nm_tool, "-P", path], capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        # "symbol type [value size]"
        parts = line.split()
        if len(parts) < 2:
            continue
        symbol, kind = parts[0], parts[1]
        if kind == "U":
            undefined.add(symbol)
        elif kind in "TDBRGS":  # weak and local definitions aside
            defined.add(symbol)
    return defined, undefined


LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
COMMENT = re.compile(r"//[^\n]*")


def literals(path):
    """The string literals of a source, its line comments aside."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return set()
    return set(LITERAL.findall(COMMENT.sub("", text)))


def dependencies(entry, source_root):
    """The source tree's headers one compilation includes, by the compiler."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    keep = []
    skip = False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a in ("-c", "-MD", "-MMD", "-Werror") or a.startswith("-fsanitize"):
            pass
        else:
            keep.append(a)
    out = subprocess.run(
        keep + ["-MM", "-MG"], cwd=entry["directory"], capture_output=True, text=True, check=True
    ).stdout
    names = out.replace("\\\n", " ").split(":", 1)[1].split()
    root = os.path.realpath(source_root) + os.sep
    headers = []
    for n in names[1:]:
        full = os.path.realpath(os.path.join(entry["directory"], n))
        if full.startswith(root):
            headers.append(full[len(root) :])
    return headers


def load_build(build_dir):
    build_dir = os.path.realpath(build_dir)
    cache = {}
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        for line in f:
            if "=" in line and ":" in line.split("=", 1)[0]:
                key, value = line.rstrip("\n").split("=", 1)
                cache[key.split(":")[0]] = value
    source_root = os.path.realpath(cache["CMAKE_HOME_DIRECTORY"])
    nm_tool = cache.get("CMAKE_NM") or "nm"

    reply = os.path.join(build_dir, ".cmake", "api", "v1", "reply")
    if not os.path.isdir(reply):
        # CMake answers the query the build's first configure wrote from the
        # next run on.
        subprocess.run([cache.get("CMAKE_COMMAND", "cmake"), build_dir], check=True, stdout=subprocess.DEVNULL)
    index = sorted(n for n in os.listdir(reply) if n.startswith("index-"))[-1]
    with open(os.path.join(reply, index)) as f:
        codemodel = next(o for o in json.load(f)["objects"] if o["kind"] == "codemodel")
    with open(os.path.join(reply, codemodel["jsonFile"])) as f:
        config = json.load(f)["configurations"][0]
    targets = {}
    for t in config["targets"]:
        with open(os.path.join(reply, t["jsonFile"])) as f:
            targets[t["name"]] = json.load(f)

    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        commands = json.load(f)
    objects = []
    for e in commands:
        args = shlex.split(e["command"]) if "command" in e else e["arguments"]
        out = os.path.realpath(os.path.join(e["directory"], args[args.index("-o") + 1]))
        # CMake puts a target's objects in CMakeFiles/<target>.dir/.
        target = out.split(os.sep + "CMakeFiles" + os.sep, 1)[1].split(os.sep, 1)[0].removesuffix(".dir")
        source = os.path.relpath(os.path.realpath(e["file"]), source_root)
        if not os.path.exists(out):
            raise SystemExit(f"check_layers: {out} is not built: build everything first")
        objects.append(Obj(source=source, target=target, path=out))

    def inspect(pair):
        o, e = pair
        o.includes = dependencies(e, source_root)
        o.defined, o.undefined = nm(o.path, nm_tool)
        o.literals = literals(os.path.join(source_root, o.source))

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        list(pool.map(inspect, zip(objects, commands)))

    # A program's inputs: its own objects and those of every library it links.
    by_target = {}
    for o in objects:
        by_target.setdefault(o.target, {})[os.path.basename(o.path)] = o
    artifact_target = {}
    for name, t in targets.items():
        for a in t.get("artifacts", []):
            artifact_target[os.path.realpath(os.path.join(build_dir, a["path"]))] = name

    programs = []
    for name, t in targets.items():
        if t["type"] != "EXECUTABLE":
            continue
        inputs = list(by_target.get(name, {}).values())
        for fragment in t.get("link", {}).get("commandFragments", []):
            if fragment.get("role") != "libraries":
                continue
            path = os.path.realpath(os.path.join(build_dir, fragment["fragment"]))
            lib = artifact_target.get(path)
            if lib is not None:
                inputs += by_target.get(lib, {}).values()
        linked = set()
        if name in SCREENLESS_PROGRAMS:
            for a in t.get("artifacts", []):
                path = os.path.join(build_dir, a["path"])
                if not os.path.exists(path):
                    raise SystemExit(f"check_layers: {path} is not built: build everything first")
                linked |= nm(path, nm_tool)[0]
        programs.append(Program(name=name, inputs=inputs, linked=linked))
    return objects, programs


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    objects, programs = load_build(argv[1])
    faults = check(objects, programs)
    for f in faults:
        print(f)
    models = sum(1 for o in objects if is_model(o))
    print(f"check_layers: {len(objects)} objects ({models} of the models), {len(programs)} programs, "
          f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
