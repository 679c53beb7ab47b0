// What the OS files of the serial device share about a lost device: how it is
// named in messages and how often its path is tried again; and the two steps
// each OS file gives serialConfigure, which is written once above them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct SerialDevice;

// Sets the open device's line to baud, 8N1, raw, no flow control; true when
// it holds.
bool serialLineSet(SerialDevice* device, long baud);
// The settings to give the device again when it comes back after a loss.
void serialLineKept(SerialDevice* device, long baud);

// The speed the line runs at, for the time bytes take on it.
long serialLineBaud(const SerialDevice* device);
// When bytes handed to the OS now will have left the line, in microseconds
// of platform::monotonicMs(): behind sentByUs, what went before them.
int64_t sentByAfterWrite(int64_t sentByUs, long baud, size_t count);
// sentByUs in whole ms, rounded up.
int32_t sentByMs(int64_t sentByUs);

constexpr int32_t REOPEN_MS = 500;

// "COM1" or "COM2", as the messages name the port.
const char* portLabel(int index);
// The port as messages name it: "COM1 (/dev/ttyUSB0)", or the device alone
// where --port names it (choosePortsWithOption).
std::string portWords(int index, const std::string& name);

// True when REOPEN_MS have passed since lastTryMs (the loss or the last try);
// the try then counts from now.
bool reopenDue(int32_t& lastTryMs);

// A wait on a lost device: sleeps until the next try is due or untilMs comes,
// whichever is first. True when the try is due; false when untilMs came or a
// signal ended the sleep early, and the caller should look again.
bool sleepUntilReopenDue(int32_t lastTryMs, int32_t untilMs);

}  // namespace platform
