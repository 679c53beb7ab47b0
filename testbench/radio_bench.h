// The fixture of every radio family's tests: a device model on COM1 of a
// virtual line, the program's port open on it at 9600 baud, and a scripted
// console, at virtual time 0. A family's fixtures add what its tests look
// at (the wire cut into its frames, a record as after a read).
#pragma once

#include <cstdint>
#include <utility>

#include "port/com_port.h"
#include "sim/world.h"
#include "testbench/virtual_console.h"
#include "testbench/virtual_line.h"

namespace sim {

template <typename Model, typename Options>
struct RadioBench {
  explicit RadioBench(Options options = {}) : radio(line.plug<Model>(0, std::move(options))) {
    comPort.open(0, 9600);
  }
  Nanos now() { return line.world().now(); }

  VirtualLine line;
  VirtualConsole console;
  Model& radio;
};

}  // namespace sim
