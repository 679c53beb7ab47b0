/*
 * Simulates a radio at byte level, with faults its options switch on. deliver() takes bytes in,
 * tracks the "+++" break and feeds parse(), which hands each request with a right checksum to
 * handle(); answers leave through reply(). wake() does what time alone brings: power-up, the end
 * of the break's silence and late repeats. Two copies of the settings are kept: requests read and
 * change working_, storing copies it to memory_, and leaving set-up copies memory_ back, so
 * changes not stored are lost. The upper half builds the ready-made memory images a radio can
 * start from.
 */
#include "sim/pacific_model.h"

#include <cmath>
#include <cstring>

#include "sim/line_helpers.h"

namespace sim {

namespace {

// The radio's own memory map and command bytes.
constexpr int kModelCode = 10;
// Sixteen entries of six bytes, the receive triple before the transmit one. Entry c starts at 11 +
// 6c, so channel 4 takes 35 to 40 and the table ends at 106.
constexpr int kChannelTable = 11;
constexpr int kCurrentChannel = 142;
constexpr int kLinkSpeed = 143;
constexpr int kSensitivity = 151;
constexpr int kRadioType = 160;

constexpr uint8_t kProbe = 0x02;
constexpr uint8_t kSetChannel = 0x03;
constexpr uint8_t kSetLinkSpeed = 0x05;
constexpr uint8_t kLeaveSetup = 0x1D;
constexpr uint8_t kStoreSettings = 0x1E;
constexpr uint8_t kWriteMemory = 0x20;
constexpr uint8_t kReadMemory = 0x21;
constexpr uint8_t kPowerUpProbe = 0x22;

constexpr Nanos kPartialFrameTimeout = 50 * kMs;

// Data bytes of each request the radio knows; -1 for a byte that starts none.
int requestDataLength(uint8_t command) {
  // parse() adds three to this for the 0x01, the command and the checksum; its frame buffer just
  // holds the longest request, six bytes.
  switch (command) {
    case kProbe:
    case kStoreSettings:
      return 0;
    case kSetChannel:
    case kSetLinkSpeed:
    case kLeaveSetup:
    case kPowerUpProbe:
      return 1;
    case kReadMemory:
      return 2;
    case kWriteMemory:
      return 3;
    default:
      return -1;
  }
}

constexpr uint8_t kNoise[] = {0x7F, 0x00, 0xFE, 0x80, 0x55, 0xAA, 0x02, 0xFF};
constexpr char kChatter[] = "$LINK,IDLE,RSSI=-97*3C\r\n";

// ---- the shipped images -------------------------------------------------

struct Channel {
  double tx;
  double rx;  // 0 for an empty channel
};

// Each row gives transmit before receive, the reverse of the table in memory: channel 4 sends on
// 460.0125 and listens on 465.0125.
constexpr Channel kPlan[16] = {
    {0, 0},  // channel 0 is each type's worked example
    {450.1250, 450.1250},
    {451.5000, 451.5000},
    {455.0250, 455.0250},
    {460.0125, 465.0125},
    {0, 0},
    {461.0375, 461.0375},
    {462.5500, 462.5500},
    {463.2500, 468.2500},
    {0, 0},
    {464.5000, 464.5000},
    {466.7625, 466.7625},
    {467.7250, 467.7250},
    {469.9875, 469.9875},
    {0, 0},
    {458.3375, 458.3375},
};

uint8_t mirror(uint8_t b) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) out = static_cast<uint8_t>((out << 1) | ((b >> i) & 1));
  return out;
}

// 12.5 kHz steps of f.
uint32_t steps(double mhz) { return static_cast<uint32_t>(std::lround(mhz / 0.0125)); }

void putTriple(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v >> 16);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v);
}

// The synthesizer setting the radio stores for a frequency, per radio type.
void encode(int type, double mhz, bool receive, uint8_t* at) {
  if (mhz == 0) {
    if (type == 1) {
      // Zero bytes are a real frequency on this type; this setting is none.
      at[0] = 0x00;
      at[1] = 0x7F;
      at[2] = 0xC0;
    } else {
      putTriple(at, 0);
    }
    return;
  }
  switch (type) {
    case 1: {
      // N tenths of a MHz plus Q steps of 12.5 kHz; N = 65 r0 + 64 (M + 2).
      const uint32_t u = steps(receive ? mhz + 52.95 : mhz);
      // Transmit 450.1250 MHz is 36010 steps: n 4501, q 2, r0 21, m 47. Check: 65 * 21 + 64 * 49 =
      // 4501. Mirrored, the bytes are A8 F4 04.
      const uint32_t n = u / 8;
      const uint32_t q = u % 8;
      const uint32_t r0 = (n - 128) % 64;
      const uint32_t m = (n - 128 - 65 * r0) / 64;
      at[0] = mirror(static_cast<uint8_t>(r0));
      at[1] = mirror(static_cast<uint8_t>(m & 0xFF));
      at[2] = mirror(static_cast<uint8_t>(q << 4 | m >> 8));
      return;
    }
    case 2: {
      const uint32_t u = steps(receive ? mhz + 45.0 : mhz);
      putTriple(at, (u / 32) << 12 | (u % 32) << 5);
      return;
    }
    case 4: {
      const uint32_t u = steps(receive ? mhz + 54.45 : mhz);
      putTriple(at, (u / 64) << 8 | (u % 64) << 1);
      return;
    }
    default: {
      const uint32_t u = steps(receive ? mhz - 45.0 : mhz);
      // The remainder goes on top here: transmit 450.1250 MHz, 36010 steps, gives 42 << 15 | 562
      // << 3, or 15 11 90. Receive takes its offset off where the other types add theirs.
      putTriple(at, (u % 64) << 15 | (u / 64) << 3);
      return;
    }
  }
}

// In the order of kPacificImageNames.
struct ImageSpec {
  int type;
  uint8_t model;
  uint8_t channel;
  uint8_t link;
  uint8_t sensitivity;
  uint8_t worked[6];  // channel 0: receive triple, transmit triple
};

constexpr ImageSpec kImages[5] = {
    {0, 40, 2, 3, 1, {0x08, 0x0F, 0xD0, 0x10, 0x11, 0x90}},
    {1, 5, 0, 2, 0, {0xA4, 0xE4, 0x0A, 0x28, 0x0C, 0x08}},
    {2, 20, 4, 3, 2, {0x4D, 0x52, 0x20, 0x46, 0x50, 0x20}},
    {3, 100, 0, 3, 0, {0x08, 0x0F, 0xD0, 0x10, 0x11, 0x90}},
    {4, 72, 10, 3, 1, {0x02, 0x76, 0x48, 0x02, 0x32, 0x40}},
};

struct Images {
  uint8_t bytes[5][kPacificMemorySize];
  Images() {
    for (int i = 0; i < 5; ++i) {
      const ImageSpec& desc = kImages[i];
      uint8_t* m = bytes[i];
      // Filler first, so addresses not set below hold known values that differ between neighbours
      // and between images.
      for (int a = 0; a < kPacificMemorySize; ++a) m[a] = static_cast<uint8_t>(a * 37 + 11 * i + 5);
      m[kModelCode] = desc.model;
      // A type 3 radio's table is in a form the program cannot decode; fill
      // it the type 0 way so it is not simply blank.
      const int encoding = desc.type == 3 ? 0 : desc.type;
      std::memcpy(m + kChannelTable, desc.worked, 6);
      for (int c = 1; c < 16; ++c) {
        encode(encoding, kPlan[c].rx, true, m + kChannelTable + 6 * c);
        encode(encoding, kPlan[c].tx, false, m + kChannelTable + 6 * c + 3);
      }
      m[kCurrentChannel] = desc.channel;
      m[kLinkSpeed] = desc.link;
      m[kSensitivity] = desc.sensitivity;
      m[kRadioType] = static_cast<uint8_t>(desc.type);
    }
  }
};

const Images& images() {
  // Built on first use and kept until the program ends, so pointers from pacificImageByName() stay
  // valid.
  static const Images built;
  return built;
}

}  // namespace

const char* const kPacificImageNames[5] = {"type0", "type1", "type2", "type3", "type4"};

const uint8_t* pacificImageByName(const char* name) {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < 5; ++i)
    if (std::strcmp(name, kPacificImageNames[i]) == 0) return images().bytes[i];
  return nullptr;
}

// ---- the radio ------------------------------------------------------------

PacificModel::PacificModel(const PacificOptions& options) : options_(options) {
  // The caller's image has to live only until this copy is made; no method below reads the pointer
  // again.
  const uint8_t* image = options_.image != nullptr ? options_.image : pacificImageByName("type0");
  std::memcpy(memory_, image, kPacificMemorySize);
  const int type = memory_[kRadioType] <= 4 && memory_[kRadioType] != 3 ? memory_[kRadioType] : 0;
  for (const PacificChannel& c : options_.channels) {
    if (c.index < 0 || c.index > 15) continue;
    uint8_t* entry = memory_ + kChannelTable + 6 * c.index;
    encode(type, c.rxMhz, true, entry);
    encode(type, c.txMhz, false, entry + 3);
  }
  std::memcpy(working_, memory_, kPacificMemorySize);
  off_ = options_.faults.offUntilMs >= 0;
}

Nanos PacificModel::nextWake() const {
  if (droppedOut_) return kNever;
  if (off_) return static_cast<Nanos>(options_.faults.offUntilMs) * kMs;
  Nanos next = breakAt_;
  for (const Later& l : later_)
    if (l.at < next) next = l.at;
  return next;
}

void PacificModel::wake(Nanos now) {
  // Replies said again: each goes on the line when its gap has passed.
  for (size_t i = 0; i < later_.size();) {
    if (later_[i].at > now) {
      ++i;
      continue;
    }
    for (uint8_t b : later_[i].frame) out_->sendAt(b, now);
    later_.erase(later_.begin() + static_cast<long>(i));
  }
  if (off_) {
    off_ = false;
    // Opens the window in which handle() accepts the power-up probe in data mode.
    poweredAt_ = now;
    lastByteAt_ = now;
    rx_.clear();
    leaveSetup();
    return;
  }
  // In data mode deliver() clears breakAt_ on any byte, so reaching this time means the silence
  // held. The break reply goes out undelayed and is not counted in replies_.
  if (breakAt_ != kNever && now >= breakAt_) {
    breakAt_ = kNever;
    plusCount_ = 0;
    enterSetup();
    if (!options_.faults.silent)
      for (char c : options_.breakReply) out_->sendAt(static_cast<uint8_t>(c), now);
  }
}

void PacificModel::deliver(uint8_t byte, Nanos at) {
  if (off_ || droppedOut_) return;
  if (options_.faults.echo) out_->sendAt(byte, at);
  const Nanos gap = at - lastByteAt_;
  const Nanos guard = static_cast<Nanos>(options_.guardMs) * kMs;
  lastByteAt_ = at;

  if (!setup_) {
    breakAt_ = kNever;  // any byte inside the silence after "+++" spoils it
    if (byte != '+') {
      plusCount_ = 0;
    } else if (plusCount_ == 0) {
      // The first "+" must follow a silence of at least guardMs, the next two must come sooner
      // than that. With guardMs 1000 and the last byte at 900 ms, pluses at 2000, 2100 and 2200
      // set breakAt_ to 3200.
      plusCount_ = gap >= guard ? 1 : 0;
    } else if (plusCount_ < 3 && gap < guard) {
      ++plusCount_;
    } else {
      plusCount_ = 0;
    }
    if (plusCount_ == 3) breakAt_ = at + guard;
  }

  // After a longer pause the rest of a broken-off request is dropped, so it cannot swallow the
  // start of the next one.
  if (gap > kPartialFrameTimeout) rx_.clear();
  rx_.push_back(byte);
  parse(at);
}

void PacificModel::parse(Nanos at) {
  while (!rx_.empty()) {
    if (rx_[0] != 0x01) {
      rx_.pop_front();
      continue;
    }
    if (rx_.size() < 2) return;
    const int length = requestDataLength(rx_[1]);
    if (length < 0) {
      rx_.pop_front();
      continue;
    }
    const size_t total = static_cast<size_t>(length) + 3;
    if (rx_.size() < total) return;
    uint8_t frame[6];
    for (size_t i = 0; i < total; ++i) frame[i] = rx_[i];
    if (negatedSum({frame, total - 1}) != frame[total - 1]) {
      // Only the 0x01 is dropped, so a real request that starts inside the failed frame is still
      // found.
      rx_.pop_front();
      continue;
    }
    // Removed before handle() runs, because enterSetup() clears rx_; the request lives on in
    // frame.
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<long>(total));
    handle(frame[1], frame + 2, at);
    if (off_ || droppedOut_) return;
  }
}

void PacificModel::handle(uint8_t command, const uint8_t* data, Nanos at) {
  const int32_t delay = options_.answerDelayMs;
  if (!setup_) {
    // In data mode only a radio that has just been switched on listens.
    const bool justOn =
        poweredAt_ >= 0 && at - poweredAt_ <= static_cast<Nanos>(options_.powerUpWindowMs) * kMs;
    if (command != kPowerUpProbe || !justOn) return;
  }
  // The two lists work apart: a silenced write still takes effect, and a refused one is still
  // answered with the value sent, so only reading back shows whether a setting changed.
  const bool answer = !listed(options_.silentCommands, command);
  const bool take = !listed(options_.refuseCommands, command);
  switch (command) {
    case kProbe:
      if (answer) reply(command, working_[kModelCode], at, delay, false);
      return;
    case kPowerUpProbe:
      enterSetup();
      if (answer) reply(command, 0, at, delay, false);
      return;
    case kReadMemory:
      if (data[0] != 1 || !answer) return;
      readMemory(data[1], at);
      return;
    case kSetChannel:
      if (take) working_[kCurrentChannel] = data[0];
      if (answer) reply(command, data[0], at, delay, false);
      return;
    case kSetLinkSpeed:
      if (take) working_[kLinkSpeed] = data[0];
      if (answer) reply(command, data[0], at, delay, false);
      return;
    case kWriteMemory:
      if (data[0] != 1) return;
      if (take && data[1] < kPacificMemorySize) working_[data[1]] = data[2];
      if (answer) reply(command, data[2], at, delay, false);
      return;
    case kStoreSettings:
      std::memcpy(memory_, working_, kPacificMemorySize);
      if (answer) reply(command, 0, at, options_.storeDelayMs, false);
      return;
    case kLeaveSetup:
      if (answer) reply(command, 0, at, delay, false);
      if (take) leaveSetup();
      return;
    default:
      return;
  }
}

uint32_t PacificModel::draw(uint32_t below) {
  // xorshift32: the same radio for the same seed.
  random_ ^= random_ << 13;
  random_ ^= random_ >> 17;
  random_ ^= random_ << 5;
  return below == 0 ? 0 : random_ % below;
}

void PacificModel::readMemory(int address, Nanos at) {
  // Counts from 1 and before any fault can return, so nth in a ReadFault means the nth read heard
  // here, answered or not; nth 0 matches each one.
  const int heard = ++readsHeard_[address];
  if (address == options_.silentOnAddress) return;
  if (options_.secondCopyOnly) {
    // Only the second of two reads in a row is let through: 142 four times gets silence, answer,
    // silence, answer, while 142, 143, 143 is answered at the last only.
    const bool second = lastReadAddress_ == address;
    lastReadAddress_ = second ? -1 : address;
    if (!second) return;
  }
  bool miss = false;
  int32_t late = 0;
  int32_t repeatGap = -1;
  for (const ReadFault& f : options_.readFaults) {
    if (f.address != address || (f.nth != 0 && f.nth != heard)) continue;
    if (f.kind == ReadFault::Miss) miss = true;
    if (f.kind == ReadFault::Late) late += f.ms;
    if (f.kind == ReadFault::Repeat) repeatGap = f.ms;
  }
  bool bad = address == options_.badChecksumAddress && !badAddressDone_;
  if (bad) badAddressDone_ = true;
  const RandomReadFaults& r = options_.randomReadFaults;
  if (r.seed != 0) {
    // Zero marks the generator as unseeded. xorshift never leads from a nonzero state to zero, so
    // the seed goes in once.
    if (random_ == 0) random_ = r.seed;
    // The order of the draws is part of the run: moving or adding one changes what a given seed
    // produces.
    if (static_cast<int>(draw(100)) < r.missPercent) miss = true;
    if (static_cast<int>(draw(100)) < r.latePercent)
      late += static_cast<int32_t>(draw(static_cast<uint32_t>(r.lateMaxMs) + 1));
    if (static_cast<int>(draw(100)) < r.repeatPercent)
      repeatGap = static_cast<int32_t>(draw(static_cast<uint32_t>(r.repeatGapMaxMs) + 1));
    if (static_cast<int>(draw(100)) < r.garblePercent) bad = true;
  }
  if (miss) return;
  const uint8_t value = address < kPacificMemorySize ? working_[address] : 0xFF;
  const Nanos end = reply(kReadMemory, value, at, options_.answerDelayMs + late, bad);
  if (repeatGap < 0 || end < 0) return;
  Later again{end + static_cast<Nanos>(repeatGap) * kMs,
              {0x01, static_cast<uint8_t>(kReadMemory | 0x80), value, 0}};
  // The repeat carries a right checksum even when the first copy was spoilt.
  again.frame[3] = negatedSum({again.frame, 3});
  later_.push_back(again);
}

Nanos PacificModel::reply(uint8_t command, uint8_t value, Nanos at, int32_t delayMs, bool badChecksum) {
  const Faults& f = options_.faults;
  if (f.silent) return -1;
  uint8_t frame[4] = {0x01, static_cast<uint8_t>(command | 0x80), value, 0};
  frame[3] = negatedSum({frame, 3});
  if (f.badChecksumFirst && replies_ == 0) badChecksum = true;
  // One too many makes the frame add up to 1. For model code 40 the probe's answer is 01 82 28 55,
  // spoilt 01 82 28 56.
  if (badChecksum) frame[3] = static_cast<uint8_t>(frame[3] + 1);

  const Nanos start = answerStart(f, at, static_cast<Nanos>(delayMs + f.replyDelayMs) * kMs, busyFrom_);
  // junk_ is shared with the noise and runs on from reply to reply; the - 1 leaves out the
  // string's closing NUL.
  for (int i = 0; i < f.chatterBytes; ++i, ++junk_)
    out_->sendAt(static_cast<uint8_t>(kChatter[junk_ % (sizeof kChatter - 1)]), start);
  for (int i = 0; i < f.noiseBytes; ++i, ++junk_) out_->sendAt(kNoise[junk_ % sizeof kNoise], start);
  for (uint8_t b : frame) out_->sendAt(b, start);
  if (repeatsReply(f, replies_))
    for (uint8_t b : frame) out_->sendAt(b, start);

  ++replies_;
  // Checked after the frame is sent, so the last reply still goes out. 0 and 1 both make the first
  // reply the last; a negative value turns this off.
  if (options_.dropOutAfterReplies >= 0 && replies_ >= options_.dropOutAfterReplies) droppedOut_ = true;
  return start + static_cast<Nanos>(sizeof frame) * kByteTime;
}

void PacificModel::enterSetup() {
  setup_ = true;
  // Bytes collected in data mode must not run into the first set-up request.
  rx_.clear();
}

void PacificModel::leaveSetup() {
  setup_ = false;
  plusCount_ = 0;
  std::memcpy(working_, memory_, kPacificMemorySize);
}

}  // namespace sim
