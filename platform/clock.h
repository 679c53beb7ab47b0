// Platform time: a monotonic millisecond count and ways to pass time without
// spinning. With VANTREL_BUSY_WAIT both waits return at once, so every wait of
// the program becomes a pure busy poll (kept only to measure the difference).
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since program start from the monotonic clock (a change of the
// time of day cannot disturb a wait).
int32_t monotonicMs();

// Sleeps until monotonicMs() reaches ms, or less when a signal comes (or, on
// Windows, after a short slice, so that an end asked for from another thread
// is seen soon).
void sleepUntilMs(int32_t ms);

// Blocks until the registered input source has something for us or ms comes.
// Without a source it sleeps like sleepUntilMs.
void waitInputUntilMs(int32_t ms);

// The serial layer registers how to wait for its device (poll on its
// descriptor, a wait on a handle); nullptr removes it.
using InputWaiter = void (*)(int32_t untilMs);
void setInputWaiter(InputWaiter waiter);

}  // namespace platform
