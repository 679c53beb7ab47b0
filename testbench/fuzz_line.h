// Helpers shared by the libFuzzer targets: a line that plays back whatever
// the fuzzer's input says, whenever it says, and a check that aborts (so the
// fuzzer keeps the input) with the condition that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "testbench/virtual_line.h"

#define FUZZ_CHECK(condition)                                 \
  do {                                                        \
    if (!(condition)) {                                       \
      std::fprintf(stderr, "check failed: %s\n", #condition); \
      std::abort();                                           \
    }                                                         \
  } while (false)

namespace sim {

// Bytes at times, all queued when the line is plugged in: each chunk is a gap
// (under 200: that many ms; else (gap - 200) * 50 ms), a count (taken modulo
// maxCount + 1) and that many bytes. What the program sends is ignored.
class FuzzLine : public LineDevice {
 public:
  FuzzLine(const uint8_t* data, size_t size, size_t maxCount)
      : data_(data), size_(size), maxCount_(maxCount) {}
  void attach(World& world, Wire& out) override {
    LineDevice::attach(world, out);
    Nanos at = 0;
    size_t i = 0;
    while (i + 2 <= size_) {
      const uint8_t gap = data_[i++];
      at += (gap < 200 ? gap : (gap - 200) * 50) * kMs;
      size_t count = data_[i++] % (maxCount_ + 1);
      while (count-- > 0 && i < size_) out.sendAt(data_[i++], at);
    }
  }
  void deliver(uint8_t, Nanos) override {}

 private:
  const uint8_t* data_;
  size_t size_;
  size_t maxCount_;
};

}  // namespace sim
