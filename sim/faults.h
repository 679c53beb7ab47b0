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
  // A reply carries no request of its own, so a radio that says things twice
  // or answers a backlog in turn can make a reader take one answer for another.
  int repeatReplies = 0;      // 1: every reply goes out twice, back to back; N: one reply in N does
  bool queueReplies = false;  // requests answered in turn: each answer's time runs from the one before
};

// When an answer due answerMs after its request arrived at `at` starts: at once
// on its own schedule, or, for a radio that queues, no sooner than answerMs
// after the answer before it (busyFrom, updated).
inline int64_t answerStart(const Faults& f, int64_t at, int64_t answerNanos, int64_t& busyFrom) {
  int64_t from = at;
  if (f.queueReplies && busyFrom > from) from = busyFrom;
  busyFrom = from + answerNanos;
  return busyFrom;
}

// Whether the reply numbered index (0 first) goes out a second time.
inline bool repeatsReply(const Faults& f, int index) {
  return f.repeatReplies > 0 && (index + 1) % f.repeatReplies == 0;
}

}  // namespace sim
