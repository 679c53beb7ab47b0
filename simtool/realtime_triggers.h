// Events that make the simulator hang up or go silent: the Nth byte the
// program sent, the Nth request frame of one command, the Nth receiver
// sentence holding a text, or SIGUSR1 from a test that saw on the console what
// it waited for. A test that means "in the middle of X" waits for X this way,
// however slow the program under test runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim::rt {

struct LineTrigger {
  enum class Kind { none, pcByte, pcFrame, sentence, sigusr1 };
  Kind kind = Kind::none;
  int command = -1;     // pcFrame: the command byte
  std::string text;     // sentence: what the sentence holds
  int32_t count = 0;    // fires at the count-th such event from the program
  int32_t delayMs = 0;  // and acts this long after it
  bool set() const { return kind != Kind::none; }
};

// "pc-byte:N", "pc-frame:CMD:N" (CMD 0-255, also 0x..), "sentence:TEXT:N" or
// "sigusr1", each with an optional "+MS". Returns "" or a one-line reason.
std::string parseTrigger(std::string_view text, LineTrigger& trigger);

// The form parseTrigger takes, for messages and the help.
constexpr const char* kTriggerForms =
    "pc-byte:N, pc-frame:CMD:N, sentence:TEXT:N or sigusr1, each with an optional +MS";

// Watches the program's bytes, one at a time, for one trigger.
class TriggerWatch {
 public:
  explicit TriggerWatch(LineTrigger trigger) : trigger_(std::move(trigger)) {}
  // True for the byte that completes the trigger's event (once only).
  bool feed(uint8_t byte);
  // True when the trigger waits for SIGUSR1 and has not fired yet (it has
  // now); the loop calls it once for each SIGUSR1.
  bool signalled();
  const LineTrigger& trigger() const { return trigger_; }

 private:
  bool frameEnds(uint8_t byte);
  bool sentenceEnds(uint8_t byte);

  LineTrigger trigger_;
  int32_t seen_ = 0;
  bool fired_ = false;
  std::vector<uint8_t> frame_;  // the frame being heard, from its address byte
  // The sentence so far, from its "$"; open_ false outside one.
  std::string line_;
  bool open_ = false;
};

// The number of data bytes in a request of this command, -1 for a command
// byte the radios do not know.
int requestDataLength(uint8_t command);

}  // namespace sim::rt
