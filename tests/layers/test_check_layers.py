"""check_layers on crafted builds: each rule reports the fault it is there
for, and leaves alone what is allowed; nm's output is read as the checks
need it, from objects compiled here."""

import os
import shutil
import subprocess
import tempfile
import unittest

from check_layers import (
    Obj,
    Program,
    check,
    check_backends,
    check_engines,
    check_families,
    literals,
    check_models,
    check_platform,
    check_screenless,
    nm,
)

# Mangled names as the compiler writes them.
TRANSACT = "_Z13radioTransactssR10RadioFrame"
WAIT = "_ZN8platform16waitInputUntilMsEi"
MONOTONIC = "_ZN8platform11monotonicMsEv"
OPEN = "_ZN7ComPort4openEss"
CLOSE = "_ZN7ComPort5closeEv"
PRINT = "_Z5printPKcz"
PRINT_ERROR = "_Z10printErrorPKcz"
READ_KEY = "_Z7readKeyv"
END_REQUESTED = "_Z12endRequestedv"
FOLD_UPPER = "_Z9foldUppers"
PACIFIC_FAMILY = "_Z13pacificFamily"
BREAK_INTO = "_Z21breakIntoPacificRadioR12PacificRadioSt8functionIFv10VisitStageEEi"
RADIO_FAMILIES = "_Z13radioFamiliesv"
INIT = "_ZN8platform11consoleInitEv"
CONSOLE_READ_KEY = "_ZN8platform14consoleReadKeyEv"


def clean_tree():
    """A small tree laid out as the real one, with no fault."""
    return [
        Obj("radio/protocol.cc", "vantrel_radio", includes=["radio/protocol.h", "io/clock.h"], defined={TRANSACT}),
        Obj("platform/clock.cc", "vantrel_platform", includes=["platform/clock.h"], defined={WAIT, MONOTONIC}),
        Obj("io/clock.cc", "vantrel_io", includes=["io/clock.h", "platform/clock.h"], undefined={MONOTONIC}),
        Obj("port/com_port_lib.cc", "vantrel_port_lib", includes=["platform/serial_lib.h"], defined={OPEN, CLOSE}),
        Obj("port_bios/com_port_bios.cc", "vantrel_port_bios", includes=["platform/bios.h"], defined={OPEN}),
        Obj("testbench/com_port_sim.cc", "vantrel_testbench", includes=["port/com_port.h"], defined={OPEN}),
        Obj("testbench/virtual_line.cc", "vantrel_testbench", includes=["io/clock.h"], undefined={TRANSACT}),
        Obj("sim/pacific_model.cc", "vantrel_sim", includes=["sim/pacific_model.h"], undefined={"_Znwm"}),
        Obj("simtool/main.cc", "vantrel-sim", includes=["simtool/realtime_loop.h"]),
        Obj("sim/pacific_model_test.cc", "sim_tests", includes=["sim/pacific_model.h"]),
        Obj("shell/main.cc", "vantrel", includes=["platform/console.h"], undefined={OPEN}),
        Obj("port/com_port_lib_test.cc", "port_tests", includes=["platform/pty_test_support.h"]),
        Obj("tests/wine/platform_probe.cc", "platform_probe", includes=["platform/serial_device.h"], undefined={WAIT}),
        Obj("io/console.cc", "vantrel_console", defined={PRINT, PRINT_ERROR, READ_KEY}),
        Obj("io/end_request.cc", "vantrel_io", defined={END_REQUESTED, FOLD_UPPER}),
        # The engines may ask for the end request and fold letters.
        Obj("receiver/daisy_chain.cc", "vantrel_receiver", undefined={END_REQUESTED, FOLD_UPPER}),
        Obj("pacific/pacific_radio.cc", "vantrel_pacific", defined={BREAK_INTO}, undefined={TRANSACT, END_REQUESTED}),
        Obj("receiver/port_question.cc", "vantrel_receiver_menus", undefined={PRINT, READ_KEY}),
        Obj("pacific/menus.cc", "vantrel_pacific_menus", undefined={PRINT, READ_KEY}),
        Obj("shell/flow.cc", "vantrel_flow", undefined={PRINT, PRINT_ERROR, READ_KEY}),
        Obj("ctl/ctl.cc", "vantrel_ctl", undefined={END_REQUESTED}),
        # Each family's entry in its folder; the array names each; the front
        # ends ask the table.
        Obj("pacific/family.cc", "vantrel_pacific_family", includes=["family/family.h"], defined={PACIFIC_FAMILY}),
        Obj("family/family.cc", "vantrel_family", includes=["family/family.h"]),
        Obj(
            "family/families.cc",
            "vantrel_families",
            includes=["pacific/family.h"],
            defined={RADIO_FAMILIES},
            undefined={PACIFIC_FAMILY},
            literals={"pacific"},
        ),
        Obj("family/menus.cc", "vantrel_family_menus", includes=["pacific/menus.h"], undefined={PRINT},
            literals={"pacific"}),
        Obj("ctl/scan.cc", "vantrel_ctl", includes=["family/family.h"], undefined={RADIO_FAMILIES},
            literals={"trying a ", " radio"}),
        Obj("ctl/scan_test.cc", "ctl_tests", includes=["pacific/family.h"], literals={"pacific"}),
    ]


def find(objects, source):
    return next(o for o in objects if o.source == source)


class Models(unittest.TestCase):
    def test_the_clean_tree_passes(self):
        self.assertEqual(check_models(clean_tree()), [])

    def test_a_model_including_a_program_header(self):
        objects = clean_tree()
        find(objects, "sim/pacific_model.cc").includes.append("pacific/pacific_radio.h")
        self.assertEqual(
            check_models(objects),
            ["sim/pacific_model.cc (vantrel_sim): a model includes the program's pacific/pacific_radio.h"],
        )

    def test_a_hand_written_declaration_is_caught_by_its_symbol(self):
        objects = clean_tree()
        find(objects, "sim/pacific_model.cc").undefined.add(TRANSACT)
        faults = check_models(objects)
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("sim/pacific_model.cc (vantrel_sim): a model uses the program's radioTransact(", faults[0])
        self.assertIn("from radio/protocol.cc", faults[0])

    def test_vantrel_sim_is_a_model_too(self):
        objects = clean_tree()
        find(objects, "simtool/main.cc").includes.append("io/console.h")
        self.assertEqual(check_models(objects), ["simtool/main.cc (vantrel-sim): a model includes the program's io/console.h"])

    def test_a_model_may_not_lean_on_the_bench(self):
        objects = clean_tree()
        find(objects, "sim/pacific_model.cc").includes.append("testbench/virtual_line.h")
        self.assertEqual(check_models(objects),
                         ["sim/pacific_model.cc (vantrel_sim): a model includes the program's testbench/virtual_line.h"])

    def test_the_bench_may_use_the_program(self):
        objects = clean_tree()
        find(objects, "testbench/virtual_line.cc").includes.append("radio/protocol.h")
        self.assertEqual(check_models(objects), [])

    def test_nor_do_the_models_tests(self):
        objects = clean_tree()
        find(objects, "sim/pacific_model_test.cc").undefined.add(TRANSACT)
        self.assertEqual(len(check_models(objects)), 1)


class Platform(unittest.TestCase):
    def test_the_clean_tree_passes(self):
        self.assertEqual(check_platform(clean_tree()), [])

    def test_an_include_from_above_the_port(self):
        objects = clean_tree()
        find(objects, "radio/protocol.cc").includes.append("platform/clock.h")
        self.assertEqual(
            check_platform(objects),
            ["radio/protocol.cc (vantrel_radio): includes platform/clock.h, below the port and the console"],
        )

    def test_a_hand_written_declaration_is_caught_by_its_symbol(self):
        for source in ("radio/protocol.cc", "sim/pacific_model.cc", "port/com_port.cc", "shell/flow.cc"):
            objects = clean_tree() + [Obj("port/com_port.cc", "vantrel_port"), Obj("shell/flow.cc", "vantrel_flow")]
            find(objects, source).undefined.add(WAIT)
            faults = check_platform(objects)
            self.assertEqual(len(faults), 1, (source, faults))
            self.assertTrue(faults[0].startswith(source + " ("), faults)
            self.assertIn("platform::waitInputUntilMs(int) of platform/clock.cc", faults[0])

    def test_who_may(self):
        objects = clean_tree()
        for source in ("io/clock.cc", "port/com_port_lib.cc", "port_bios/com_port_bios.cc", "shell/main.cc",
                       "port/com_port_lib_test.cc", "tests/wine/platform_probe.cc"):
            find(objects, source).undefined.add(WAIT)
            find(objects, source).includes.append("platform/clock.h")
        self.assertEqual(check_platform(objects), [])


class Backends(unittest.TestCase):
    def programs(self, *backends):
        objects = clean_tree()
        inputs = [find(objects, "shell/main.cc"), find(objects, "radio/protocol.cc")]
        return [Program("vantrel", inputs + [find(objects, b) for b in backends])]

    def test_one_back_end_passes(self):
        for b in ("port/com_port_lib.cc", "port_bios/com_port_bios.cc", "testbench/com_port_sim.cc"):
            self.assertEqual(check_backends(self.programs(b)), [], b)

    def test_two_back_ends_in_one_program(self):
        self.assertEqual(
            check_backends(self.programs("port/com_port_lib.cc", "testbench/com_port_sim.cc")),
            ["vantrel links 2 ComPort back-ends: port/com_port_lib.cc, testbench/com_port_sim.cc"],
        )

    def test_a_back_end_written_into_another_file_counts(self):
        programs = self.programs("port_bios/com_port_bios.cc")
        programs[0].inputs.append(Obj("receiver/daisy_chain.cc", "vantrel_receiver", defined={CLOSE}))
        self.assertEqual(
            check_backends(programs),
            ["vantrel links 2 ComPort back-ends: port_bios/com_port_bios.cc, receiver/daisy_chain.cc"],
        )

    def test_every_rule_runs(self):
        objects = clean_tree()
        find(objects, "sim/pacific_model.cc").includes.append("radio/protocol.h")
        find(objects, "radio/protocol.cc").includes.append("platform/clock.h")
        find(objects, "pacific/pacific_radio.cc").undefined.add(READ_KEY)
        programs = [Program("vantrelb", [find(objects, "port_bios/com_port_bios.cc"),
                                         find(objects, "port/com_port_lib.cc")]),
                    Program("vantrelctl", [find(objects, "pacific/menus.cc")])]
        self.assertEqual(len(check(objects, programs)), 5)


class Engines(unittest.TestCase):
    def test_the_clean_tree_passes(self):
        self.assertEqual(check_engines(clean_tree()), [])

    def test_radio_logic_that_prints_or_reads_a_key(self):
        cases = [
            ("pacific/pacific_radio.cc", PRINT, "print(char const*, ...)"),
            ("pacific/pacific_radio.cc", PRINT_ERROR, "printError(char const*, ...)"),
            ("receiver/daisy_chain.cc", READ_KEY, "readKey()"),
            ("radio/protocol.cc", PRINT, "print(char const*, ...)"),
        ]
        for source, symbol, name in cases:
            objects = clean_tree()
            o = find(objects, source)
            o.undefined.add(symbol)
            self.assertEqual(
                check_engines(objects),
                [f"{source} ({o.target}): radio logic uses the console's {name}; its front end does that"],
                (source, name),
            )

    def test_a_screen_may(self):
        objects = clean_tree()
        find(objects, "pacific/menus.cc").undefined.add(PRINT_ERROR)
        self.assertEqual(check_engines(objects), [])

    def test_radio_logic_that_includes_the_screens_header(self):
        # Even "for the end request only": io/end_request.h is the engines'.
        objects = clean_tree()
        find(objects, "receiver/daisy_chain.cc").includes.append("io/console.h")
        self.assertEqual(
            check_engines(objects),
            ["receiver/daisy_chain.cc (vantrel_receiver): radio logic includes io/console.h, the screens' own"],
        )

    def test_a_family_entry_and_the_table_are_under_the_front_ends_too(self):
        objects = clean_tree()
        find(objects, "pacific/family.cc").undefined.add(PRINT)
        find(objects, "family/families.cc").undefined.add(READ_KEY)
        self.assertEqual(len(check_engines(objects)), 2)


class Screenless(unittest.TestCase):
    def programs(self, *sources):
        objects = clean_tree()
        inputs = ["ctl/ctl.cc", "receiver/daisy_chain.cc", "pacific/pacific_radio.cc", "io/end_request.cc"]
        return objects, [Program("vantrelctl", [find(objects, s) for s in inputs + list(sources)])]

    def test_engines_and_the_end_request_pass(self):
        self.assertEqual(check_screenless(*self.programs()), [])

    def test_a_menus_library_linked(self):
        for source, target in (("pacific/menus.cc", "vantrel_pacific_menus"),
                               ("receiver/port_question.cc", "vantrel_receiver_menus"),
                               ("shell/flow.cc", "vantrel_flow"),
                               ("family/menus.cc", "vantrel_family_menus")):
            self.assertEqual(
                check_screenless(*self.programs(source)), [f"vantrelctl links the screen {source} ({target})"], source
            )

    def test_a_new_familys_menus_are_a_screen_by_their_name(self):
        objects = clean_tree()
        menus = Obj("trial/menus.cc", "vantrel_trial_menus")
        programs = [Program("vantrelctl", [find(objects, "ctl/ctl.cc"), menus])]
        self.assertEqual(check_screenless(objects + [menus], programs),
                         ["vantrelctl links the screen trial/menus.cc (vantrel_trial_menus)"])

    def test_a_screen_in_another_library_counts(self):
        objects, programs = self.programs()
        find(objects, "ctl/ctl.cc").undefined.add(READ_KEY)
        self.assertEqual(
            check_screenless(objects, programs), ["vantrelctl links ctl/ctl.cc (vantrel_ctl), a screen: it uses readKey()"]
        )

    def test_the_console_library_is_a_screen(self):
        # vantrelctl links no key reader, even one it would not call.
        objects = clean_tree()
        console = Obj("io/console.cc", "vantrel_console", defined={PRINT, READ_KEY})
        programs = [Program("vantrelctl", [find(objects, "ctl/ctl.cc"), console])]
        self.assertEqual(check_screenless(objects, programs),
                         ["vantrelctl links the screen io/console.cc (vantrel_console)"])

    def test_a_key_reader_in_a_library_it_links(self):
        # The platform's key reader back beside the signals and the terminal's
        # restore, which vantrelctl needs.
        objects = clean_tree()
        console = Obj("platform/console_posix.cc", "vantrel_platform", defined={INIT, CONSOLE_READ_KEY})
        programs = [Program("vantrelctl", [find(objects, "ctl/ctl.cc"), console]),
                    Program("vantrel-web", [console])]
        self.assertEqual(
            check_screenless(objects, programs),
            ["vantrelctl links the key reader platform::consoleReadKey() of platform/console_posix.cc "
             "(vantrel_platform)",
             "vantrel-web links the key reader platform::consoleReadKey() of platform/console_posix.cc "
             "(vantrel_platform)"],
        )

    def test_the_key_reader_library_of_its_own_passes_unlinked(self):
        objects = clean_tree()
        console = Obj("platform/console_posix.cc", "vantrel_platform", defined={INIT})
        keys = Obj("platform/console_keys_posix.cc", "vantrel_console_keys", defined={CONSOLE_READ_KEY})
        programs = [Program("vantrelctl", [find(objects, "ctl/ctl.cc"), console], linked={INIT}),
                    Program("vantrel", [console, keys], linked={INIT, CONSOLE_READ_KEY})]
        self.assertEqual(check_screenless(objects + [keys], programs), [])

    def test_a_key_reader_in_the_built_program(self):
        # However it came in (an object the build does not list, a hand-made
        # link line), the program itself holds none.
        objects = clean_tree()
        for symbol, name in ((CONSOLE_READ_KEY, "platform::consoleReadKey()"), (READ_KEY, "readKey()")):
            programs = [Program("vantrelctl", [find(objects, "ctl/ctl.cc")], linked={INIT, symbol})]
            self.assertEqual(check_screenless(objects, programs), [f"vantrelctl holds the key reader {name}"])

    def test_the_interactive_programs_may(self):
        objects = clean_tree()
        programs = [Program("vantrel", [find(objects, "pacific/menus.cc"), find(objects, "shell/flow.cc")])]
        self.assertEqual(check_screenless(objects, programs), [])


class Families(unittest.TestCase):
    def test_the_clean_tree_passes(self):
        self.assertEqual(check_families(clean_tree()), [])

    def test_a_branch_on_the_family(self):
        # radioFamily(f) as it was: f == Family::Pacific ? pacificFamily : ...
        objects = clean_tree()
        find(objects, "ctl/scan.cc").undefined.add(PACIFIC_FAMILY)
        self.assertEqual(
            check_families(objects),
            ["ctl/scan.cc (vantrel_ctl): uses pacificFamily of pacific/family.cc, a family's own; ask its table entry"],
        )

    def test_a_call_into_a_family_and_its_header(self):
        objects = clean_tree()
        scan = find(objects, "ctl/scan.cc")
        scan.includes.append("pacific/pacific_radio.h")
        scan.undefined.add(BREAK_INTO)
        faults = check_families(objects)
        self.assertEqual(len(faults), 2)
        self.assertIn("includes pacific/pacific_radio.h, a family's own", faults[0])
        self.assertIn("uses breakIntoPacificRadio", faults[1])

    def test_a_family_named_by_its_name(self):
        # family == "spread" ? ... : ..., in the menus' flow.
        objects = clean_tree()
        objects.append(Obj("spread/family.cc", "vantrel_spread_family"))
        find(objects, "shell/flow.cc").literals.update({"Spread", "(Q) to quit\n"})
        self.assertEqual(
            check_families(objects),
            ['shell/flow.cc (vantrel_flow): names the family "Spread"; ask its table entry'],
        )

    def test_the_array_the_family_and_the_tests_may(self):
        objects = clean_tree()
        find(objects, "pacific/family.cc").literals.add("pacific")
        self.assertEqual(check_families(objects), [])

    def test_every_rule_runs_it(self):
        objects = clean_tree()
        find(objects, "ctl/ctl.cc").literals.add("pacific")
        self.assertEqual(len(check(objects, [])), 1)

    def test_literals_are_read_without_the_comments(self):
        with tempfile.TemporaryDirectory() as d:
            source = os.path.join(d, "a.cc")
            with open(source, "w") as f:
                f.write('// "pacific" in a comment\nconst char* a = "spread"; const char* b = "say \\"hi\\"";\n')
            self.assertEqual(literals(source), {"spread", 'say \\"hi\\"'})


@unittest.skipUnless(shutil.which("c++") and shutil.which("nm"), "needs a compiler and nm")
class ReadingObjects(unittest.TestCase):
    def test_strong_definitions_and_needs(self):
        with tempfile.TemporaryDirectory() as d:
            source = os.path.join(d, "a.cc")
            with open(source, "w") as f:
                f.write(
                    "int needed(int);\n"
                    "inline int shared(int x) { return x + 1; }\n"
                    "static int local(int x) { return needed(x); }\n"
                    "int given(int x) { return local(x) + shared(x); }\n"
                    "int table[4];\n"
                )
            obj = os.path.join(d, "a.o")
            subprocess.run(["c++", "-O0", "-c", source, "-o", obj], check=True)
            defined, undefined = nm(obj, "nm")
            self.assertEqual(undefined, {"_Z6neededi"})
            self.assertEqual(defined, {"_Z5giveni", "table"}, "weak and local definitions aside")


if __name__ == "__main__":
    unittest.main()
