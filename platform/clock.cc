// The waits shared by every OS: the input wait goes to whatever the serial
// layer registered, or sleeps when nothing is registered.
#include "platform/clock.h"

namespace platform {

namespace {

InputWaiter inputWaiter = nullptr;

}  // namespace

void waitInputUntilMs(int32_t ms) {
#ifndef VANTREL_BUSY_WAIT
  if (inputWaiter != nullptr)
    inputWaiter(ms);
  else
    sleepUntilMs(ms);
#else
  (void)ms;
#endif
}

void setInputWaiter(InputWaiter waiter) { inputWaiter = waiter; }

}  // namespace platform
