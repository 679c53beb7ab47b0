/*
 * Works out a port's name, the time bytes need on the line and when a lost device may be tried
 * again. The OS file calls these helpers from its writes and waits, and supplies the serialLine
 * calls used here. The caller keeps the times; only the chosen names live here.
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

// 8N1: a start bit, 8 data bits and a stop bit a byte.
int64_t lineMicros(long baud, size_t count) {
  // Ten bits a byte, in microseconds: one byte at 9600 baud gives 1041.
  return baud > 0 ? static_cast<int64_t>(count) * 10'000'000 / baud : 0;
}

}  // namespace

int64_t sentByAfterWrite(int64_t sentByUs, long baud, size_t count) {
  const int64_t nowUs = int64_t{monotonicMs()} * 1000;
  // Bytes queue behind those still leaving; on an idle line they start now.
  return (sentByUs > nowUs ? sentByUs : nowUs) + lineMicros(baud, count);
}

int32_t sentByMs(int64_t sentByUs) { return static_cast<int32_t>((sentByUs + 999) / 1000); }

int32_t serialLineMs(const SerialDevice* d, size_t count) {
  return static_cast<int32_t>((lineMicros(d != nullptr ? serialLineBaud(d) : 0, count) + 999) / 1000);
}

const char* portLabel(int index) { return index == 0 ? "COM1" : "COM2"; }

// The speed is kept only once it held, so a reopen never applies a refused one.
bool serialConfigure(SerialDevice* d, long baud) {
  if (d == nullptr || serialLost(d)) return false;
  if (!serialLineSet(d, baud)) return false;
  serialLineKept(d, baud);
  return true;
}

std::string portWords(int index, const std::string& name) {
  return portsChosenWithOption() ? name : std::string(portLabel(index)) + " (" + name + ")";
}

// Stamped before the try, so a failed one also waits REOPEN_MS.
bool reopenDue(int32_t& lastTryMs) {
  if (monotonicMs() - lastTryMs < REOPEN_MS) return false;
  lastTryMs = monotonicMs();
  return true;
}

// False when untilMs comes first or the sleep ends early.
bool sleepUntilReopenDue(int32_t lastTryMs, int32_t untilMs) {
  const int32_t retryAt = lastTryMs + REOPEN_MS;
  sleepUntilMs(retryAt - untilMs < 0 ? retryAt : untilMs);
  return monotonicMs() - retryAt >= 0;
}

void setSerialDeviceName(int index, const char* name) {
  namedDevice[index == 0 ? 0 : 1] = name != nullptr ? name : "";
}

// The pointer may go stale once setSerialDeviceName changes this port.
const char* serialDeviceName(int index) {
  if (const std::string& named = namedDevice[index == 0 ? 0 : 1]; !named.empty()) return named.c_str();
  const char* fromEnv = std::getenv(index == 0 ? "VANTREL_COM1" : "VANTREL_COM2");
  if (fromEnv != nullptr && fromEnv[0] != '\0') return fromEnv;
  return defaultSerialDeviceName(index == 0 ? 0 : 1);
}

}  // namespace platform
