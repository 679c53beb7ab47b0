/*
 * Chooses and words the names of the two ports, applies a speed to an open device, and paces the
 * attempts to reopen a lost one.
 */
#include "platform/serial_device.h"

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/serial_ports.h"
#include "platform/serial_reopen.h"

namespace platform {

namespace {

std::string namedDevice[2];

}  // namespace

const char* portLabel(int index) { return index == 0 ? "COM1" : "COM2"; }

bool serialConfigure(SerialDevice* d, long baud) {
  if (d == nullptr || serialLost(d)) return false;
  if (!serialLineSet(d, baud)) return false;
  // Reached only once the speed was applied, so a refused one is not kept.
  serialLineKept(d, baud);
  return true;
}

std::string portWords(int index, const std::string& name) {
  return portsChosenWithOption() ? name : std::string(portLabel(index)) + " (" + name + ")";
}

bool reopenDue(int32_t& lastTryMs) {
  if (monotonicMs() - lastTryMs < REOPEN_MS) return false;
  // The try is stamped here, so a caller that gets true should reopen now; the next true is
  // REOPEN_MS away.
  lastTryMs = monotonicMs();
  return true;
}

bool sleepUntilReopenDue(int32_t lastTryMs, int32_t untilMs) {
  const int32_t retryAt = lastTryMs + REOPEN_MS;
  sleepUntilMs(retryAt - untilMs < 0 ? retryAt : untilMs);
  // False means untilMs came first; lastTryMs stays unchanged for reopenDue.
  return monotonicMs() - retryAt >= 0;
}

void setSerialDeviceName(int index, const char* name) {
  namedDevice[index == 0 ? 0 : 1] = name != nullptr ? name : "";
}

const char* serialDeviceName(int index) {
  // This pointer is into namedDevice and may dangle after the next setSerialDeviceName for that
  // port.
  if (const std::string& named = namedDevice[index == 0 ? 0 : 1]; !named.empty()) return named.c_str();
  const char* fromEnv = std::getenv(index == 0 ? "VANTREL_COM1" : "VANTREL_COM2");
  if (fromEnv != nullptr && fromEnv[0] != '\0') return fromEnv;
  return defaultSerialDeviceName(index == 0 ? 0 : 1);
}

}  // namespace platform
