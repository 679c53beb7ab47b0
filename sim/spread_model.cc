/*
 * Simulates a radio that sleeps until woken and then answers requests about its settings.
 * deliver() filters bytes by switch-on time, drop-out and sleep, frameByte() collects them into a
 * request and checks its sum, and answer() acts on it and responds through reply(). Writes go to
 * pending_ and reads come from settings_; kEndProgramming copies the first to the second, so it
 * has to come before kExitSetup, which throws pending_ away.
 */
#include "sim/spread_model.h"

#include <utility>

#include "sim/line_helpers.h"

namespace sim {

namespace {

constexpr uint8_t kAddress = 1;
constexpr uint8_t kWake = 27;

// The radio's command bytes.
constexpr uint8_t kReadVersion = 28;
constexpr uint8_t kReadFrequencyPlan = 30;
constexpr uint8_t kReadLinkSpeed = 14;
constexpr uint8_t kReadAddress = 18;
constexpr uint8_t kReadRetries = 20;
constexpr uint8_t kReadMode = 24;
constexpr uint8_t kWriteFrequencyPlan = 31;
constexpr uint8_t kWriteLinkSpeed = 13;
constexpr uint8_t kWriteAddress = 17;
constexpr uint8_t kWriteRetries = 19;
constexpr uint8_t kWriteMode = 23;
constexpr uint8_t kEndProgramming = 26;
constexpr uint8_t kExitSetup = 25;

// Request data bytes per command of the radio's set; -1 for other commands.
int requestLength(uint8_t command) {
  switch (command) {
    case kReadVersion:
    case kReadFrequencyPlan:
    case kReadLinkSpeed:
    case kReadAddress:
    case kReadRetries:
    case kReadMode:
    case kEndProgramming:
      return 0;
    case kWriteFrequencyPlan:
    case kWriteLinkSpeed:
    case kWriteAddress:
    case kWriteRetries:
    case kWriteMode:
    case kExitSetup:
      return 1;
    default:
      return -1;
  }
}

}  // namespace

SpreadRadioModel::SpreadRadioModel(SpreadRadioOptions options) : options_(std::move(options)) {
  settings_ = {options_.frequencyPlan, options_.linkSpeed, options_.address, options_.retries,
               options_.modeCode};
  pending_ = settings_;
  // Switched on later means asleep then, whatever it was set to.
  awake_ = options_.startAwake && options_.faults.offUntilMs <= 0;
}

void SpreadRadioModel::deliver(uint8_t byte, Nanos at) {
  if (at < static_cast<Nanos>(options_.faults.offUntilMs) * kMs) return;
  // Tested before the echo, so a radio that has dropped out takes in and echoes nothing more; with
  // 0 it is deaf from the start.
  if (options_.dropOutAfterReplies >= 0 && replies_ >= options_.dropOutAfterReplies) return;
  if (options_.faults.echo) out_->sendAt(byte, at);
  if (!awake_) {
    // The waking byte is used up here, and bytes before listenFrom_ are dropped, although they may
    // be echoed.
    if (byte == kWake) {
      awake_ = true;
      listenFrom_ = at + static_cast<Nanos>(options_.wakeMs) * kMs;
      frame_.clear();
    }
    return;
  }
  if (at < listenFrom_) return;
  frameByte(byte, at);
}

void SpreadRadioModel::frameByte(uint8_t byte, Nanos at) {
  if (frame_.empty()) {
    if (byte == kAddress) frame_.push_back(byte);
    return;
  }
  if (frame_.size() == 1 && requestLength(byte) < 0) {
    // Not one of ours; a fresh address byte may start the next frame.
    frame_.clear();
    if (byte == kAddress) frame_.push_back(byte);
    return;
  }
  frame_.push_back(byte);
  // Address, command and checksum make 3, so a request without data takes 3 bytes and one with
  // data 4.
  const size_t length = static_cast<size_t>(requestLength(frame_[1])) + 3;
  if (frame_.size() < length) return;
  const std::vector<uint8_t> request = frame_;
  frame_.clear();
  // A bad frame is dropped whole; it is not searched for another address byte inside.
  if (negatedSum({request.data(), request.size() - 1}) != request.back()) return;
  const uint8_t data = length > 3 ? request[2] : 0;
  heard_.push_back({request[1], data, at});
  answer(request[1], data, at);
}

namespace {

// The five settings, each with its read and its write command.
struct Setting {
  uint8_t read;
  uint8_t write;
  // Pointing to the member lets one loop in answer() serve all five settings.
  uint8_t SpreadRadioModel::Settings::*value;
};
constexpr Setting kSettings[] = {
    {kReadFrequencyPlan, kWriteFrequencyPlan, &SpreadRadioModel::Settings::frequencyPlan},
    {kReadLinkSpeed, kWriteLinkSpeed, &SpreadRadioModel::Settings::linkSpeed},
    {kReadAddress, kWriteAddress, &SpreadRadioModel::Settings::address},
    {kReadRetries, kWriteRetries, &SpreadRadioModel::Settings::retries},
    {kReadMode, kWriteMode, &SpreadRadioModel::Settings::modeCode},
};

}  // namespace

void SpreadRadioModel::answer(uint8_t command, uint8_t data, Nanos at) {
  // A request left unanswered here changes nothing either: a silenced kExitSetup leaves the radio
  // awake.
  if (options_.faults.silent || listed(options_.silentCommands, command)) return;
  for (const Setting& s : kSettings) {
    if (command == s.read) {
      reply(command, {settings_.*s.value}, at);
      return;
    }
    if (command == s.write) {
      // A refused write still gets a normal reply with the sent value, so the refusal shows in a
      // later read, after kEndProgramming.
      if (!listed(options_.refuseCommands, command)) pending_.*s.value = data;
      reply(command, {data}, at);
      return;
    }
  }
  switch (command) {
    case kReadVersion:
      // Bit 7 of the first byte marks a transceiver and the other bits hold major: 2 is sent as
      // 0x82 or 0x02.
      reply(
          command,
          {static_cast<uint8_t>((options_.transceiver ? 0x80 : 0) | (options_.major & 0x7F)), options_.minor},
          at);
      break;
    case kEndProgramming:
      settings_ = pending_;
      reply(command, {0}, at);
      break;
    case kExitSetup:
      pending_ = settings_;
      reply(command, {0}, at);
      awake_ = false;
      break;
    default:
      break;
  }
}

void SpreadRadioModel::reply(uint8_t command, std::vector<uint8_t> data, Nanos at) {
  const Faults& f = options_.faults;
  const Nanos t = answerStart(f, at, static_cast<Nanos>(options_.answerMs + f.replyDelayMs) * kMs, busyFrom_);
  for (int i = 0; i < f.noiseBytes; ++i) out_->sendAt(0xAA, t);
  for (int i = 0; i < f.chatterBytes; ++i) out_->sendAt(0x5A, t);
  std::vector<uint8_t> frame{kAddress, static_cast<uint8_t>(command | 0x80)};
  frame.insert(frame.end(), data.begin(), data.end());
  uint8_t sum = negatedSum(frame);
  // This test and repeatsReply() both use replies_ before it is counted up, so the first reply
  // sees 0. A repeated reply carries the same sum and counts once towards dropOutAfterReplies.
  if ((f.badChecksumFirst && replies_ == 0) || listed(options_.badChecksumCommands, command)) sum ^= 0x5A;
  frame.push_back(sum);
  for (uint8_t b : frame) out_->sendAt(b, t);
  if (repeatsReply(f, replies_))
    for (uint8_t b : frame) out_->sendAt(b, t);
  ++replies_;
}

}  // namespace sim
