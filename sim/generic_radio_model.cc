/*
 * Plays a radio on the simulated line: it picks request frames out of the incoming bytes, records
 * them and queues replies with the chosen faults mixed in. deliver passes each byte to hunt, which
 * collects a frame in frame_ and, once its checksum holds, calls reply unless the radio is silent.
 * reply only builds the bytes and queues them in pending_ with a start time; wake sends those that
 * are due. An echo skips that queue.
 */
#include "sim/generic_radio_model.h"

#include <string_view>
#include <utility>

namespace sim {

namespace {

constexpr uint8_t kAddress = 1;

// The command bytes it knows: both radio families' sets and the unused
// entries of the frame protocol's table.
constexpr uint8_t kProbe = 2;
constexpr uint8_t kSetChannel = 3;
constexpr uint8_t kUnusedShort = 4;
constexpr uint8_t kSetLinkSpeed = 5;
constexpr uint8_t kUnusedOneByte = 7;
constexpr uint8_t kWriteLinkSpeed = 13;
constexpr uint8_t kReadLinkSpeed = 14;
constexpr uint8_t kWriteAddress = 17;
constexpr uint8_t kReadAddress = 18;
constexpr uint8_t kWriteRetries = 19;
constexpr uint8_t kReadRetries = 20;
constexpr uint8_t kWriteMode = 23;
constexpr uint8_t kReadMode = 24;
constexpr uint8_t kExitSetup = 25;
constexpr uint8_t kEndProgramming = 26;
constexpr uint8_t kReadVersion = 28;
constexpr uint8_t kLeaveSetup = 29;
constexpr uint8_t kStoreOrReadPlan = 30;  // StoreSettings, ReadFrequencyPlan
constexpr uint8_t kWriteFrequencyPlan = 31;
constexpr uint8_t kWriteMemory = 32;
constexpr uint8_t kReadMemory = 33;
constexpr uint8_t kPowerUpProbe = 34;

constexpr std::string_view kChatter = "RADIO OK CH 07 RSSI -82 DBM\r\n";

struct Lengths {
  int request;
  int reply;
};

// The data lengths of every command the radio knows; -1 for unknown bytes.
Lengths lengthsOf(uint8_t command) {
  switch (command) {
    case kProbe:
    case kUnusedShort:
    case kReadLinkSpeed:
    case kReadAddress:
    case kReadRetries:
    case kReadMode:
    case kEndProgramming:
    case kStoreOrReadPlan:
      return {0, 1};
    case kSetChannel:
    case kSetLinkSpeed:
    case kUnusedOneByte:
    case kWriteLinkSpeed:
    case kWriteAddress:
    case kWriteRetries:
    case kWriteMode:
    case kExitSetup:
    case kLeaveSetup:
    case kWriteFrequencyPlan:
    case kPowerUpProbe:
      return {1, 1};
    case kReadMemory:
      return {2, 1};
    case kWriteMemory:
      return {3, 1};
    case kReadVersion:
      return {0, 2};
    default:
      return {-1, -1};
  }
}

}  // namespace

GenericRadioModel::GenericRadioModel(GenericRadioOptions options) : options_(std::move(options)) {}

void GenericRadioModel::deliver(uint8_t byte, Nanos at) {
  if (at < static_cast<Nanos>(options_.faults.offUntilMs) * kMs) return;
  if (options_.faults.echo) out_->sendAt(byte, at);
  hunt(byte, at);
}

void GenericRadioModel::hunt(uint8_t byte, Nanos at) {
  if (frame_.empty()) {
    if (byte == kAddress) frame_.push_back(byte);
    return;
  }
  if (frame_.size() == 1) {
    if (lengthsOf(byte).request < 0) {
      frame_.clear();
      // 1 is not a known command but may be the address of the real request: in 01 01 02 FD the
      // second 01 starts the good frame.
      if (byte == kAddress) frame_.push_back(byte);
      return;
    }
    frame_.push_back(byte);
    return;
  }
  frame_.push_back(byte);
  // The 3 are address, command and checksum: command 3, with one data byte, is complete at 4
  // bytes.
  if (frame_.size() < static_cast<size_t>(lengthsOf(frame_[1]).request) + 3) return;

  std::vector<uint8_t> frame;
  // frame_ must be empty before the bytes are hunted again below, since those calls collect into
  // it. Each retry has at least one byte fewer, so the recursion ends.
  frame.swap(frame_);
  if (negatedSum(frame) != 0) {
    // Not a request after all: a real one may start anywhere behind its first byte.
    for (size_t i = 1; i < frame.size(); ++i) hunt(frame[i], at);
    return;
  }
  requests_.push_back({at, frame});
  if (!options_.faults.silent) reply(frame[1], at);
}

void GenericRadioModel::reply(uint8_t command, Nanos at) {
  // Requests arriving at 10 and 11 ms with the default 2 ms are answered at 12 and 13 ms, or at 12
  // and 14 when the radio queues.
  const Nanos start =
      answerStart(options_.faults, at,
                  static_cast<Nanos>(options_.answerMs + options_.faults.replyDelayMs) * kMs, busyFrom_);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < options_.faults.noiseBytes; ++i) bytes.push_back(noise_.next());
  for (int i = 0; i < options_.faults.chatterBytes; ++i)
    bytes.push_back(static_cast<uint8_t>(kChatter[static_cast<size_t>(i) % kChatter.size()]));

  std::vector<uint8_t> frame = {kAddress, static_cast<uint8_t>(command | 0x80)};
  auto given = options_.replyData.find(command);
  const std::vector<uint8_t>& data = given != options_.replyData.end() ? given->second : options_.defaultData;
  // hunt lets only known commands through, so this is never the -1 that the cast to size_t would
  // turn into a huge count.
  const int replyLength = lengthsOf(command).reply;
  for (size_t i = 0; i < static_cast<size_t>(replyLength); ++i)
    frame.push_back(i < data.size() ? data[i] : 0);
  // Command 2 with the default data gives 01 82 05 78: the first three bytes add up to 88 hex, and
  // 78 brings that to 100.
  frame.push_back(negatedSum(frame));

  // replies_ still holds this reply's index, counted from 0, as repeatsReply expects; raising it
  // earlier would shift both faults by one reply.
  const bool bad = options_.faults.badChecksumFirst && replies_ == 0;
  const bool twice = repeatsReply(options_.faults, replies_);
  ++replies_;
  if (bad) {
    std::vector<uint8_t> wrong = frame;
    wrong.back() = static_cast<uint8_t>(wrong.back() + 1);
    bytes.insert(bytes.end(), wrong.begin(), wrong.end());
  }
  if (!bad || options_.goodCopyAfterBad) bytes.insert(bytes.end(), frame.begin(), frame.end());
  if (twice) bytes.insert(bytes.end(), frame.begin(), frame.end());
  pending_.add(start, std::move(bytes));
}

Nanos GenericRadioModel::nextWake() const { return pending_.nextDue(); }

void GenericRadioModel::wake(Nanos now) {
  pending_.sendDue(now, [this](uint8_t b) { out_->send(b); });
}

}  // namespace sim
