// The radios' binary request/reply protocol: the command table, the frame
// layout and checksum, and one exchange with resends and an overall time-out.
#pragma once

#include <cstdint>

#include "io/clock.h"

struct CommandSpec {
  int16_t code;           // low byte is the command byte on the line
  int16_t requestLength;  // data bytes in the request
  int16_t replyLength;    // data bytes in the reply
};

constexpr int COMMAND_COUNT = 24;
extern CommandSpec commandTable[COMMAND_COUNT];

// Fills commandTable; runs once at load, before the entry function.
void fillCommandTable();

// Opens every request and is the first byte of every reply.
extern const uint8_t radioAddress;

// Pause between the last byte of a request and its repeat.
constexpr int32_t RESEND_PAUSE_MS = 120;

struct RadioFrame {
  uint8_t request[6];  // address, command, data, checksum
  uint8_t reply[6];    // address, command | 0x80, data, checksum
  Deadline deadline;   // of the running exchange
};

// Sum of the first count bytes, negated modulo 256; 0 for count <= 0.
uint8_t frameChecksum(int16_t count, const uint8_t* bytes);

// The table entry for code (the last match wins), or nullptr.
const CommandSpec* findCommand(int16_t code);

// One exchange: 0 when a reply with the right header and checksum came in
// within timeoutMs, -1 otherwise. The request data must be in place.
int16_t radioTransact(int16_t code, int32_t timeoutMs, int16_t resends, RadioFrame& frame);
