#include "platform/serial_lib.h"

#include <iterator>

#include "platform/clock.h"
#include "platform/console.h"

namespace platform {

namespace {

// The port idleUntil waits on: the newest one still open.
SerialPort* waitPort = nullptr;

size_t freeSlots(const ByteQueue& q) { return q.slots.size() - q.count; }

void push(ByteQueue& q, uint8_t byte) {
  q.slots[(q.head + q.count) % q.slots.size()] = byte;
  ++q.count;
}

uint8_t pop(ByteQueue& q) {
  const uint8_t byte = q.slots[q.head];
  q.head = (q.head + 1) % q.slots.size();
  --q.count;
  return byte;
}

void drop(ByteQueue& q, size_t count) {
  if (count == 0 || count > q.count) count = q.count;
  q.head = (q.head + count) % q.slots.size();
  q.count -= count;
  if (q.count == 0) q.head = 0;
}

bool apply(SerialPort& port, const LineState& state) {
  if (state.asFound) {
    serialRestoreSettings(port.device);
  } else if (!serialConfigure(port.device, state.baud)) {
    return false;
  }
  port.line = state;
  return true;
}

// What the interrupt handler of a UART would have done by now: hand queued
// bytes to the device as far as it takes them, and take in what arrived.
void sendQueued(SerialPort& port) {
  while (port.toSend.count > 0) {
    const size_t run = port.toSend.slots.size() - port.toSend.head;
    const size_t chunk = port.toSend.count < run ? port.toSend.count : run;
    const int taken = serialWrite(port.device, &port.toSend.slots[port.toSend.head], static_cast<int>(chunk));
    if (taken <= 0) break;
    drop(port.toSend, static_cast<size_t>(taken));
  }
}

// Everything waiting, in one read of the device.
void receive(SerialPort& port) {
  SerialByte in[2048];
  const size_t room = freeSlots(port.received);
  if (room == 0) return;
  const int n = serialRead(port.device, in, static_cast<int>(room < std::size(in) ? room : std::size(in)));
  // Line errors are not passed on; the byte is queued like any other.
  for (int i = 0; i < n; ++i) push(port.received, in[i].byte);
}

void service(SerialPort& port) {
  sendQueued(port);
  receive(port);
}

// Waits until a byte is in the receive queue or untilMs comes, finishing
// pending sends meanwhile. Its callers have just looked at the device, so it
// waits first. Never returns early for a byte it does not queue.
void waitForByte(SerialPort& port, int32_t untilMs) {
  while (port.received.count == 0 && monotonicMs() < untilMs) {
    serialWait(port.device, untilMs, port.toSend.count > 0);
    service(port);
  }
}

// Registered only while waitPort is set.
void waitForInput(int32_t untilMs) { waitForByte(*waitPort, untilMs); }

void makeQueue(ByteQueue& q, size_t size) {
  q.slots.assign(size > 0 ? size : 1, 0);
  q.head = 0;
  q.count = 0;
}

// The devices stand at the PC's usual places only: COM1 at 0x3F8 on IRQ 4,
// COM2 at 0x2F8 on IRQ 3 (0 asks for the usual one). A port asked for
// elsewhere is refused rather than quietly opened at its usual place.
bool usualPlace(int number, int baseAddress, int irq) {
  const bool com1 = number == 0;
  const int usualAddress = com1 ? 0x3F8 : 0x2F8;
  const int usualIrq = com1 ? 4 : 3;
  if ((baseAddress == 0 || baseAddress == usualAddress) && (irq == 0 || irq == usualIrq)) return true;
  reportError("no COM%d at address 0x%X, IRQ %d: it is at 0x%X, IRQ %d", com1 ? 1 : 2, baseAddress, irq,
              usualAddress, usualIrq);
  return false;
}

}  // namespace

SerialPort* serialPortCreate(int number, int baseAddress, int irq, size_t receiveSize, size_t sendSize) {
  static bool breakKeysOff = false;
  if (!breakKeysOff) {
    ignoreBreakKeys();
    breakKeysOff = true;
  }
  if (!usualPlace(number, baseAddress, irq)) return nullptr;
  SerialDevice* device = serialOpen(number);
  if (device == nullptr) return nullptr;
  SerialPort* port = new SerialPort;
  port->device = device;
  // Deleting the port gives the line back; so does a signal that ends us.
  serialRestoreOnSignal(device, true);
  makeQueue(port->received, receiveSize);
  makeQueue(port->toSend, sendSize);
  waitPort = port;
  setInputWaiter(waitForInput);
  return port;
}

void serialPortDelete(SerialPort* port) {
  if (port == nullptr) return;
  if (waitPort == port) {
    waitPort = nullptr;
    setInputWaiter(nullptr);
  }
  serialClose(port->device, true);
  delete port;
}

bool serialPortDrain(SerialPort* port) {
  if (port == nullptr) return true;
  SerialDevice* device = port->device;
  const int32_t now = monotonicMs();
  // What the OS took already, then what still waits here; never more than a
  // full queue's time, whatever the OS took (a line nobody reads may take
  // many times that and never send it).
  const int32_t before = serialSentByMs(device) - now;
  int32_t due = (before > 0 ? before : 0) + serialLineMs(device, port->toSend.count);
  const int32_t full = serialLineMs(device, port->toSend.slots.size());
  if (due > full) due = full;
  const int32_t untilMs = now + due + DRAIN_MARGIN_MS;
  sendQueued(*port);
  while (port->toSend.count > 0 && !serialLost(device) && monotonicMs() - untilMs < 0) {
    serialWaitRoom(device, untilMs);
    sendQueued(*port);
  }
  return port->toSend.count == 0 && serialDrain(device, untilMs);
}

int serialPortEmptyQueue(SerialPort* port, int queue, size_t count) {
  if (port == nullptr) return SERIAL_LIB_BAD_ARGUMENT;
  if (queue == RECEIVE_QUEUE) {
    drop(port->received, count);
    if (count == 0) serialPurgeInput(port->device);
  } else if (queue == TRANSMIT_QUEUE) {
    drop(port->toSend, count);
    if (count == 0) serialPurgeOutput(port->device);
  } else {
    return SERIAL_LIB_BAD_ARGUMENT;
  }
  return SERIAL_LIB_OK;
}

SerialLink* serialLinkCreate(SerialPort* port) {
  if (port == nullptr) return nullptr;
  SerialLink* link = new SerialLink;
  link->port = port;
  link->before = port->line;
  apply(*port, {false, 9600});
  return link;
}

void serialLinkDelete(SerialLink* link) {
  if (link == nullptr) return;
  apply(*link->port, link->before);
  delete link;
}

int serialLinkWrite(SerialLink* link, uint8_t byte) {
  if (link == nullptr) return SERIAL_LIB_BAD_ARGUMENT;
  SerialPort& port = *link->port;
  if (freeSlots(port.toSend) == 0) sendQueued(port);
  if (freeSlots(port.toSend) == 0) return SERIAL_LIB_TX_FULL;
  push(port.toSend, byte);
  sendQueued(port);
  return SERIAL_LIB_OK;
}

int serialLinkWriteBytes(SerialLink* link, const uint8_t* bytes, size_t count) {
  if (link == nullptr) return SERIAL_LIB_BAD_ARGUMENT;
  SerialPort& port = *link->port;
  size_t queued = 0;
  while (queued < count) {
    if (freeSlots(port.toSend) == 0) sendQueued(port);
    if (freeSlots(port.toSend) == 0) break;
    while (queued < count && freeSlots(port.toSend) > 0) push(port.toSend, bytes[queued++]);
  }
  sendQueued(port);
  return queued == count ? SERIAL_LIB_OK : SERIAL_LIB_TX_FULL;
}

bool serialLinkLost(const SerialLink* link) {
  return link != nullptr && link->port != nullptr && serialLost(link->port->device);
}

int serialLinkRead(SerialLink* link, uint16_t timeoutMs) {
  if (link == nullptr) return SERIAL_LIB_BAD_ARGUMENT;
  SerialPort& port = *link->port;
  sendQueued(port);
  // A queued byte costs no call to the device.
  if (port.received.count == 0) receive(port);
  if (port.received.count == 0 && timeoutMs > 0) waitForByte(port, monotonicMs() + timeoutMs);
  if (port.received.count == 0) return SERIAL_LIB_TIMEOUT;
  return pop(port.received);
}

LineSettings* lineSettingsCreate(SerialLink* link) {
  if (link == nullptr) return nullptr;
  LineSettings* settings = new LineSettings;
  settings->link = link;
  settings->remembered = link->port->line;
  apply(*link->port, {false, 1200});
  return settings;
}

int lineSettingsSetSpeed(LineSettings* settings, int32_t baud) {
  if (settings == nullptr) return SERIAL_LIB_BAD_ARGUMENT;
  SerialPort& port = *settings->link->port;
  const LineState earlier = port.line;
  if (!apply(port, {false, baud})) {
    apply(port, earlier);
    return SERIAL_LIB_BAD_ARGUMENT;
  }
  return SERIAL_LIB_OK;
}

void lineSettingsBind(LineSettings* settings, SerialLink* link) {
  if (settings == nullptr || link == nullptr) return;
  settings->link = link;
  settings->remembered = link->port->line;
}

void lineSettingsDelete(LineSettings* settings) {
  if (settings == nullptr) return;
  apply(*settings->link->port, settings->remembered);
  delete settings;
}

}  // namespace platform
