#include "radio/protocol.h"

#include "port/com_port.h"

CommandSpec commandTable[COMMAND_COUNT];
const uint8_t radioAddress = 1;

void fillCommandTable() {
  static constexpr CommandSpec entries[COMMAND_COUNT] = {
      {30, 0, 1}, {29, 1, 1}, {7, 1, 1},  {34, 1, 1}, {3, 1, 1},  {5, 1, 1},  {33, 2, 1}, {32, 3, 1},
      {2, 0, 1},  {25, 1, 1}, {4, 0, 1},  {3, 1, 1},  {14, 0, 1}, {13, 1, 1}, {17, 1, 1}, {18, 0, 1},
      {19, 1, 1}, {20, 0, 1}, {24, 0, 1}, {23, 1, 1}, {28, 0, 2}, {31, 1, 1}, {30, 0, 1}, {26, 0, 1},
  };
  for (int i = 0; i < COMMAND_COUNT; ++i) commandTable[i] = entries[i];
}

namespace {
const bool tableFilled = (fillCommandTable(), true);
}  // namespace

uint8_t frameChecksum(int16_t count, const uint8_t* bytes) {
  unsigned sum = 0;
  for (int16_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint8_t>(-sum);
}

const CommandSpec* findCommand(int16_t code) {
  const CommandSpec* found = nullptr;
  for (const CommandSpec& entry : commandTable)
    if (entry.code == code) found = &entry;
  return found;
}

int16_t radioTransact(int16_t code, int32_t timeoutMs, int16_t resends, RadioFrame& frame) {
  const CommandSpec* entry = findCommand(code);
  if (entry == nullptr) return -1;

  while (comPort.getByte() != -1) {
  }

  const int requestLength = entry->requestLength + 3;
  const int replyLength = entry->replyLength + 3;
  frame.request[0] = radioAddress;
  frame.request[1] = static_cast<uint8_t>(code & 0xFF);
  frame.request[requestLength - 1] = frameChecksum(static_cast<int16_t>(requestLength - 1), frame.request);
  frame.reply[0] = radioAddress;
  frame.reply[1] = static_cast<uint8_t>(frame.request[1] | 0x80);

  int sent = 0;
  int received = 0;
  setDeadline(frame.deadline, timeoutMs);
  if (deadlinePassed(frame.deadline)) return -1;

  for (;;) {
    if (sent < requestLength) {
      comPort.putByte(frame.request[sent]);
      ++sent;
    }
    if (sent == requestLength && resends > 0) {
      --resends;
      sent = 0;
      // The whole exchange ends by the deadline: a pause may not outlast it.
      const int32_t left = frame.deadline - msClock();
      delayMs(left < RESEND_PAUSE_MS ? left : RESEND_PAUSE_MS);
    }
    const int16_t byte = comPort.getByte();
    if (byte != -1) {
      if (received == 0) {
        // Hunting for the address byte: anything else is skipped.
        if (byte == frame.reply[0]) received = 1;
      } else if (received == 1) {
        // The command byte with bit 7 set; an echoed request fails here.
        received = (byte == frame.reply[1]) ? 2 : 0;
      } else {
        // Data and checksum.
        frame.reply[received++] = static_cast<uint8_t>(byte);
        if (received == replyLength) {
          if (frameChecksum(static_cast<int16_t>(replyLength - 1), frame.reply) ==
              frame.reply[replyLength - 1])
            return 0;
          received = 0;
        }
      }
    } else if (sent == requestLength) {
      // Nothing arrived and nothing is left to send: wait for a byte.
      idleUntil(frame.deadline);
    }
    // Never between two bytes of a request: a copy cut in half would make the
    // radio misread the next frame (the end asked for from outside cuts the
    // deadline short at any moment).
    if ((sent == 0 || sent == requestLength) && deadlinePassed(frame.deadline)) return -1;
  }
}
