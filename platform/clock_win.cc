// Platform time on Windows: QueryPerformanceCounter, which is monotonic and
// unaffected by changes of the time of day. Sleep has the system timer's
// granularity (15.6 ms by default); the timer is set to 1 ms for the life of
// the process so that a wait ends within a millisecond of its target.
#include <windows.h>
// timeapi.h after windows.h.
#include <timeapi.h>

#include "platform/clock.h"

namespace platform {

namespace {

struct Counter {
  int64_t frequency;
  int64_t start;
};

// The zero point, taken at first use; a function-local so that a caller in
// another file's start-up code cannot see it unset.
const Counter& counter() {
  static const Counter c = [] {
    LARGE_INTEGER f, now;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&now);
    return Counter{f.QuadPart, now.QuadPart};
  }();
  return c;
}

// Take it at load, before the entry function runs.
[[maybe_unused]] const bool zeroTaken = (counter(), true);

// Sets the 1 ms timer at load and gives it back when the process ends.
struct TimerResolution {
  TimerResolution() { timeBeginPeriod(1); }
  ~TimerResolution() { timeEndPeriod(1); }
} const timerResolution;

}  // namespace

int32_t monotonicMs() {
  const Counter& c = counter();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const int64_t elapsed = now.QuadPart - c.start;
  // Whole seconds and the rest apart, so the product cannot overflow.
  return static_cast<int32_t>(elapsed / c.frequency * 1000 + elapsed % c.frequency * 1000 / c.frequency);
}

constexpr int32_t SLEEP_SLICE_MS = 50;

void sleepUntilMs(int32_t ms) {
#ifndef VANTREL_BUSY_WAIT
  // Sleep may end a little early or late; go on until the count is reached,
  // in slices, so that the caller sees an end asked for by Ctrl-C soon.
  const int32_t until = ms - monotonicMs() > SLEEP_SLICE_MS ? monotonicMs() + SLEEP_SLICE_MS : ms;
  for (int32_t now = monotonicMs(); now < until; now = monotonicMs()) Sleep(static_cast<DWORD>(until - now));
#else
  (void)ms;
#endif
}

}  // namespace platform
