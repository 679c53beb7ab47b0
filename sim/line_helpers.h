// Small pieces the device models share. Like the models, they use none of the
// program's code. Header only: each piece is a few lines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "sim/world.h"

namespace sim {

// The byte that makes bytes add up to 0 modulo 256, the radios' frame
// checksum; over a whole frame, checksum included, it is 0 when that is right.
inline uint8_t negatedSum(std::span<const uint8_t> bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint8_t>(0u - sum);
}

// Whether a command is on one of a model's lists (commands it ignores,
// refuses, answers with a bad checksum).
inline bool listed(const std::vector<int>& list, uint8_t command) {
  return std::find(list.begin(), list.end(), command) != list.end();
}

// Line noise: pseudo-random bytes 0x80-0xFF (so never an address byte or a
// NUL), the same run every time for a seed, so tests can rely on it.
class NoiseSource {
 public:
  explicit NoiseSource(uint32_t seed) : state_(seed) {}
  uint8_t next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<uint8_t>(0x80 | (state_ >> 16));
  }

 private:
  uint32_t state_;
};

// Replies wait here for their time rather than on the wire, so that bytes sent
// meanwhile (echoed, passed on) are not held up behind them.
class ReplyQueue {
 public:
  // Replies are due in the order they were asked for, however short their delay.
  void add(Nanos start, std::vector<uint8_t> bytes) {
    const Nanos due = pending_.empty() ? start : std::max(start, pending_.back().due);
    pending_.push_back({due, std::move(bytes)});
  }
  Nanos nextDue() const { return pending_.empty() ? kNever : pending_.front().due; }
  // Hands send() every byte of the replies due by now, in order.
  template <typename Send>
  void sendDue(Nanos now, Send send) {
    while (!pending_.empty() && pending_.front().due <= now) {
      for (uint8_t b : pending_.front().bytes) send(b);
      pending_.pop_front();
    }
  }
  void clear() { pending_.clear(); }

 private:
  struct Pending {
    Nanos due;
    std::vector<uint8_t> bytes;
  };
  std::deque<Pending> pending_;
};

}  // namespace sim
