// The trial radio on the simulated line: answers command 4 with its level
// and takes command 7's; every other byte is passed over, so no other
// family's wake-up finds it.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/world.h"

namespace sim {

struct TrialOptions {
  uint8_t level = 3;
};

class TrialModel : public LineDevice {
 public:
  explicit TrialModel(TrialOptions options = {}) : level_(options.level) {}
  void deliver(uint8_t byte, Nanos at) override;
  Nanos nextWake() const override { return reply_.empty() ? kNever : replyAt_; }
  void wake(Nanos now) override;
  uint8_t level() const { return level_; }

 private:
  uint8_t level_;
  std::vector<uint8_t> frame_;
  std::vector<uint8_t> reply_;  // the answer due at replyAt_
  Nanos replyAt_ = kNever;
};

}  // namespace sim
