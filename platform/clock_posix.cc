#include <errno.h>
#include <time.h>

#include "platform/clock.h"

namespace platform {

namespace {

int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Taken at load, before the entry function runs.
const int64_t startNs = monotonicNs();

}  // namespace

int32_t monotonicMs() { return static_cast<int32_t>((monotonicNs() - startNs) / 1'000'000); }

void sleepUntilMs(int32_t ms) {
#ifndef VANTREL_BUSY_WAIT
  // Sleep to the absolute instant the millisecond count reaches ms.
  const int64_t target = startNs + static_cast<int64_t>(ms) * 1'000'000;
  timespec ts{static_cast<time_t>(target / 1'000'000'000), static_cast<long>(target % 1'000'000'000)};
  // A signal ends the sleep early: the caller looks at the clock and at an
  // end asked for, and sleeps again if need be. Any other error would come
  // back at once, for ever, and is not retried here either.
  (void)clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
#else
  (void)ms;
#endif
}

}  // namespace platform
