// What the Windows key reader (console_keys_win.cc) asks of the rest of the
// console (console_win.cc): standard input, whether it is a console in key
// mode, and the end asked for. Only those two files include this.
#pragma once

#include <windows.h>

namespace platform::win_console {

// Standard input's handle (looked up on first use).
HANDLE standardInput();
// Standard input is a console in key mode.
bool inKeyMode();
// An end was asked for (pendingEnd() is not 0).
bool endAsked();
// Standard input closed: noted and said now; CONSOLE_CLOSED.
int closedNow();

}  // namespace platform::win_console
