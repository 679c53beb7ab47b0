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

// Every command of both families, in the radios' own order; constant data,
// there before anything runs. Codes 3 and 30 stand twice with the same
// lengths: a lookup takes the last match (code 30 serves two commands, one
// of each family).
constexpr int COMMAND_COUNT = 24;
extern const CommandSpec commandTable[COMMAND_COUNT];

// Opens every request and is the first byte of every reply.
extern const uint8_t radioAddress;

// Pause between the last byte of a request and its repeat.
constexpr int32_t RESEND_PAUSE_MS = 120;

// A reply names its command but not its request: when a request went out
// more than once, or its answer came after the exchange gave up, the replies
// still on their way belong to that earlier exchange. They are owed for this
// long after the request's last byte went out; a reply that comes later still
// cannot be told from the answer to a newer request of the same command. As
// long as the single commands' windows: waiting for a reply that never comes
// costs time only where the same command follows at once.
constexpr int32_t LATE_REPLY_MS = 1000;

// The input drain before an exchange stops after this long even when bytes
// keep coming, so a line that floods cannot hold the program; what is left
// goes through the same checks as any reply.
constexpr int32_t DRAIN_LIMIT_MS = 50;

// Replies still owed to earlier requests of the line, oldest first.
constexpr int OWED_MAX = 12;  // more than a second of copies RESEND_PAUSE_MS apart
struct OwedReplies {
  uint8_t command[OWED_MAX] = {};  // command byte of the request
  Deadline until[OWED_MAX] = {};   // owed until then
  int count = 0;
};

struct RadioFrame {
  uint8_t request[6];  // address, command, data, checksum
  uint8_t reply[6];    // address, command | 0x80, data, checksum
  Deadline deadline;   // of the running exchange
  OwedReplies owed;    // carried from one exchange to the next
};

// Sum of the first count bytes, negated modulo 256; 0 for count <= 0.
uint8_t frameChecksum(int16_t count, const uint8_t* bytes);

// The table entry for code (the last match wins), or nullptr.
const CommandSpec* findCommand(int16_t code);

// A request of command went out whose reply may still come until the deadline.
void oweReply(OwedReplies& owed, uint8_t command, Deadline until);

// The copies of one request, their last bytes sent at sentAt[0..count) (oldest
// first), become owed replies; when one was answered, it was the oldest copy
// whose reply could still come, so only the copies after it stay owed.
void oweCopies(OwedReplies& owed, uint8_t command, const Deadline* sentAt, int count, bool answered);

// True while a reply of command is owed; until is then when the last of them
// falls due. Forgets what is overdue.
bool owedUntil(OwedReplies& owed, uint8_t command, Deadline& until);

// Called for every good reply of command: true when it answers an earlier
// request, which then owes nothing more; false when none of command is owed
// (the reply belongs to the request now running). Forgets what is overdue.
bool replyOwedEarlier(OwedReplies& owed, uint8_t command);

// One exchange: 0 when a reply with the right header and checksum came in
// within timeoutMs, -1 otherwise. The request data must be in place. Every copy
// of the request asks the same question, so a good reply to any copy ends the
// exchange; a reply owed to an earlier exchange (frame.owed) is never taken.
int16_t radioTransact(int16_t code, int32_t timeoutMs, int16_t resends, RadioFrame& frame);
