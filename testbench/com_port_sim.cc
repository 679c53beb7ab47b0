// ComPort back-end for in-process tests: the port is the PC side of the
// current VirtualLine. open sends nothing and does not wait; the library and
// BIOS back-ends are tested on real descriptors instead.
#include "port/com_port.h"
#include "testbench/virtual_line.h"

namespace {

sim::PcPort* openPort() {
  sim::VirtualLine* line = sim::VirtualLine::current();
  if (line == nullptr || comPort.port < 0) return nullptr;
  return &line->pc(comPort.port);
}

}  // namespace

void ComPort::open(int16_t portIndex, int16_t newBaud) {
  baud = newBaud;
  close();
  port = portIndex;
  if (sim::PcPort* pc = openPort()) pc->received.clear();
}

void ComPort::close() { port = -1; }

void ComPort::putByte(int16_t byte) {
  sim::PcPort* pc = openPort();
  if (pc == nullptr || pc->absent) return;
  tapSent(static_cast<uint8_t>(byte & 0xFF));
  if (pc->toDevice != nullptr) pc->toDevice->send(static_cast<uint8_t>(byte & 0xFF));
}

// The virtual line carries bytes one at a time whichever way they are given.
void ComPort::putBytes(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) putByte(bytes[i]);
}

int16_t ComPort::getByte() {
  sim::PcPort* pc = openPort();
  if (pc != nullptr && pc->beforeRead) pc->beforeRead();
  // A port gone while open (an adapter pulled out) hands nothing up: what
  // arrives meanwhile is lost with it.
  if (pc != nullptr && pc->absent) pc->received.clear();
  if (pc == nullptr || pc->absent || pc->received.empty()) return -1;
  const uint8_t byte = pc->received.front();
  pc->received.pop_front();
  tapReceived(byte);
  return byte;
}

bool ComPort::ready() const {
  const sim::PcPort* pc = openPort();
  return pc != nullptr && !pc->absent;
}

// A port made absent while open is an adapter pulled out.
bool ComPort::lost() const {
  const sim::PcPort* pc = openPort();
  return pc != nullptr && pc->absent;
}
