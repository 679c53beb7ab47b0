// A minimal radio: speaks the binary request/reply framing and nothing more.
// Enough to exercise the protocol and the daisy chain without a radio family.
//
// What it hears. Requests are hunted for byte by byte: the address 1, a command
// byte it knows, that command's request data, and a checksum that makes the
// whole frame add up to 0 modulo 256. When a frame fails, the hunt goes on
// from the byte after its address (a real request may start inside it).
// Known commands and their data lengths (request / reply), the radio's own:
//   2, 4, 14, 18, 20, 24, 26, 30       0 / 1
//   3, 5, 7, 13, 17, 19, 23, 25, 29,
//   31, 34                             1 / 1
//   33                                 2 / 1
//   32                                 3 / 1
//   28                                 0 / 2
// What it answers. Every good request is answered, answerMs after its checksum
// byte arrived, with 01, command | 0x80, the reply data and the checksum. The
// data are replyData[command] when given (cut or padded with zeros to the
// reply length), else defaultData.
//
// Faults (sim/faults.h):
//   silent           hears and records requests, answers nothing.
//   badChecksumFirst the first reply goes out with its checksum off by one;
//                    with goodCopyAfterBad a correct copy follows straight on.
//   echo             every byte received is sent straight back.
//   noiseBytes       that many line-noise bytes (0x80-0xFF, never a 1) right
//                    before every reply.
//   replyDelayMs     added to answerMs.
//   chatterBytes     that many bytes of ASCII status text (never a 1) right
//                    before every reply, after the noise.
//   offUntilMs       deaf and mute until then; then on, the hunt starting afresh.
//   repeatReplies    every reply (1) or one in N sent twice, back to back.
//   queueReplies     answers in turn: each answer time runs from the start of
//                    the answer before.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/faults.h"
#include "sim/line_helpers.h"
#include "sim/world.h"

namespace sim {

struct GenericRadioOptions {
  Faults faults;
  std::vector<uint8_t> defaultData = {0x05, 0x00};
  std::map<uint8_t, std::vector<uint8_t>> replyData;  // by command byte
  bool goodCopyAfterBad = false;
  int32_t answerMs = 2;
};

class GenericRadioModel : public LineDevice {
 public:
  explicit GenericRadioModel(GenericRadioOptions options = {});

  void deliver(uint8_t byte, Nanos at) override;
  Nanos nextWake() const override;
  void wake(Nanos now) override;

  struct Request {
    Nanos at;                    // arrival of its checksum byte
    std::vector<uint8_t> frame;  // as heard, checksum included
  };
  // Every good request, in order (answered or not).
  const std::vector<Request>& requests() const { return requests_; }
  const GenericRadioOptions& options() const { return options_; }

 private:
  void hunt(uint8_t byte, Nanos at);
  void reply(uint8_t command, Nanos at);

  GenericRadioOptions options_;
  ReplyQueue pending_;
  std::vector<uint8_t> frame_;  // the request being collected
  int replies_ = 0;
  Nanos busyFrom_ = 0;  // a queueing radio's next answer starts no sooner
  NoiseSource noise_{0x1234567u};
  std::vector<Request> requests_;
};

}  // namespace sim
