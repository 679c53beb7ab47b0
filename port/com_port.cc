#include "port/com_port.h"

#include <cstdlib>

ComPort comPort;

void exitHook() { comPort.close(); }

namespace {

const PortTap* activeTap = nullptr;

}  // namespace

void setPortTap(const PortTap* tap) { activeTap = tap; }

void tapSent(uint8_t byte) {
  if (activeTap != nullptr) activeTap->sent(byte);
}

void tapReceived(uint8_t byte) {
  if (activeTap != nullptr) activeTap->received(byte);
}

namespace {

// Registered right after the record is built, so every end of the process
// through exit releases the port, whichever path of the program led there.
const bool exitHookRegistered = (std::atexit(exitHook) == 0);

}  // namespace
