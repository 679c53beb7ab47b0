// Shared by the spread-spectrum tests: the simulated radio on COM1 of a
// virtual line, a scripted console, and the wire cut into frames.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "sim/spread_model.h"
#include "spread/spread_radio.h"
#include "testbench/bench_helpers.h"
#include "testbench/radio_bench.h"

namespace spread_test {

// One burst of back-to-back bytes; at = when its first byte went on the line.
struct Frame {
  sim::Nanos at;
  std::vector<uint8_t> bytes;
  bool operator==(const Frame&) const = default;
};

// Bytes that follow each other without a gap belong to one frame; from is
// when the first byte may start.
inline std::vector<Frame> frames(const std::vector<sim::TraceEntry>& trace, sim::Nanos from = 0) {
  std::vector<Frame> out;
  for (sim::Burst& b : sim::splitBursts(trace, sim::kByteTime, from + sim::kByteTime))
    out.push_back({b.first - sim::kByteTime, std::move(b.bytes)});
  return out;
}

// A request frame as the radio must see it: 01, command, data, checksum.
inline std::vector<uint8_t> req(int command, std::initializer_list<int> data = {}) {
  std::vector<uint8_t> bytes{1, static_cast<uint8_t>(command)};
  for (int d : data) bytes.push_back(static_cast<uint8_t>(d));
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  bytes.push_back(static_cast<uint8_t>(-sum));
  return bytes;
}

inline std::vector<std::vector<uint8_t>> bytesOf(const std::vector<Frame>& fs) {
  std::vector<std::vector<uint8_t>> out;
  for (const Frame& f : fs) out.push_back(f.bytes);
  return out;
}

// The six reads of the parameter read, in their order.
inline std::vector<std::vector<uint8_t>> sixReads() {
  return {req(28), req(30), req(14), req(18), req(20), req(24)};
}

struct Bench : sim::RadioBench<sim::SpreadRadioModel, sim::SpreadRadioOptions> {
  using RadioBench::RadioBench;
  std::vector<Frame> sent(sim::Nanos from = 0) const { return frames(line.sent(), from); }
  std::vector<Frame> received(sim::Nanos from = 0) const { return frames(line.received(), from); }
};

constexpr sim::Nanos ms(int64_t n) { return n * sim::kMs; }

// A simulated radio that needs no wake-up byte.
inline sim::SpreadRadioOptions awake(sim::SpreadRadioOptions o = {}) {
  o.startAwake = true;
  return o;
}

// How many times part occurs in text, overlapping ones included.
inline size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A radio read and copied, as CHANGE PARAMETERS finds it: the chosen values
// are the current ones, the console is empty and start is the time after the
// read.
struct Visit {
  explicit Visit(sim::SpreadRadioOptions options) : bench(std::move(options)) {
    readSpreadParameters(radio);
    copyCurrentToChosen(radio);
    bench.console.clear();
    start = bench.now();
  }
  std::vector<std::vector<uint8_t>> sentSinceStart() const { return bytesOf(bench.sent(start)); }
  Bench bench;
  SpreadRadio radio;
  sim::Nanos start = 0;
};

}  // namespace spread_test
