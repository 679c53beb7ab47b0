// What vantrel-sim puts on the line: the device models it knows, their knobs,
// and the set-up built from the command line (the receiver with radios on its
// ports, or one radio straight on the line).
#pragma once

#include <string>
#include <vector>

#include "sim/world.h"
#include "simtool/realtime_options.h"

namespace sim::rt {

struct KnobHelp {
  std::string name;
  std::string arg;  // the form of the value, e.g. "0|1", "MS", "0-255"
  std::string help;
  std::string alias = {};  // an older name that still works
};

struct ModelKnobs {
  const char* name;   // as --direct / --port take it; "receiver" for the receiver
  const char* plays;  // one line for --help and the legend
  bool radio;         // can sit on a receiver port or straight on the line
  std::vector<KnobHelp> knobs;
};

// The receiver first, then every radio (and the loopback plug).
const std::vector<ModelKnobs>& modelCatalogue();

struct Layout {
  Device* onLine = nullptr;  // the device cabled to the PC
  // Names for the world's wires behind the receiver, by Wire::id(), e.g.
  // "rx>C" and "C>rx". The PC's own two wires are not listed.
  std::vector<std::string> wireNames;
};

// Builds the devices on world and cables the one on the line to toDevice
// (bytes from the PC) and toPc (bytes to the PC). Both wires must be the first
// two of the world. Returns "" or a one-line reason (a knob that does not
// exist for its target or a value it does not take).
std::string buildLayout(World& world, const SimOptions& options, Wire& toDevice, Wire& toPc, Layout& layout);

// buildLayout on a scratch world: "" when the options make a set-up.
std::string checkLayout(const SimOptions& options);

// A short legend of what sits where, e.g. for the demo.
std::string legend(const SimOptions& options);

}  // namespace sim::rt
