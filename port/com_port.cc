#include "port/com_port.h"

#include <cstdlib>

ComPort comPort;

void exitHook() { comPort.close(); }

namespace {

// Registered right after the record is built, so every end of the process,
// also an exit with status -1 from deep inside a menu, releases the port.
const bool exitHookRegistered = (std::atexit(exitHook) == 0);

}  // namespace
