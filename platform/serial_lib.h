// The serial class library of the vantrel build, our own, over the serial
// device: a port object with a receive and a transmit queue, a link over it
// with byte write and byte read with a time-out, and line-settings objects
// that remember the settings they replace. Only the library back-end of
// ComPort uses it. Every line is 8 data bits, no parity, 1 stop bit, no flow
// control; only the speed varies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/serial_device.h"

namespace platform {

constexpr int SERIAL_LIB_OK = 0;
constexpr int SERIAL_LIB_TIMEOUT = -802;       // read: no byte within the time-out
constexpr int SERIAL_LIB_BAD_ARGUMENT = -803;  // a queue or speed it does not know
constexpr int SERIAL_LIB_TX_FULL = -805;       // write: the transmit queue is full

constexpr int RECEIVE_QUEUE = 0;
constexpr int TRANSMIT_QUEUE = 1;

// A ring of bytes of fixed capacity.
struct ByteQueue {
  std::vector<uint8_t> slots;
  size_t head = 0;
  size_t count = 0;
};

// What a line runs at: the settings the device had when the port was opened,
// or 8N1 at baud.
struct LineState {
  bool asFound = true;
  int32_t baud = 0;
};

struct SerialPort {
  SerialDevice* device = nullptr;
  ByteQueue received;
  ByteQueue toSend;
  LineState line;
};

struct SerialLink {
  SerialPort* port = nullptr;
  LineState before;  // given back when the link is deleted
};

struct LineSettings {
  SerialLink* link = nullptr;
  LineState remembered;  // given back when the object is deleted
};

// Opens COM<number+1> and holds it. baseAddress and irq 0 mean the port's
// usual ones (COM1 0x3F8, IRQ 4; COM2 0x2F8, IRQ 3), the only ones there are.
// nullptr when the device cannot be opened or is asked for elsewhere (the
// reason is on standard error). The first port turns the break keys off
// for the rest of the process, and idleUntil waits on the newest port.
SerialPort* serialPortCreate(int number, int baseAddress, int irq, size_t receiveSize, size_t sendSize);
// Empties nothing; gives the device back its settings from before the port.
void serialPortDelete(SerialPort* port);
// Sends what the transmit queue holds and waits until all that was written
// has left the line, for no longer than those bytes take at the line's speed
// (at most a full transmit queue's) and DRAIN_MARGIN_MS. True when it has;
// what is left then is for serialPortEmptyQueue to drop.
bool serialPortDrain(SerialPort* port);
constexpr int32_t DRAIN_MARGIN_MS = 100;
// Discards count bytes of the queue (0: all of it) and what the OS holds for
// that direction.
int serialPortEmptyQueue(SerialPort* port, int queue, size_t count);

// 9600 8N1 without flow control; the port's settings before are remembered.
SerialLink* serialLinkCreate(SerialPort* port);
void serialLinkDelete(SerialLink* link);
// Queues the byte (sent at once when the line is free); SERIAL_LIB_TX_FULL
// when the transmit queue is full.
int serialLinkWrite(SerialLink* link, uint8_t byte);
// Queues count bytes and hands them to the device together; the bytes that
// found the transmit queue full are dropped (SERIAL_LIB_TX_FULL).
int serialLinkWriteBytes(SerialLink* link, const uint8_t* bytes, size_t count);
// The next received byte 0-255 as soon as there is one, else
// SERIAL_LIB_TIMEOUT after timeoutMs (at once for 0). Waits without spinning.
int serialLinkRead(SerialLink* link, uint16_t timeoutMs);
// True while the device behind the link is lost (an adapter pulled out):
// what is written meanwhile goes nowhere.
bool serialLinkLost(const SerialLink* link);

// Remembers the link's current settings and applies its own, 1200 8N1.
LineSettings* lineSettingsCreate(SerialLink* link);
// Applies the speed; the settings stay as they were when it is not accepted.
int lineSettingsSetSpeed(LineSettings* settings, int32_t baud);
// Takes the link's now-current settings as the ones to give back.
void lineSettingsBind(LineSettings* settings, SerialLink* link);
// Gives back the remembered settings.
void lineSettingsDelete(LineSettings* settings);

}  // namespace platform
