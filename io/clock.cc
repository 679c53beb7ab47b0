#include "io/clock.h"

#include "io/end_request.h"
#include "platform/clock.h"

namespace {

const ClockSeam platformClock{platform::monotonicMs, platform::sleepUntilMs, platform::waitInputUntilMs};
ClockSeam seam = platformClock;
int uncutDepth = 0;
bool cutting = false;  // a WaitsCutAt lives
int32_t cutAt = 0;

// An end was requested, or the time a stage was given is up, and no step
// that must finish is running.
bool cutShort() { return uncutDepth == 0 && (endRequested() || (cutting && seam.now() >= cutAt)); }

// Where a wait for target stops early: at the cut, while one is set.
int32_t waitTarget(int32_t target) { return cutting && uncutDepth == 0 && cutAt < target ? cutAt : target; }

}  // namespace

int32_t msClock() { return seam.now(); }

void delayMs(int32_t ms) {
  const int32_t target = msClock() + ms;
  while (msClock() < target && !cutShort()) seam.sleepUntil(waitTarget(target));
}

void setDeadline(Deadline& deadline, int32_t ms) { deadline = msClock() + ms; }

bool deadlinePassed(Deadline deadline) { return msClock() >= deadline || cutShort(); }

void idleUntil(Deadline deadline) {
  if (msClock() < deadline && !cutShort()) seam.idleUntil(waitTarget(deadline));
}

bool waitsCutShort() { return cutShort(); }

WaitsCutAt::WaitsCutAt(int32_t atMs) : before_(cutting), beforeAt_(cutAt) {
  if (!cutting || atMs < cutAt) cutAt = atMs;
  cutting = true;
}
WaitsCutAt::~WaitsCutAt() {
  cutting = before_;
  cutAt = beforeAt_;
}

UncutWaits::UncutWaits() { ++uncutDepth; }
UncutWaits::~UncutWaits() { --uncutDepth; }

void setClockSeam(const ClockSeam& s) { seam = s; }
void resetClockSeam() { seam = platformClock; }
