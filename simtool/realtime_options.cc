/*
 * Turns the simulator's command line into a SimOptions and prints the help that describes it.
 * parseOptions reads the arguments one by one into the caller's options, with the small parsers
 * above it checking single values, and then tests the combination as a whole. Errors travel as
 * strings: "" means success, and anything else is one line for the user, returned at the first
 * problem. Model names come from modelCatalogue(), which feeds the checks, the error texts and the
 * end of the help alike. Knob names and values are split here but judged by checkLayout at the
 * very end.
 */
#include "simtool/realtime_options.h"

#include <cctype>
#include <charconv>
#include <string_view>

#include "simtool/realtime_layout.h"

namespace sim::rt {

namespace {

// Tests a name against the catalogue's radio entries, so an entry that is not a radio is refused
// even though the catalogue lists it. allowNone lets "none" through for a receiver port that is to
// stay empty.
bool isModel(std::string_view name, bool allowNone) {
  if (allowNone && name == "none") return true;
  for (const ModelKnobs& model : modelCatalogue())
    if (model.radio && name == model.name) return true;
  return false;
}

// Joins the names isModel accepts, without "none", for the error messages; the --port message adds
// "none" itself.
std::string modelList() {
  std::string out;
  for (const ModelKnobs& model : modelCatalogue()) {
    if (!model.radio) continue;
    if (!out.empty()) out += ", ";
    out += model.name;
  }
  return out;
}

// Takes exactly one letter in either case and stores it in upper case, so "c" gives 'C'. On
// failure letter keeps its old value, which lets callers pass an option field directly.
bool portLetter(std::string_view text, char& letter) {
  if (text.size() != 1) return false;
  // toupper is undefined for negative values other than EOF, and a plain char may be negative,
  // hence the cast to unsigned char first.
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (c < 'A' || c > 'D') return false;
  letter = c;
  return true;
}

// A whole number of milliseconds, 0 or more; ms is left alone otherwise.
bool milliseconds(const std::string& text, int32_t& ms) {
  // from_chars skips no spaces and takes no plus sign. "12x" stops before the end, "" and numbers
  // beyond int32_t set ec, and "-5" parses but fails the sign test, so each of these is refused.
  // The options keep a negative number for "not given", which is why one must never get in from
  // here.
  int32_t n = -1;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, n);
  if (ec != std::errc() || ptr != end || n < 0) return false;
  ms = n;
  return true;
}

// Splits "C.name=5" into target "C", name "name" and value "5". Whether the target has such a
// knob, and whether the value suits it, is not checked here. The knob holds its own strings, as
// text views a buffer that the caller reuses.
std::string parseKnob(std::string_view text, KnobSetting& knob) {
  // The first '=' ends the name, so the value may hold further '=' signs or be empty. The dot is
  // then looked for in the name alone, and a value such as "1.5" is not mistaken for a target.
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0)
    return "--set wants [TARGET.]KNOB=VALUE, got '" + std::string(text) + "'";
  std::string_view name = text.substr(0, eq);
  knob.value = std::string(text.substr(eq + 1));
  const size_t dot = name.find('.');
  if (dot != std::string_view::npos) {
    std::string target(name.substr(0, dot));
    // A port letter is normalised to upper case, so "c.name" and "C.name" give the same target;
    // "rx" and "radio" must be written in lower case. Without a dot the target stays as
    // KnobSetting starts it.
    char letter = 0;
    if (portLetter(target, letter))
      target = std::string(1, letter);
    else if (target != "rx" && target != "radio")
      return "unknown knob target '" + std::string(name.substr(0, dot)) +
             "' (rx, radio or a port letter A-D)";
    knob.target = target;
    name = name.substr(dot + 1);
  }
  // Catches "C.=5", which passes the first test because the text before '=' is not empty until the
  // target is cut off.
  if (name.empty()) return "--set wants [TARGET.]KNOB=VALUE, got '" + std::string(text) + "'";
  knob.name = std::string(name);
  return "";
}

}  // namespace

// Fills options and returns "" or the reason for refusal. On an error options may already be
// partly filled, so the caller must not use it then. Checks that involve several options wait
// until after the loop, so the order of the options on the command line does not matter to them.
std::string parseOptions(int argc, const char* const* argv, SimOptions& options) {
  bool comGiven = false;
  bool portGiven[4] = {false, false, false, false};
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Everything behind "--" belongs to the command, even words that look like options. The break
    // still leads to the checks below.
    if (arg == "--") {
      for (++i; i < argc; ++i) options.command.emplace_back(argv[i]);
      if (options.command.empty()) return "nothing to run after '--'";
      break;
    }
    // Help returns at once and skips the combined checks, so "--help" works without a command or a
    // link. An error in an earlier argument is still reported first.
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      return "";
    }
    if (arg == "--legend") {
      options.legend = true;
      continue;
    }
    if (arg.substr(0, 2) != "--")
      return "unexpected argument '" + std::string(arg) + "' (a command goes after '--')";

    // "--name value" and "--name=value" alike.
    std::string_view name = arg;
    std::string value;
    bool inlineValue = false;
    // Cuts at the first '=', so "--port=C=none" gives the name "--port" and the value "C=none".
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = std::string(arg.substr(eq + 1));
      inlineValue = true;
    }
    static const std::string_view withValue[] = {
        "--direct", "--pc-port",      "--port",         "--set",       "--trace",    "--link",
        "--com",    "--hangup-after", "--replug-after", "--hangup-on", "--silent-on"};
    // The name is checked before a value is fetched, so a mistyped last option is reported as
    // unknown and not as lacking a value. An option added to the chain below must also be in this
    // table, or it never gets there.
    bool known = false;
    for (std::string_view option : withValue) known = known || option == name;
    if (!known) return "unknown option '" + std::string(name) + "' (see --help)";
    if (!inlineValue) {
      if (i + 1 >= argc) return std::string(name) + " needs a value";
      // The next argument is taken whatever it looks like, including one that starts with "--".
      value = argv[++i];
    }

    if (name == "--direct") {
      if (!isModel(value, false)) return "unknown model '" + value + "' for --direct (" + modelList() + ")";
      options.direct = value;
    } else if (name == "--pc-port") {
      if (!portLetter(value, options.pcPort))
        return "--pc-port wants a receiver port letter A-D, got '" + value + "'";
    } else if (name == "--port") {
      const size_t eq = value.find('=');
      char letter = 0;
      if (eq == std::string::npos || !portLetter(std::string_view(value).substr(0, eq), letter))
        return "--port wants LETTER=MODEL with a letter A-D, got '" + value + "'";
      const std::string model = value.substr(eq + 1);
      if (!isModel(model, true))
        return "unknown model '" + model + "' for --port (" + modelList() + ", none)";
      options.ports[portIndex(letter)] = model;
      // Remembers that the user chose this port's content, to tell it from a default when the PC's
      // port is cleared below.
      portGiven[portIndex(letter)] = true;
    } else if (name == "--set") {
      KnobSetting knob;
      if (std::string error = parseKnob(value, knob); !error.empty()) return error;
      options.knobs.push_back(knob);
    } else if (name == "--trace") {
      if (value.empty()) return "--trace needs a file name";
      options.tracePath = value;
    } else if (name == "--link") {
      // An empty linkPath means "no link given" in the checks after the loop, so an empty path
      // cannot be accepted as a value.
      if (value.empty()) return "--link needs a path";
      options.linkPath = value;
    } else if (name == "--com") {
      // The first --com drops the default COM1 and later ones add to the choice: "--com 2" leaves
      // COM1 out, while "--com 1 --com 2" names both.
      if (!comGiven) options.com1 = false;
      comGiven = true;
      if (value == "1") {
        options.com1 = true;
      } else if (value == "2") {
        options.com2 = true;
      } else if (value == "both" || value == "1,2" || value == "12") {
        options.com1 = options.com2 = true;
      } else {
        return "--com wants 1, 2 or both, got '" + value + "'";
      }
    } else if (name == "--hangup-after") {
      if (!milliseconds(value, options.hangupAfterMs))
        return "--hangup-after wants milliseconds (0 or more), got '" + value + "'";
    } else if (name == "--hangup-on" || name == "--silent-on") {
      LineTrigger& trigger = name == "--hangup-on" ? options.hangupOn : options.silentOn;
      if (std::string error = parseTrigger(value, trigger); !error.empty())
        return std::string(name) + " " + error;
    } else if (name == "--replug-after") {
      if (!milliseconds(value, options.replugAfterMs))
        return "--replug-after wants milliseconds (0 or more), got '" + value + "'";
    }
  }

  if (options.hangupAfterMs >= 0 && options.hangupOn.set())
    return "--hangup-after and --hangup-on both say when the line hangs up; give one";
  // A replug needs a hang-up to follow, by time or by event, and a link path under which the
  // program can find the line again.
  const bool hangsUp = options.hangupAfterMs >= 0 || options.hangupOn.set();
  if (options.replugAfterMs >= 0 && (!hangsUp || options.linkPath.empty()))
    return "--replug-after needs --hangup-after or --hangup-on, and --link (the line comes back under the "
           "link's name)";

  if (options.command.empty() && options.linkPath.empty() && !options.legend)
    return "nothing to do: give --link PATH or '-- COMMAND...' (see --help)";
  std::string& own = options.ports[portIndex(options.pcPort)];
  // The PC's port must end up as "none". With --direct there is no receiver, so the ports are left
  // as they are.
  if (options.direct.empty() && own != "none") {
    if (portGiven[portIndex(options.pcPort)])
      return std::string("receiver port ") + options.pcPort + " is the PC's own port; it cannot hold a radio";
    // A radio that sat there by default moves to the first free port, so the
    // layout keeps both radios whatever port the PC is on.
    for (std::string& port : options.ports)
      if (&port != &own && port == "none") {
        // With the default set-up from the help text, "--pc-port C" moves the radio from C to A,
        // the first port holding "none". If no port is free, the radio is dropped by the
        // assignment after the loop.
        port = own;
        break;
      }
    own = "none";
  }
  // Comes last so that the trial set-up sees the ports as they finally stand, after any move.
  return checkLayout(options);
}

}  // namespace sim::rt

namespace sim::rt {

std::string helpText() {
  std::string out = R"(usage: vantrel-sim [options] -- COMMAND [ARGS...]
       vantrel-sim [options] --link PATH

Plays a Zorvane GPS receiver with radios behind it (or one radio on its own)
on a pseudo-terminal, in real time at 9600 baud. With a command, runs it with
VANTREL_COM1 naming the line, keeps the terminal as its console and exits with
its status (128 + N when signal N ended it). With --link, publishes the line
as a symbolic link and plays until SIGINT, SIGTERM or SIGHUP.

The line:
  (default)             the receiver, the PC on port A, the spread-spectrum
                        radio on port C, the Pacific Crest radio on port D
  --pc-port LETTER      the receiver port the PC is cabled to (A-D); a radio
                        sitting there by default moves to the first free port
  --port LETTER=MODEL   what sits on a receiver port (MODEL or none)
  --direct MODEL        no receiver: MODEL cabled straight to the PC (for "/d")

Knobs:
  --set [TARGET.]KNOB=VALUE
                        TARGET: rx (the receiver), A-D (the device on that
                        receiver port) or radio (with --direct); left out, the
                        device cabled to the PC. Repeat for more knobs.

Running:
  --com 1|2|both        which of VANTREL_COM1 / VANTREL_COM2 name the line
                        (default 1)
  --link PATH           publish the line's device as a symbolic link PATH
  --trace FILE          write every byte on every line to FILE (see below)
  --hangup-after MS     the serial device disappears MS after the start: the
                        simulator closes its side of the line
  --hangup-on EVENT     the same at an event on the line (below), as soon as
                        the simulator read the byte that made it; the rest
                        of that read is lost with the line
  --replug-after MS     MS after the hang-up the device comes back: a new
                        pty under the same --link PATH (needs --link); the
                        devices play on meanwhile, unheard
  --silent-on EVENT     from the event on nothing reaches the program: the
                        devices still hear it, what they send is lost
  --legend              print what sits on which port and stop
  -h, --help            this text

Events, counted from the start in what the program sends (each fires once):
  pc-byte:N             its Nth byte
  pc-frame:CMD:N        its Nth request frame with command byte CMD (0-255,
                        also 0x..): address 1, CMD, the data, a good checksum
  sentence:TEXT:N       its Nth sentence ("$" to the line end) holding TEXT
  sigusr1               the simulator gets SIGUSR1 (a test saw what it
                        waited for on the console; never passed on)
  EVENT+MS              MS after the event, e.g. pc-frame:13:1+200

Stop signals sent to vantrel-sim by another process are passed on to the
command; those from the terminal reach it directly. Exit status 2 means a bad
option, 1 that the line could not be set up.

Trace: one line per transfer, "<ms since start> <from>><to> <hex bytes>":
  pc>sim   bytes the program wrote, at the moment they were read
  sim>pc   bytes handed to the program, at the moment they were written
  rx>C     the receiver to the device on its port C (C>rx back), at the
           moment each byte's last bit arrived
  hangup, lost N   the line hung up; N bytes found the program's side full
                   (or, while unplugged or silent, nobody)
  silent           the line went silent (--silent-on)
  replug           the line came back (--replug-after)
  line SETTINGS    how the program had set its side when it wrote, at the
                   first write and at every change: "9600 baud, 8N1, raw,
                   no flow control", or what differs; a wrong setting is
                   also said on standard error
Lines starting with "#" are comments.

Models and their knobs (0|1 knobs also take on/off, numbers also 0x..):
)";
  // The model section is built from the catalogue, so a new model or knob shows up without a
  // change to the text above.
  for (const ModelKnobs& model : modelCatalogue()) {
    out += "\n  " + std::string(model.name) + ": " + model.plays + "\n";
    for (const KnobHelp& knob : model.knobs) {
      std::string left = "    " + knob.name + "=" + knob.arg;
      // Knob help starts at column 34. A shorter left part is padded, leaving at least one space;
      // one of 34 characters or more would touch the help, so the help goes on the next line at
      // the same indent.
      if (left.size() < 34) {
        left.resize(34, ' ');
      } else {
        left += "\n" + std::string(34, ' ');
      }
      out += left + knob.help + (knob.alias.empty() ? "" : " (also " + knob.alias + ")") + "\n";
    }
  }
  return out;
}

}  // namespace sim::rt
