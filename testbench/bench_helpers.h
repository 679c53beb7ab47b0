// Pieces the in-process tests share: a device that plays fixed bytes at fixed
// times, and a trace of the line cut into bursts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/world.h"
#include "testbench/virtual_line.h"

namespace sim {

// Sends fixed bytes at fixed times (ms of virtual time), whatever it hears.
class ScriptedDevice : public LineDevice {
 public:
  using Chunks = std::vector<std::pair<int32_t, std::vector<uint8_t>>>;
  explicit ScriptedDevice(Chunks chunks) : chunks_(std::move(chunks)) {}
  // Text, each character one byte.
  explicit ScriptedDevice(const std::vector<std::pair<int32_t, std::string>>& text) {
    for (const auto& [ms, s] : text) chunks_.emplace_back(ms, std::vector<uint8_t>(s.begin(), s.end()));
  }
  void attach(World& world, Wire& out) override {
    LineDevice::attach(world, out);
    for (const auto& [ms, bytes] : chunks_)
      for (uint8_t b : bytes) out.sendAt(b, ms * kMs);
  }
  void deliver(uint8_t, Nanos) override {}

 private:
  Chunks chunks_;
};

// Bytes that arrive back to back: first = when the first of them arrived.
struct Burst {
  Nanos first;
  std::vector<uint8_t> bytes;
};

// Cuts the trace where more than gap passes between two arrivals; entries
// arriving before from are left out.
inline std::vector<Burst> splitBursts(const std::vector<TraceEntry>& trace, Nanos gap, Nanos from = 0) {
  std::vector<Burst> out;
  Nanos last = 0;
  for (const TraceEntry& e : trace) {
    if (e.at < from) continue;
    if (out.empty() || e.at - last > gap) out.push_back({e.at, {}});
    out.back().bytes.push_back(e.byte);
    last = e.at;
  }
  return out;
}

}  // namespace sim
