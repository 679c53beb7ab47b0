// A Zorvane spread-spectrum radio modem as it behaves on its serial line.
//
// Asleep at power-up (unless startAwake): every byte is ignored until the byte 27 (ESC) arrives.
// wakeMs after that byte it listens for request frames
//     01, command, data..., checksum     (all bytes summing to 0 modulo 256)
// and answers each complete, well-formed frame of its command set with
//     01, command | 0x80, data..., checksum
// Bytes that do not make a frame are skipped until the next 01. Commands
// outside the set, and frames with a bad checksum, get no answer.
//
//   command  request data  reply data
//   28 ReadVersion         -            transceiver << 7 | major, minor
//   30 ReadFrequencyPlan   -            plan index
//   14 ReadLinkSpeed       -            link speed code (0 19200, 1 9600, 2 4800)
//   18 ReadAddress         -            local address
//   20 ReadRetries         -            retries
//   24 ReadMode            -            mode code
//   31 WriteFrequencyPlan  plan         the byte written
//   13 WriteLinkSpeed      code         the byte written
//   17 WriteAddress        address      the byte written
//   19 WriteRetries        retries      the byte written
//   23 WriteMode           mode code    the byte written
//   26 EndProgramming      -            0
//   25 ExitSetup           any byte     0, then asleep again
//
// Written values are held back and take effect at EndProgramming, all
// together (like the radio storing its set-up in one go); until then the reads
// report the old values, and an ExitSetup without EndProgramming forgets them.
// A value in refuseCommands is answered like any other write but never taken.
//
// Timing: the first reply byte goes out answerMs (plus faults.replyDelayMs)
// after the request's last byte has arrived; the bytes then follow at line
// speed (9600 baud, sim::kByteTime each).
//
// Faults (sim::Faults): silent - hears and wakes, answers nothing;
// badChecksumFirst - the very first reply carries a wrong checksum;
// echo - every byte heard is sent straight back, before any reply;
// noiseBytes / chatterBytes - that many 0xAA / 0x5A bytes before every reply
// (neither is the address byte 01); offUntilMs - deaf and mute until then,
// then asleep as at power-up; repeatReplies - every reply (1) or one in N
// sent twice, back to back; queueReplies - answers in turn, each answer time
// running from the start of the answer before.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/faults.h"
#include "sim/world.h"

namespace sim {

struct SpreadRadioOptions {
  Faults faults;
  bool transceiver = true;  // false: a receive-only radio
  uint8_t major = 3;        // 0-127
  uint8_t minor = 7;
  uint8_t frequencyPlan = 0;
  uint8_t linkSpeed = 1;
  uint8_t address = 255;
  uint8_t retries = 2;
  uint8_t modeCode = 1;     // any byte, also one the program does not know
  int32_t wakeMs = 100;     // deaf after the wake byte for this long
  bool startAwake = false;  // already woken (a test that skips the wake-up)
  int32_t answerMs = 2;
  std::vector<int> silentCommands;       // heard, never answered
  std::vector<int> badChecksumCommands;  // answered with a wrong checksum
  std::vector<int> refuseCommands;       // writes answered but not taken
  int dropOutAfterReplies = -1;          // after this many replies deaf and mute for good
};

class SpreadRadioModel : public LineDevice {
 public:
  explicit SpreadRadioModel(SpreadRadioOptions options = {});

  void deliver(uint8_t byte, Nanos at) override;

  // What the radio holds now (after EndProgramming for written values).
  struct Settings {
    uint8_t frequencyPlan, linkSpeed, address, retries, modeCode;
  };
  const Settings& settings() const { return settings_; }
  bool awake() const { return awake_; }
  int replies() const { return replies_; }
  // Every complete frame heard while awake: command and data byte (0 if none).
  struct Heard {
    uint8_t command;
    uint8_t data;
    Nanos at;
  };
  const std::vector<Heard>& heard() const { return heard_; }

 private:
  void frameByte(uint8_t byte, Nanos at);
  void answer(uint8_t command, uint8_t data, Nanos at);
  void reply(uint8_t command, std::vector<uint8_t> data, Nanos at);

  SpreadRadioOptions options_;
  Settings settings_;
  Settings pending_;
  bool awake_ = false;
  Nanos listenFrom_ = 0;
  int replies_ = 0;
  Nanos busyFrom_ = 0;  // a queueing radio's next answer starts no sooner
  std::vector<uint8_t> frame_;
  std::vector<Heard> heard_;
};

}  // namespace sim
