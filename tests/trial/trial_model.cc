/*
 * Gathers delivered bytes into a frame, drops it once its address, command or checksum is wrong,
 * and otherwise queues one answer, due 2 ms after the frame's last byte, for wake to send.
 */
#include "tests/trial/trial_model.h"

namespace sim {

namespace {

constexpr uint8_t ASK = 4;
constexpr uint8_t SET = 7;
constexpr Nanos ANSWER_DELAY = 2 * kMs;

uint8_t checksum(const std::vector<uint8_t>& bytes, size_t count) {
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  // The negated sum makes a whole frame add up to 0 modulo 256: an ask is 1, 4, 251.
  return static_cast<uint8_t>(-sum);
}

}  // namespace

void TrialModel::deliver(uint8_t byte, Nanos at) {
  frame_.push_back(byte);
  // The hunt: address 1, a command of its own, its data, the checksum.
  if (frame_[0] != 1) {
    frame_.clear();
    return;
  }
  if (frame_.size() < 2) return;
  if (frame_[1] != ASK && frame_[1] != SET) {
    frame_.clear();
    return;
  }
  const size_t length = frame_[1] == ASK ? 3 : 4;
  if (frame_.size() < length) return;
  const bool good = checksum(frame_, length - 1) == frame_[length - 1];
  const uint8_t command = frame_[1];
  if (good && command == SET) level_ = frame_[2];
  frame_.clear();
  if (!good) return;
  // The answer repeats the command with its top bit set, 4 as 132 and 7 as 135; a set is answered
  // with 0, not the level.
  reply_ = {1, static_cast<uint8_t>(command | 0x80), command == ASK ? level_ : uint8_t{0}};
  reply_.push_back(checksum(reply_, reply_.size()));
  replyAt_ = at + ANSWER_DELAY;
}

void TrialModel::wake(Nanos now) {
  if (reply_.empty() || now < replyAt_) return;
  for (uint8_t b : reply_) out_->send(b);
  reply_.clear();
}

}  // namespace sim
