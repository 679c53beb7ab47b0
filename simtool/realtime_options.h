// vantrel-sim's command line: what sits on the line, the device knobs, the
// trace file, where the pseudo-terminal is published and what to run on it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "simtool/realtime_triggers.h"

namespace sim::rt {

// "--set [TARGET.]KNOB=VALUE" as given; checked against the models' knobs.
struct KnobSetting {
  std::string target;  // "rx", "radio" or a receiver port letter "A"-"D"
  std::string name;
  std::string value;
};

struct SimOptions {
  bool help = false;
  bool legend = false;  // print what sits where and stop
  // A radio straight on the line ("/d" set-up); empty for the receiver layout.
  std::string direct;
  // Receiver layout: the receiver port the PC is cabled to, and the device on
  // each port ("none" for an empty one). The PC's own port holds nothing.
  char pcPort = 'A';
  std::array<std::string, 4> ports = {"none", "none", "spread", "pacific"};
  std::vector<KnobSetting> knobs;
  std::string tracePath;
  std::string linkPath;
  bool com1 = true;  // which of VANTREL_COM1 / VANTREL_COM2 name the line
  bool com2 = false;
  int32_t hangupAfterMs = -1;  // close the line's master side after this long
  LineTrigger hangupOn;        // or at this event on the line
  int32_t replugAfterMs = -1;  // then bring it back under the --link path after this long
  LineTrigger silentOn;        // from this event on nothing reaches the PC
  std::vector<std::string> command;
};

// Where a receiver port letter 'A'-'D' sits in SimOptions::ports.
inline size_t portIndex(char letter) { return static_cast<size_t>(letter - 'A'); }

// Parses argv (argv[0] is skipped). Returns an empty string on success, else
// a one-line reason without the program name.
std::string parseOptions(int argc, const char* const* argv, SimOptions& options);

// The whole --help text, the models and their knobs included.
std::string helpText();

}  // namespace sim::rt
