// Shared by the Pacific Crest tests: records built from the simulator's images
// and the PC's side of the wire as bursts with their virtual times.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pacific/pacific_radio.h"
#include "port/com_port.h"
#include "sim/pacific_model.h"
#include "testbench/bench_helpers.h"
#include "testbench/radio_bench.h"

namespace pacific_test {

inline PacificRadio radioWithImage(const char* name) {
  PacificRadio radio{};
  std::memcpy(radio.image, sim::pacificImageByName(name), PACIFIC_IMAGE_SIZE);
  for (int a = 0; a < 6; ++a) radio.image[a] = 0;
  return radio;
}

inline std::string hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", b);
    out += buf;
  }
  return out;
}

// Bytes that follow each other within 5 ms form one burst; a burst is shown
// as "<ms of its first byte's arrival> <hex>".
inline std::vector<std::string> bursts(const std::vector<sim::TraceEntry>& entries) {
  std::vector<std::string> out;
  for (const sim::Burst& b : sim::splitBursts(entries, 5 * sim::kMs))
    out.push_back(std::to_string(b.first / sim::kMs) + " " + hex(b.bytes));
  return out;
}

// The bursts' hex without their times.
inline std::vector<std::string> framesOnly(const std::vector<std::string>& timed) {
  std::vector<std::string> out;
  for (const std::string& b : timed) out.push_back(b.substr(b.find(' ') + 1));
  return out;
}

// A radio already in set-up mode (woken by the program's own break and
// probe) and a record holding its image, as after a good read.
using Bench = sim::RadioBench<sim::PacificModel, sim::PacificOptions>;

inline sim::PacificOptions withImage(const char* image, sim::PacificOptions options) {
  options.image = sim::pacificImageByName(image);
  return options;
}

struct InSetup : Bench {
  PacificRadio record{};
  int32_t start = 0;  // virtual ms when the fixture was ready

  explicit InSetup(const char* image, sim::PacificOptions options = {}) : Bench(withImage(image, options)) {
    softwareBreak();
    probeOk = probeRadio(record) == 0;
    // Let the second probe's answer arrive and go; the tests look at what
    // follows.
    line.advanceMs(100);
    while (comPort.getByte() != -1) {
    }
    std::memcpy(record.image, radio.memory(), PACIFIC_IMAGE_SIZE);
    for (int a = 0; a < 6; ++a) record.image[a] = 0;
    start = line.nowMs();
  }
  bool probeOk = false;

  // What the PC sent from start on, times relative to start.
  std::vector<std::string> sentSinceStart() const {
    std::vector<sim::TraceEntry> later;
    for (sim::TraceEntry e : line.sent()) {
      if (e.at <= static_cast<sim::Nanos>(start) * sim::kMs) continue;
      e.at -= static_cast<sim::Nanos>(start) * sim::kMs;
      later.push_back(e);
    }
    return bursts(later);
  }
};

}  // namespace pacific_test
