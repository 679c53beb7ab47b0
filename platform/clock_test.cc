// The platform clock's sleep on POSIX: a signal ends it early, so that the
// program's waits look at an end asked for at once instead of sleeping on.
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

namespace platform {
namespace {

void nothing(int) {}

TEST(PlatformSleep, ASignalEndsItEarlyAndWithoutOneItRunsToTheTarget) {
  struct sigaction quiet {};
  quiet.sa_handler = nothing;
  sigemptyset(&quiet.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGALRM, &quiet, &before), 0);

  itimerval once{};
  once.it_value.tv_usec = 50'000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &once, nullptr), 0);
  int32_t start = monotonicMs();
  sleepUntilMs(start + 3000);
  const int32_t woken = monotonicMs() - start;
  // Wide limits: the signal comes after 50 ms on a busy machine too.
  EXPECT_GE(woken, 40);
  EXPECT_LT(woken, 1500) << "the signal did not end the sleep";

  start = monotonicMs();
  sleepUntilMs(start + 100);
  EXPECT_GE(monotonicMs() - start, 100);

  sigaction(SIGALRM, &before, nullptr);
}

}  // namespace
}  // namespace platform
