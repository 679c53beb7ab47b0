/*
 * Turns the command line into a filled CtlOptions, or answers it on the spot. parseCtlOptions
 * first serves the completion script's questions, then declares the options and commands to CLI11,
 * parses, and applies the rules that depend on which command was chosen. The family table behind
 * radioFamilies supplies the choices, help texts and setting names, so help, validation and
 * completion draw on the same data. CLI11 writes most values straight into the caller's options,
 * while the radio's family and port stay local words until the checks are past and are converted
 * last. A result of -1 means go on with the command; 0 or 2 is an exit status and the run is over.
 */
#include "ctl/options.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The text has to end with the newline after its last heading: footer() appends the families'
// setting lines directly to it, with no separator of its own.
constexpr const char* FOOTER =
    R"(Exit status: 0 done (set, apply, rover, undo: read back and verified;
scan: it ran), 1 a fault of vantrelctl itself, standard output or the trace
not written, 2 usage, profile or value error, a journal that cannot be
written, undo refused, a rover's base profile that sends nothing (nothing
written; auto: no radio or several found), 3 port cannot be opened (or lost
during a scan), 4 receiver does not answer, 5 radio does not answer or a
read did not complete, 6 read back differs, 7 programming pass failed part
way, 8 check found a mismatch (rover: the radio cannot hear the base,
nothing written); 128 + N ended by signal N before the first write. Every
end switches the receiver's daisy chain off again.

ports, check and history reach no radio: --port, --direct, --radio-port,
--radio and --trace are for the other commands.

Settings (set NAME=VALUE, and the keys of a profile's "settings"):
)";

// --radio's words: each family's name, and auto.
std::vector<std::string> familyChoices() {
  // A copy of the names with "auto" put last. The --radio check and the "families" completion both
  // use this list, so what is offered and what is accepted stay the same.
  std::vector<std::string> names = familyNames();
  names.emplace_back("auto");
  return names;
}

// The families whose links name their transmitting radio (check's --base),
// in words: "Pacific Crest".
std::string basedFamilies() {
  std::vector<std::string> words;
  for (const RadioFamily* family : radioFamilies())
    if (family->namesBase) words.emplace_back(family->words);
  return choiceList(words, " or ");
}

// rover's option in the help: each family's words that takes it, after its
// name ("spread: ...").
std::string roverHelp(const std::string& option) {
  // A family is left out when it has no roverHelp hook or when the hook gives an empty text for
  // this option, so the help names just the families that take it.
  std::vector<std::string> parts;
  for (const RadioFamily* family : radioFamilies())
    if (family->roverHelp != nullptr)
      if (const std::string help = family->roverHelp(option); !help.empty())
        parts.push_back(std::string(family->name) + ": " + help);
  return choiceList(parts, "; ");
}

// The help's end: the exit statuses, then each family's settings.
std::string footer() {
  std::string text = FOOTER;
  for (const RadioFamily* family : radioFamilies()) text += family->helpSettings;
  // One trailing newline is dropped, so the text ends with its last line.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The values a setting takes, as set takes them: its choices, or each whole
// number of its range; none where each radio tells its own.
std::vector<std::string> settingValues(const SettingInfo& setting) {
  // A setting with choicesFrom returns its choices even when that list is empty, and never falls
  // through to the number range below.
  if (!setting.choices.empty() || !setting.choicesFrom.empty()) return setting.choices;
  // Ranges are listed only up to 100 values: 0 to 99 has a difference of 99 and is written out in
  // full, 0 to 100 has a difference of 100 and gives nothing.
  std::vector<std::string> values;
  if (setting.kind == Kind::Whole && setting.high - setting.low < 100)
    for (long long v = setting.low; v <= setting.high; ++v) values.push_back(std::to_string(v));
  return values;
}

// Several families can share a setting name, role or value. The linear search keeps the order of
// first appearance, which sorting or a set would lose.
void addOnce(std::vector<std::string>& words, const std::string& word) {
  for (const std::string& w : words)
    if (w == word) return;
  words.push_back(word);
}

// What the completion script asks: "families"; "rover-roles"; "settings [FAMILY]", each
// name with its "="; "values NAME [FAMILY]". No family, or one not known:
// every family's, in the menus' order. False for no such question.
bool completions(const std::vector<std::string>& ask, std::vector<std::string>& words) {
  if (ask.empty()) return false;
  const std::string& what = ask[0];
  if (what == "families" && ask.size() == 1) {
    words = familyChoices();
    return true;
  }
  if (what == "rover-roles" && ask.size() == 1) {
    for (const RadioFamily* family : radioFamilies())
      if (family->roverRoles != nullptr)
        for (const std::string& role : family->roverRoles()) addOnce(words, role);
    return true;
  }
  // Where the optional family word stands: index 1 after "settings", index 2 after "values NAME".
  // So "settings" takes one or two words and "values" two or three; other counts are refused,
  // which also guarantees that ask[1] exists when the loop reads it for "values".
  const size_t familyAt = what == "settings" ? 1 : 2;
  if ((what != "settings" && what != "values") || ask.size() < familyAt || ask.size() > familyAt + 1)
    return false;
  const RadioFamily* only = ask.size() > familyAt ? findFamily(ask[familyAt]) : nullptr;
  for (const RadioFamily* family : radioFamilies()) {
    if (only != nullptr && family != only) continue;
    for (const SettingInfo& setting : familySettings(*family)) {
      if (what == "settings") {
        addOnce(words, setting.name + "=");
      } else if (setting.name == ask[1]) {
        for (const std::string& v : settingValues(setting)) addOnce(words, v);
      }
    }
  }
  // A setting name that no family has still counts as answered: the list is empty and the caller
  // prints nothing, with status 0.
  return true;
}

}  // namespace

// Returns -1 when options is ready for use, 0 when help, version or completion words were printed
// to out, and 2 after a message to err. CLI11 fills options while it parses, so after 0 or 2 it
// may be half filled and should not be used.
int parseCtlOptions(int argc, const char* const argv[], const char* version, CtlOptions& options,
                    std::ostream& out, std::ostream& err) {
  // The completion script's questions (not in the help: people do not ask
  // them), one word a line.
  if (argc >= 2 && std::string(argv[1]) == "--complete") {
    std::vector<std::string> words;
    if (!completions(std::vector<std::string>(argv + 2, argv + argc), words)) {
      err << "vantrelctl: --complete takes families, rover-roles, settings [FAMILY] or values NAME "
             "[FAMILY]\n";
      return 2;
    }
    for (const std::string& w : words) out << w << "\n";
    return 0;
  }

  CLI::App app{"Reads, saves, sets and applies the settings of a radio modem behind a Zorvane GPS receiver.",
               "vantrelctl"};
  app.footer(footer());
  app.set_version_flag("--version", std::string("vantrelctl ") + version);
  // Exactly one command per run. That is why several commands can share options.file and
  // options.json, and why the first parsed subcommand is the one to run.
  app.require_subcommand(1);
  // Only "-" and "--" start options, on Windows too: a path is never one.
  app.allow_windows_style_options(false);

  // Raw words of --radio-port and --radio. An empty one means the option was not given, which the
  // checks after parsing rely on.
  std::string radioPort;
  std::string family;
  app.add_option("--port", options.port, "COM1, COM2 (as vantrel names them) or a device")
      ->capture_default_str();
  app.add_flag("--direct", options.direct, "the radio is cabled straight to the PC; no receiver");
  // transform replaces what was typed with the list's own spelling: "b" becomes "B" and "AUTO"
  // becomes "auto". The exact comparisons and the radioPort[0] further down depend on this.
  app.add_option("--radio-port", radioPort,
                 "the receiver port the radio hangs on (A-D), or auto (a scan finds it)")
      ->transform(CLI::IsMember({"A", "B", "C", "D", "auto"}, CLI::ignore_case));
  app.add_option("--radio", family, "the radio's family, or auto (a scan finds it)")
      ->transform(CLI::IsMember(familyChoices(), CLI::ignore_case));
  app.add_option("--trace", options.tracePath, "every byte both ways with its time, to FILE");
  app.add_flag("--no-journal", options.noJournal,
               "set, apply, rover: change the radio without noting its old values in the journal (no undo)");
  // An empty name is refused here, so an empty options.journal later means that the option was not
  // given.
  app.add_option("--journal", options.journal,
                 "set, apply, rover, history, undo: the journal to read and write instead of your own, as "
                 "vantrel-web.service's /var/lib/vantrel-web/vantrel/journal.jsonl")
      ->type_name("FILE")
      ->check([](const std::string& v) { return v.empty() ? std::string("names no file") : std::string(); });

  CLI::App* ports = app.add_subcommand("ports", "list the serial ports and what COM1 and COM2 name");
  ports->add_flag("--json", options.json, "for programs");
  CLI::App* scan = app.add_subcommand("scan", "find which radio answers on which receiver port");
  scan->add_flag("--json", options.json, "for programs");
  CLI::App* show = app.add_subcommand("show", "read the radio and print every setting");
  show->add_flag("--json", options.json, "for programs");
  CLI::App* save = app.add_subcommand("save", "read the radio and write its settings as a profile");
  save->add_option("FILE", options.file, "the profile to write")->required();
  CLI::App* set = app.add_subcommand("set", "change settings, program, read back and verify");
  set->add_option("NAME=VALUE", options.assignments, "settings to change")->required();
  CLI::App* apply = app.add_subcommand("apply", "program a profile's settings, read back and verify");
  apply->add_option("FILE", options.file, "the profile to apply")->required();
  apply->add_flag("--dry-run", options.dryRun, "print what would change; send no write");
  CLI::App* rover = app.add_subcommand(
      "rover",
      "program the radio to hear the base a profile describes, read back, verify and check the pair");
  rover->add_option("BASE-PROFILE", options.file, "the base radio's profile (save wrote it)")->required();
  rover->add_option("--role", options.roverRole, roverHelp("--role"));
  rover->add_option("--group", options.roverGroup, roverHelp("--group"));
  rover->add_option("--unit", options.roverUnit, roverHelp("--unit"));
  CLI::App* check =
      app.add_subcommand("check", "whether the radios of profiles can form one link; opens no port");
  check->add_option("FILE", options.files, "the radios' profiles");
  check->add_option("--base", options.base,
                    "the profile of the transmitting radio (" + basedFamilies() + ")");
  check->add_flag("--json", options.json, "the findings for programs");
  CLI::App* history = app.add_subcommand("history", "list the changes in the journal");
  history->add_flag("--json", options.json, "for programs");
  CLI::App* undo = app.add_subcommand("undo", "put back what the radio held before its latest change");
  for (CLI::App* sub : {set, apply, rover, undo})
    sub->add_flag("--json", options.json, "the result for programs");
  // Lets the general options stand after the command word as well, as in "show --port COM1";
  // without it a subcommand would reject them.
  for (CLI::App* sub : {ports, scan, show, save, set, apply, rover, check, history, undo}) sub->fallthrough();

  // The rules below throw CLI11's own error types from inside the try, so their messages take the
  // same way out as a parse error, with status 2.
  try {
    app.parse(argc, argv);
    options.command = app.get_subcommands().front()->get_name();
    // scan looks for what it is not told.
    if (options.command == "scan") {
      // These defaults must be set before the required-option checks below, or a bare "scan" would
      // be refused. With --direct the port word stays empty, since giving both is an error.
      if (family.empty()) family = "auto";
      if (!options.direct && radioPort.empty()) radioPort = "auto";
    }
    // ports, check and history reach no radio.
    if (options.command != "ports" && options.command != "check" && options.command != "history") {
      if (family.empty()) throw CLI::RequiredError("--radio");
      if (!options.direct && radioPort.empty()) throw CLI::RequiredError("--radio-port (or --direct)");
      if (options.direct && !radioPort.empty())
        throw CLI::ValidationError("--radio-port", "has no meaning with --direct");
    }
    if (options.noJournal && !options.journal.empty())
      throw CLI::ValidationError("--journal", "has no meaning with --no-journal");
    // undo goes back to the radio its change was made on, where it was.
    if (options.command == "undo" && (family == "auto" || radioPort == "auto"))
      throw CLI::ValidationError("undo", "takes the radio and its port as the change named them, not auto");
  } catch (const CLI::CallForHelp&) {
    // CLI11's help and version signals derive from ParseError too, so their handlers have to come
    // before that one; otherwise --help would end as an error with status 2.
    out << app.help();
    return 0;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    std::string reason = e.what();
    // Without a command CLI11 tells only that one is missing: name the word
    // that was taken for none, and the commands.
    if (app.get_subcommands().empty()) {
      std::vector<std::string> commands;
      // The empty filter makes CLI11 return all declared commands, whereas the call without an
      // argument returns those that were parsed.
      for (const CLI::App* sub : app.get_subcommands({})) commands.push_back(sub->get_name());
      // Words CLI11 could not place. A first word "foo" is reported as no command, "--foo" as no
      // option. With none left over, only CLI11's exact missing-command text is replaced, so
      // another error, such as a bad --radio value, keeps its own message.
      const std::vector<std::string> left = app.remaining();
      const std::string list = choiceList(commands, " or ");
      if (!left.empty() && !left.front().starts_with("-"))
        reason = left.front() + " is no command of vantrelctl; the commands are " + list;
      else if (!left.empty())
        reason = left.front() + " is no option of vantrelctl, and a command is required: " + list;
      else if (reason == "A subcommand is required")
        reason = "a command is required: " + list;
    }
    err << "vantrelctl: " << printable(reason) << "\n(vantrelctl --help tells more)\n";
    return 2;
  }
  options.family = findFamily(family);
  // The first family stands in when the word names none, as with no --radio at all for ports,
  // check and history. With "auto" the autoFamily flag tells that the family was not chosen by the
  // user.
  if (options.family == nullptr) options.family = radioFamilies().front();
  options.autoFamily = family == "auto";
  options.autoPort = radioPort == "auto";
  // The port is a single letter, such as 'B', or 0 when none was given or a scan is to find it;
  // autoPort tells those two apart.
  options.radioPort = radioPort.empty() || options.autoPort ? 0 : radioPort[0];
  return -1;
}
