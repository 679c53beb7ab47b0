// What the POSIX key reader (console_keys_posix.cc) asks of the rest of the
// console (console_posix.cc): key mode, the end asked for and the wait for
// input that a signal cuts short. Only those two files include this.
#pragma once

namespace platform::posix_console {

// Standard input is a terminal in key mode.
bool inKeyMode();
// An end was asked for (pendingEnd() is not 0).
bool endAsked();
// Standard input closed or hung up: noted and said now.
void noteClosedNow();
// Waits for input on standard input for up to timeoutMs (-1: no limit):
// poll's result; -1 at once when an end was asked for, also one that comes
// just before the wait.
int waitForKeys(int timeoutMs);

}  // namespace platform::posix_console
