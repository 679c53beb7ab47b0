// The program's millisecond clock and the waits built on it.
#pragma once

#include <cstdint>

using Deadline = int32_t;

// Milliseconds since program start (signed 32-bit; valid for about 24.8 days).
int32_t msClock();

// Waits until msClock() is no longer below msClock() + ms. Takes no serial byte.
void delayMs(int32_t ms);

void setDeadline(Deadline& deadline, int32_t ms);

// True in the very millisecond the deadline is reached.
bool deadlinePassed(Deadline deadline);

// Once an end is requested (endRequested(), io/console.h) every wait is cut
// short: delayMs returns, deadlines count as passed, idleUntil does not wait.
// While an UncutWaits lives they run their full length instead, so a
// programming pass, leaving the radio's set-up mode and releasing the chain
// are never broken off half way. They nest.
struct UncutWaits {
  UncutWaits();
  ~UncutWaits();
  UncutWaits(const UncutWaits&) = delete;
  UncutWaits& operator=(const UncutWaits&) = delete;
};

// While a WaitsCutAt lives, every wait is cut short from atMs (msClock()) on
// as at an end asked for, UncutWaits still winning: a stage given a time
// limit stops where an end would stop it. Nested ones keep the earliest.
struct WaitsCutAt {
  explicit WaitsCutAt(int32_t atMs);
  ~WaitsCutAt();
  WaitsCutAt(const WaitsCutAt&) = delete;
  WaitsCutAt& operator=(const WaitsCutAt&) = delete;

 private:
  bool before_;
  int32_t beforeAt_;
};

// True once an end is requested (or a WaitsCutAt's time has come) and no
// UncutWaits lives: a loop of requests stops sending then, but one under an UncutWaits (a pass's read back)
// goes on to its end.
bool waitsCutShort();

// Hands the processor back until input may be waiting on the serial port or the
// deadline comes. Receive loops call it only after getByte found nothing and
// nothing is left to send; it never consumes a byte.
void idleUntil(Deadline deadline);

// Where the time comes from and how the waits pass it. The default is the
// platform's monotonic clock; a test installs a virtual clock that advances
// straight to the next event.
struct ClockSeam {
  int32_t (*now)();
  // Both may return early, after a signal: the waits look again.
  void (*sleepUntil)(int32_t ms);  // pass time up to ms, no input looked at
  void (*idleUntil)(int32_t ms);   // pass time up to ms or until input waits
};
void setClockSeam(const ClockSeam& seam);
void resetClockSeam();
