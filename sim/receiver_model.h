// The Zorvane GPS receiver as the PC sees it on the line: four ports "A"-"D",
// the PC cabled to one of them (the line attach() hands over), radios cabled to
// the others with plug(). It speaks the receiver's proprietary ASCII sentences
// and, in daisy-chain mode, passes bytes between two of its ports.
//
// What it hears from the PC. Sentences end at LF or CR (either; the CR or LF
// that follows is taken as part of the same ending). A "*hh" checksum field is
// accepted and ignored. Lines longer than 128 characters are dropped. A "$"
// starts a new sentence, dropping what came before it since the last ending.
//   "$PZRVQ,PRT"          answered with "$PZRVR,PRT,<letter>*hh\r\n", <letter> the
//                         port the query came in on ("A"-"D"), hh the NMEA
//                         checksum (XOR of the bytes between "$" and "*").
//   "$PZRVS,DSY,OFF"      every chain is cleared; answered "$PZRVR,DSY,OK*hh\r\n".
//   "$PZRVS,DSY,<x>,<y>"  bytes arriving on port x are passed on to port y from
//                         now on (one direction; x and y upper-case "A"-"D"
//                         and different); answered "$PZRVR,DSY,OK*hh\r\n", or
//                         "$PZRVR,DSY,ERR*hh\r\n" and nothing changed.
//   anything else         ignored.
// Answers start answerMs after the sentence's first terminator arrived.
//
// Daisy-chain mode. Once the PC's own port is chained to another port, every
// byte from the PC is re-sent on that port as it arrives and no sentence is
// answered any more, except that "$PZRVS,DSY,OFF" still clears the chains: its
// bytes up to and including its first terminator have then already reached the
// radio (the receiver cannot know what a sentence is before its end); the
// rest of the ending does not. Bytes from a radio port chained to the PC's port
// are re-sent to the PC as they arrive; bytes from an unchained radio port are
// dropped. Chains are in one direction each: the program sets the radio-to-PC
// direction first, then PC-to-radio, and must, since a sentence after the
// PC-to-radio chain is passed on instead of acted on.
//
// Faults (sim/faults.h), all on the PC's line:
//   silent           the receiver acts on what it hears but sends nothing to the
//                    PC at all (no answers, position sentences, echo, passing).
//   badChecksumFirst the first answer carries a wrong "*hh" (the PC ignores it).
//   echo             every byte from the PC is sent straight back to the PC.
//   noiseBytes       that many line-noise bytes (0x80-0xFF, never 0) go out
//                    right before every answer.
//   replyDelayMs     added to answerMs.
//   chatterBytes     that many bytes of "$GPTXT" status text (never holding
//                    "PRT,") go out right before every answer, after the noise.
//   offUntilMs       deaf and mute until then (the cabled radios keep running
//                    on their own); then on as at power-up, without chains.
//   repeatReplies    every answer (1) or one in N sent twice, back to back.
//   queueReplies     answers in turn: each answer time runs from the start of
//                    the answer before.
// Own knobs, see ReceiverOptions.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/line_helpers.h"
#include "sim/world.h"

namespace sim {

enum class PortAnswer {
  normal,    // "$PZRVR,PRT,<letter>*hh\r\n"
  noPrt,     // "$PZRVR,ERR,PZRVQ*hh\r\n": an answer without "PRT,"
  prtAtEnd,  // "$PZRVR,PRT," and nothing after it: "PRT," is the very last byte
};

struct ReceiverOptions {
  Faults faults;
  char pcPort = 'A';  // the receiver port the PC is cabled to
  PortAnswer portAnswer = PortAnswer::normal;
  // What the answer names as the PC's port: 0 the real letter, otherwise this
  // character as it stands (any letter or digit, or something worse).
  char reportedLetter = 0;
  bool lowerCaseLetter = false;  // the letter in the answer in lower case
  int32_t answerMs = 2;          // from the sentence's end to the first answer byte
  // Position sentences ("$GPGGA", about 70 bytes) on the PC's port, as a logging
  // receiver sends them, before and after the chain is set: one every
  // positionPeriodMs (0: none), the first positionFirstMs after power-up.
  int32_t positionPeriodMs = 0;
  int32_t positionFirstMs = 500;
  // From this time on (ms after the start) nothing more reaches the PC, as
  // from a receiver that hangs with its chain set (-1: never).
  int32_t silentAfterMs = -1;
  // It answers this many sentences from the PC (those heard() keeps); from
  // the end of the next one on nothing more reaches the PC, chain or not
  // (-1: never): a receiver that falls silent at a given step of a run.
  int silentAfterSentences = -1;
};

class ReceiverModel : public LineDevice {
 public:
  explicit ReceiverModel(ReceiverOptions options = {});

  // A device of type T cabled to the receiver's port letter ("A"-"D", not the
  // PC's and not taken yet). Call after the receiver itself is attached.
  template <typename T, typename... Args>
  T& plug(char letter, Args&&... args) {
    Port& port = freePort(letter);
    T& device = world_->add<T>(std::forward<Args>(args)...);
    auto [toDevice, fromDevice] = cable(*world_, port, device);
    port.toDevice = toDevice;
    port.device = &device;
    device.attach(*world_, *fromDevice);
    return device;
  }

  void attach(World& world, Wire& out) override;
  void deliver(uint8_t byte, Nanos at) override;  // from the PC
  Nanos nextWake() const override;
  void wake(Nanos now) override;

  // Everything heard from the PC as sentences, each with its ending bytes as
  // they came. In daisy-chain mode only "$PZRVS,DSY,OFF" is kept (the rest is
  // the radio's traffic).
  const std::vector<std::string>& heard() const { return heard_; }
  // The port bytes arriving on letter are passed to, or 0.
  char chainedTo(char letter) const;
  char pcPort() const { return options_.pcPort; }
  const ReceiverOptions& options() const { return options_; }

 private:
  struct Port : Endpoint {
    ReceiverModel* owner = nullptr;
    char letter = 0;
    Wire* toDevice = nullptr;
    Device* device = nullptr;
    void deliver(uint8_t byte, Nanos at) override { owner->fromPort(letter, byte, at); }
  };

  Port& freePort(char letter);
  void fromPort(char letter, uint8_t byte, Nanos at);
  void powerUp(Nanos at);
  void sentenceEnded(const std::string& text, Nanos at);
  void answer(const std::string& body, bool withEnding, Nanos at);
  void sendToPc(uint8_t byte, Nanos at);
  void noteHeard(uint8_t byte, bool ending, bool keep);

  ReceiverOptions options_;
  Port ports_[4];
  ReplyQueue pending_;
  char chain_[4] = {0, 0, 0, 0};  // by source port
  bool poweredUp_ = false;
  Nanos nextPosition_ = kNever;
  std::string line_;  // text of the sentence being received
  bool lineTooLong_ = false;
  bool lastWasEnding_ = true;
  int answers_ = 0;
  Nanos busyFrom_ = 0;  // a queueing receiver's next answer starts no sooner
  NoiseSource noise_{0x2545F491u};
  std::vector<std::string> heard_;
  int sentences_ = 0;  // ended sentences heard() keeps
  bool mutedBySentences_ = false;
};

}  // namespace sim
