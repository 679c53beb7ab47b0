// ComPort over the BIOS serial service: every byte is one BIOS call (a block
// that putBytes sends, one call of the block send), and the port's
// configuration block is read, patched and written back at open. No
// queues and no state of our own beyond the record's port field.
#include <cstring>

#include "platform/bios.h"
#include "port/com_port.h"

using platform::BiosRegisters;

namespace {

constexpr int CONFIG_AREA_SIZE = 24;

// 23 blanks and a zero at load; only the first 14 bytes meet the BIOS. Both
// keep their contents between opens.
uint8_t configAsRead[CONFIG_AREA_SIZE] = "                       ";
uint8_t configToWrite[CONFIG_AREA_SIZE] = "                       ";

uint8_t speedCode(int16_t baud) {
  if (baud == 4800) return 6;
  if (baud == 19200) return 8;
  return 7;
}

}  // namespace

void ComPort::open(int16_t portIndex, int16_t newBaud) {
  baud = newBaud;

  BiosRegisters read{.ah = 0x1E, .cx = static_cast<uint16_t>(portIndex), .dsBx = configAsRead};
  platform::biosSerial(read);

  // Whatever the area holds is used, also when the read did not answer.
  std::memcpy(configToWrite, configAsRead, platform::BIOS_CONFIG_SIZE);
  configToWrite[0] = 1;
  configToWrite[1] = static_cast<uint8_t>(portIndex);
  configToWrite[2] = speedCode(newBaud);
  configToWrite[6] = 0;
  configToWrite[13] = 9;

  BiosRegisters write{.ah = 0x20, .cx = static_cast<uint16_t>(portIndex), .dsBx = configToWrite};
  platform::biosSerial(write);

  port = portIndex;
}

// The configuration open wrote stays in force; nothing to tell the BIOS, so a
// close on a closed port is the same as any other.
void ComPort::close() { port = -1; }

void ComPort::putByte(int16_t byte) {
  if (port == -1) return;
  BiosRegisters send{.ah = 0x01, .al = static_cast<uint8_t>(byte), .dx = static_cast<uint16_t>(port)};
  platform::biosSerial(send);
  tapSent(static_cast<uint8_t>(byte));
}

// One call of the service's block send (19h) for up to a block of bytes.
void ComPort::putBytes(const uint8_t* bytes, int count) {
  if (port == -1) return;
  uint8_t block[64];
  for (int done = 0; done < count;) {
    const int n =
        count - done < static_cast<int>(sizeof block) ? count - done : static_cast<int>(sizeof block);
    std::memcpy(block, bytes + done, static_cast<size_t>(n));
    BiosRegisters send{
        .ah = 0x19, .cx = static_cast<uint16_t>(n), .dx = static_cast<uint16_t>(port), .dsBx = block};
    platform::biosSerial(send);
    for (int i = 0; i < n; ++i) tapSent(block[i]);
    done += n;
  }
}

int16_t ComPort::getByte() {
  if (port == -1) return -1;
  BiosRegisters status{.ah = 0x22, .dx = static_cast<uint16_t>(port)};
  platform::biosSerial(status);
  if (status.bx == 0) return -1;

  BiosRegisters receive{.ah = 0x02, .dx = static_cast<uint16_t>(port)};
  platform::biosSerial(receive);
  // A byte that came with a line error is dropped.
  if (receive.ah != 0) return -1;
  tapReceived(receive.al);
  return receive.al;
}

// The BIOS has no notion of a port that failed to open.
bool ComPort::ready() const { return port != -1; }

// The BIOS service tells nothing of a lost device: a byte to nowhere is silence.
bool ComPort::lost() const { return false; }
