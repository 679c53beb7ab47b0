// ComPort over the serial class library (the vantrel build). open always
// sends 0xFF and waits up to a second for a byte to throw away; close first
// sends what was put (for no longer than it takes on the line), then drops
// what still waits and gives the port back its earlier line settings.
#include "platform/serial_lib.h"
#include "port/com_port.h"

namespace {

constexpr size_t RECEIVE_QUEUE_SIZE = 4096;
constexpr size_t TRANSMIT_QUEUE_SIZE = 2048;
constexpr uint16_t OPEN_READ_MS = 1000;

platform::SerialPort* portObject = nullptr;
platform::SerialLink* linkObject = nullptr;

}  // namespace

void ComPort::open(int16_t portIndex, int16_t newBaud) {
  baud = newBaud;
  close();
  // COM1 at the library's standard address and line; anything else is COM2.
  if (portIndex == 0)
    portObject = platform::serialPortCreate(0, 0, 0, RECEIVE_QUEUE_SIZE, TRANSMIT_QUEUE_SIZE);
  else
    portObject = platform::serialPortCreate(1, 0x2F8, 3, RECEIVE_QUEUE_SIZE, TRANSMIT_QUEUE_SIZE);
  // A port that could not be set up leaves the handles empty: the other
  // operations then act as on a closed port, and the program finds silence.
  if (portObject != nullptr) linkObject = platform::serialLinkCreate(portObject);
  platform::LineSettings* settings = nullptr;
  if (linkObject != nullptr) {
    settings = platform::lineSettingsCreate(linkObject);
    platform::lineSettingsSetSpeed(settings, static_cast<int32_t>(baud));
    platform::lineSettingsBind(settings, linkObject);
    platform::serialLinkWrite(linkObject, 0xFF);
    tapSent(0xFF);
    const int discarded = platform::serialLinkRead(linkObject, OPEN_READ_MS);
    if (discarded != platform::SERIAL_LIB_TIMEOUT) tapReceived(static_cast<uint8_t>(discarded));
  }
  port = portIndex;
  platform::lineSettingsDelete(settings);
}

// Works on what is held, so it does nothing on a closed port and still
// releases an open with index -1, which leaves port at -1 with the device held.
void ComPort::close() {
  if (linkObject != nullptr) {
    // The last thing put before a close is often what matters most (the
    // daisy chain's release, a radio told to leave its set-up mode): it goes
    // out, unless the line will not take it within its time. Emptying the
    // OS's queue after that could still drop bytes a pseudo-terminal's far
    // end had not yet read, so it is emptied only then.
    const bool sent = platform::serialPortDrain(portObject);
    platform::serialPortEmptyQueue(portObject, platform::RECEIVE_QUEUE, 0);
    if (!sent) platform::serialPortEmptyQueue(portObject, platform::TRANSMIT_QUEUE, 0);
    platform::serialLinkDelete(linkObject);
    linkObject = nullptr;
  }
  if (portObject != nullptr) {
    platform::serialPortDelete(portObject);
    portObject = nullptr;
  }
  port = -1;
}

void ComPort::putByte(int16_t byte) {
  if (linkObject == nullptr) return;
  (void)platform::serialLinkWrite(linkObject, static_cast<uint8_t>(byte & 0xFF));
  tapSent(static_cast<uint8_t>(byte & 0xFF));
}

void ComPort::putBytes(const uint8_t* bytes, int count) {
  if (linkObject == nullptr || count <= 0) return;
  (void)platform::serialLinkWriteBytes(linkObject, bytes, static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) tapSent(bytes[i]);
}

int16_t ComPort::getByte() {
  if (linkObject == nullptr) return -1;
  const int result = platform::serialLinkRead(linkObject, 0);
  if (result == platform::SERIAL_LIB_TIMEOUT) return -1;
  tapReceived(static_cast<uint8_t>(result));
  return static_cast<int16_t>(result);
}

bool ComPort::ready() const { return linkObject != nullptr; }

bool ComPort::lost() const { return platform::serialLinkLost(linkObject); }
