#include "io/clock.h"

#include "platform/clock.h"

namespace {

const ClockSeam platformClock{platform::monotonicMs, platform::sleepUntilMs, platform::waitInputUntilMs};
ClockSeam seam = platformClock;

}  // namespace

int32_t msClock() { return seam.now(); }

void delayMs(int32_t ms) {
  const int32_t target = msClock() + ms;
  while (msClock() < target) seam.sleepUntil(target);
}

void setDeadline(Deadline& deadline, int32_t ms) { deadline = msClock() + ms; }

bool deadlinePassed(Deadline deadline) { return msClock() >= deadline; }

void idleUntil(Deadline deadline) {
  if (msClock() < deadline) seam.idleUntil(deadline);
}

void setClockSeam(const ClockSeam& s) { seam = s; }
void resetClockSeam() { seam = platformClock; }
