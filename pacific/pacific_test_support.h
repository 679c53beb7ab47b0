// Shared by the Pacific Crest tests: records built from the simulator's images
// and the PC's side of the wire as bursts with their virtual times.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pacific/pacific_radio.h"
#include "sim/pacific_model.h"
#include "sim/virtual_line.h"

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

// Bytes that follow each other within gapMs form one burst; a burst is shown
// as "<ms of its first byte's arrival> <hex>".
inline std::vector<std::string> bursts(const std::vector<sim::TraceEntry>& entries, double gapMs = 5.0) {
  std::vector<std::string> out;
  std::vector<uint8_t> bytes;
  sim::Nanos first = 0;
  sim::Nanos last = 0;
  auto flush = [&] {
    if (bytes.empty()) return;
    out.push_back(std::to_string(first / sim::kMs) + " " + hex(bytes));
    bytes.clear();
  };
  for (const sim::TraceEntry& e : entries) {
    if (!bytes.empty() && static_cast<double>(e.at - last) > gapMs * sim::kMs) flush();
    if (bytes.empty()) first = e.at;
    bytes.push_back(e.byte);
    last = e.at;
  }
  flush();
  return out;
}

}  // namespace pacific_test
