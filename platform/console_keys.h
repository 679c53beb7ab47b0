// The console's key reader, a library of its own (vantrel_console_keys): only
// the menus' programs link it; vantrelctl and vantrel-web read no key.
#pragma once

#include "platform/console.h"

namespace platform {

// The next key 0-255, or CONSOLE_EXTENDED_KEY for a cursor or function key.
// CONSOLE_CLOSED once the console closed or an end was asked for
// (pendingEnd()).
int consoleReadKey();

}  // namespace platform
