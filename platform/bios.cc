#include "platform/bios.h"

#include <cstring>
#include <iterator>

#include "platform/clock.h"
#include "platform/serial_device.h"

namespace platform {

namespace {

constexpr int PORTS = 2;
// What one read of the device may take: as much as a paced read of a
// flooded line gets (platform/serial_pace.h), so a flood costs a wake per pause.
constexpr int RECEIVE_SLOTS = 256;

struct BiosPort {
  uint8_t block[BIOS_CONFIG_SIZE];
  SerialDevice* device = nullptr;
  // Bytes taken from the device but not yet handed out by 02h; refilled only
  // when empty, so it is always read from the front.
  SerialByte received[RECEIVE_SLOTS] = {};
  int next = 0;
  int held = 0;
};

// Power-up blocks: not yet written, at 9600.
BiosPort ports[PORTS] = {{{0, 0, 7}}, {{0, 1, 7}}};

// The port last used, whose device idleUntil waits on.
int activePort = -1;

long speedOfCode(uint8_t code) {
  static constexpr long speeds[] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200};
  return code < std::size(speeds) ? speeds[code] : 9600;
}

bool validPort(uint16_t number) { return number < PORTS; }

// The port DX names for a byte function; nullptr, with AH set, for a port
// that does not exist or has no working device.
BiosPort* usablePort(BiosRegisters& regs) {
  if (!validPort(regs.dx)) {
    regs.ah = BIOS_BAD_CALL;
    return nullptr;
  }
  if (ports[regs.dx].device == nullptr) {
    regs.ah = BIOS_TIMEOUT;
    return nullptr;
  }
  activePort = regs.dx;
  return &ports[regs.dx];
}

void refill(BiosPort& port) {
  if (port.held > 0) return;
  port.next = 0;
  port.held = serialRead(port.device, port.received, RECEIVE_SLOTS);
}

// Bytes already taken from the device must not be waited for on it. Only
// registered once a device is open, and activePort always names one.
void waitForInput(int32_t untilMs) {
  for (const BiosPort& port : ports)
    if (port.held > 0) return;
  serialWait(ports[activePort].device, untilMs, false);
}

void sendByte(BiosRegisters& regs) {
  BiosPort* port = usablePort(regs);
  if (port == nullptr) return;
  int taken = serialWrite(port->device, &regs.al, 1);
  if (taken == 0) {
    // Only when the OS send queue is full; a UART's holding register would
    // free up within a byte time, so a short wait is all a BIOS grants.
    serialWaitRoom(port->device, monotonicMs() + BIOS_SEND_WAIT_MS);
    taken = serialWrite(port->device, &regs.al, 1);
  }
  regs.ah = taken == 1 ? BIOS_OK : BIOS_TIMEOUT;
}

void sendBlock(BiosRegisters& regs) {
  const int count = regs.cx;
  regs.cx = 0;
  if (count > 0 && regs.dsBx == nullptr) {
    regs.ah = BIOS_BAD_CALL;
    return;
  }
  BiosPort* port = usablePort(regs);
  if (port == nullptr) return;
  int taken = count > 0 ? serialWrite(port->device, regs.dsBx, count) : 0;
  if (taken < count) {
    serialWaitRoom(port->device, monotonicMs() + BIOS_SEND_WAIT_MS);
    taken += serialWrite(port->device, regs.dsBx + taken, count - taken);
  }
  regs.cx = static_cast<uint16_t>(taken);
  regs.ah = taken == count ? BIOS_OK : BIOS_TIMEOUT;
}

void receiveByte(BiosRegisters& regs) {
  regs.al = 0;
  BiosPort* port = usablePort(regs);
  if (port == nullptr) return;
  refill(*port);
  if (port->held == 0) {
    regs.ah = BIOS_TIMEOUT;
    return;
  }
  const SerialByte byte = port->received[port->next++];
  --port->held;
  regs.al = byte.byte;
  regs.ah = byte.error ? BIOS_LINE_ERROR : BIOS_OK;
}

void receiveStatus(BiosRegisters& regs) {
  regs.bx = 0;
  BiosPort* port = usablePort(regs);
  if (port == nullptr) return;
  refill(*port);
  regs.bx = static_cast<uint16_t>(port->held);
  regs.ah = BIOS_OK;
}

void readConfig(BiosRegisters& regs) {
  if (!validPort(regs.cx) || regs.dsBx == nullptr) {
    regs.ah = BIOS_BAD_CALL;
    return;
  }
  std::memcpy(regs.dsBx, ports[regs.cx].block, BIOS_CONFIG_SIZE);
  regs.ah = BIOS_OK;
}

void writeConfig(BiosRegisters& regs) {
  if (!validPort(regs.cx) || regs.dsBx == nullptr) {
    regs.ah = BIOS_BAD_CALL;
    return;
  }
  BiosPort& port = ports[regs.cx];
  std::memcpy(port.block, regs.dsBx, BIOS_CONFIG_SIZE);
  // serialOpen names the port and the reason on standard error; a later 20h
  // tries again.
  if (port.device == nullptr) port.device = serialOpen(regs.cx);
  if (port.device == nullptr) {
    regs.ah = BIOS_TIMEOUT;
    return;
  }
  activePort = regs.cx;
  setInputWaiter(waitForInput);
  regs.ah = serialConfigure(port.device, speedOfCode(port.block[2])) ? BIOS_OK : BIOS_TIMEOUT;
}

}  // namespace

void biosSerial(BiosRegisters& regs) {
  switch (regs.ah) {
    case 0x01:
      sendByte(regs);
      break;
    case 0x02:
      receiveByte(regs);
      break;
    case 0x19:
      sendBlock(regs);
      break;
    case 0x1E:
      readConfig(regs);
      break;
    case 0x20:
      writeConfig(regs);
      break;
    case 0x22:
      receiveStatus(regs);
      break;
    default:
      regs.ah = BIOS_BAD_CALL;
      break;
  }
}

}  // namespace platform
