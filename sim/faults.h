// Fault knobs every device model understands. Each model documents how it
// carries them out; all are off by default.
#pragma once

#include <cstdint>

namespace sim {

struct Faults {
  bool silent = false;            // hears everything, answers nothing
  bool badChecksumFirst = false;  // the first reply goes out with a wrong checksum
  bool echo = false;              // every byte received is sent straight back
  int noiseBytes = 0;             // junk bytes sent before every reply
  int32_t replyDelayMs = 0;       // extra time before every reply
  int chatterBytes = 0;           // unrelated bytes sent before every reply (> 128 floods a window)
  int32_t offUntilMs = -1;        // switched off (deaf and mute) until then, then on as at power-up
};

}  // namespace sim
