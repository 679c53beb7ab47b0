/*
 * Turns each wait into an absolute time on the seam's clock and ends it early once cutShort()
 * holds, which a living UncutWaits prevents by keeping uncutDepth above zero.
 */
#include "io/clock.h"

#include "io/console.h"
#include "platform/clock.h"

namespace {

const ClockSeam platformClock{platform::monotonicMs, platform::sleepUntilMs, platform::waitInputUntilMs};
ClockSeam seam = platformClock;
int uncutDepth = 0;

// An end was requested and no step that must finish is running.
bool cutShort() { return uncutDepth == 0 && endRequested(); }

}  // namespace

int32_t msClock() { return seam.now(); }

void delayMs(int32_t ms) {
  // Fixed once, so a sleep that wakes early resumes toward the same end: 1000 ms begun at 500 aims
  // at 1500 throughout.
  const int32_t target = msClock() + ms;
  while (msClock() < target && !cutShort()) seam.sleepUntil(target);
}

void setDeadline(Deadline& deadline, int32_t ms) { deadline = msClock() + ms; }

bool deadlinePassed(Deadline deadline) { return msClock() >= deadline || cutShort(); }

void idleUntil(Deadline deadline) {
  if (msClock() < deadline && !cutShort()) seam.idleUntil(deadline);
}

bool waitsCutShort() { return cutShort(); }

UncutWaits::UncutWaits() { ++uncutDepth; }
UncutWaits::~UncutWaits() { --uncutDepth; }

void setClockSeam(const ClockSeam& s) { seam = s; }
void resetClockSeam() { seam = platformClock; }
