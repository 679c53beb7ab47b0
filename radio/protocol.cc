#include "radio/protocol.h"

#include "port/com_port.h"

// The codes as the families name them: Pacific Crest (pacific/pacific_radio.h)
// and spread spectrum (spread/spread_radio.h).
constexpr CommandSpec commandTable[COMMAND_COUNT] = {
    {30, 0, 1},  // StoreSettings (Pacific Crest), ReadFrequencyPlan (spread)
    {29, 1, 1},  // LeaveSetup
    {7, 1, 1},   // no sender
    {34, 1, 1},  // PowerUpProbe
    {3, 1, 1},   // SetChannel
    {5, 1, 1},   // SetLinkSpeed
    {33, 2, 1},  // ReadMemory, whose request the image read builds itself
    {32, 3, 1},  // WriteMemory
    {2, 0, 1},   // Probe
    {25, 1, 1},  // ExitSetup
    {4, 0, 1},   // no sender
    {3, 1, 1},   // the second entry for code 3, the one in use
    {14, 0, 1},  // ReadLinkSpeed
    {13, 1, 1},  // WriteLinkSpeed
    {17, 1, 1},  // WriteAddress
    {18, 0, 1},  // ReadAddress
    {19, 1, 1},  // WriteRetries
    {20, 0, 1},  // ReadRetries
    {24, 0, 1},  // ReadMode
    {23, 1, 1},  // WriteMode
    {28, 0, 2},  // ReadVersion
    {31, 1, 1},  // WriteFrequencyPlan
    {30, 0, 1},  // the second entry for code 30, the one in use
    {26, 0, 1},  // EndProgramming
};
const uint8_t radioAddress = 1;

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

namespace {

void dropOwed(OwedReplies& owed, int index) {
  for (int j = index + 1; j < owed.count; ++j) {
    owed.command[j - 1] = owed.command[j];
    owed.until[j - 1] = owed.until[j];
  }
  --owed.count;
}

}  // namespace

void oweReply(OwedReplies& owed, uint8_t command, Deadline until) {
  // Full: the oldest is the first to fall due anyway.
  if (owed.count == OWED_MAX) dropOwed(owed, 0);
  owed.command[owed.count] = command;
  owed.until[owed.count] = until;
  ++owed.count;
}

void oweCopies(OwedReplies& owed, uint8_t command, const Deadline* sentAt, int count, bool answered) {
  bool skip = answered;
  for (int i = 0; i < count; ++i) {
    const Deadline until = sentAt[i] + LATE_REPLY_MS;
    if (deadlinePassed(until)) continue;
    if (skip) {
      skip = false;
      continue;
    }
    oweReply(owed, command, until);
  }
}

namespace {

// Drops the owed replies that can no longer come.
void forgetOverdue(OwedReplies& owed) {
  int kept = 0;
  for (int i = 0; i < owed.count; ++i) {
    if (deadlinePassed(owed.until[i])) continue;
    owed.command[kept] = owed.command[i];
    owed.until[kept] = owed.until[i];
    ++kept;
  }
  owed.count = kept;
}

}  // namespace

bool owedUntil(OwedReplies& owed, uint8_t command, Deadline& until) {
  forgetOverdue(owed);
  bool any = false;
  for (int i = 0; i < owed.count; ++i) {
    if (owed.command[i] != command) continue;
    if (!any || owed.until[i] - until > 0) until = owed.until[i];
    any = true;
  }
  return any;
}

bool replyOwedEarlier(OwedReplies& owed, uint8_t command) {
  forgetOverdue(owed);
  // Replies come in the order of their requests: the oldest owed one of this
  // command is the one that has just come.
  for (int i = 0; i < owed.count; ++i) {
    if (owed.command[i] != command) continue;
    dropOwed(owed, i);
    return true;
  }
  return false;
}

namespace {

// Feeds one received byte to the reply search; true when frame.reply holds a
// whole reply with a good checksum.
bool takeReplyByte(RadioFrame& frame, int replyLength, int& received, uint8_t byte) {
  if (received == 0) {
    // Hunting for the address byte: anything else is skipped.
    if (byte == frame.reply[0]) received = 1;
    return false;
  }
  if (received == 1) {
    // The command byte with bit 7 set; an echoed request fails here.
    received = (byte == frame.reply[1]) ? 2 : 0;
    return false;
  }
  frame.reply[received++] = byte;
  if (received < replyLength) return false;
  received = 0;
  return frameChecksum(static_cast<int16_t>(replyLength - 1), frame.reply) == frame.reply[replyLength - 1];
}

// Empties the input before a request goes out, and waits for the replies
// still owed to earlier requests of the same command, so that none of them
// can be taken for this one's. Replies of other commands carry another header
// and need no wait. A line that never runs dry is left after DRAIN_LIMIT_MS
// unless a reply is still owed; all of it ends by the exchange's deadline.
void drainInput(RadioFrame& frame, int replyLength) {
  Deadline limit;
  setDeadline(limit, DRAIN_LIMIT_MS);
  const uint8_t command = frame.request[1];
  int received = 0;
  Deadline until = 0;
  while (!deadlinePassed(frame.deadline)) {
    const int16_t byte = comPort.getByte();
    if (byte == -1) {
      if (!owedUntil(frame.owed, command, until)) return;
      idleUntil(until - frame.deadline < 0 ? until : frame.deadline);
      continue;
    }
    if (takeReplyByte(frame, replyLength, received, static_cast<uint8_t>(byte)))
      replyOwedEarlier(frame.owed, command);
    if (deadlinePassed(limit) && !owedUntil(frame.owed, command, until)) return;
  }
}

// The copies of this exchange's request: sentAt is a ring of the newest ones
// (older ones, RESEND_PAUSE_MS apart, are overdue).
void oweNewest(RadioFrame& frame, const Deadline (&sentAt)[OWED_MAX], int copies, bool answered) {
  Deadline ordered[OWED_MAX];
  const int n = copies < OWED_MAX ? copies : OWED_MAX;
  for (int i = 0; i < n; ++i) ordered[i] = sentAt[(copies - n + i) % OWED_MAX];
  oweCopies(frame.owed, frame.request[1], ordered, n, answered);
}

}  // namespace

int16_t radioTransact(int16_t code, int32_t timeoutMs, int16_t resends, RadioFrame& frame) {
  const CommandSpec* entry = findCommand(code);
  if (entry == nullptr) return -1;

  const int requestLength = entry->requestLength + 3;
  const int replyLength = entry->replyLength + 3;
  frame.request[0] = radioAddress;
  frame.request[1] = static_cast<uint8_t>(code & 0xFF);
  frame.request[requestLength - 1] = frameChecksum(static_cast<int16_t>(requestLength - 1), frame.request);
  frame.reply[0] = radioAddress;
  frame.reply[1] = static_cast<uint8_t>(frame.request[1] | 0x80);

  // The drain counts against the exchange's time-out, so a flood cannot
  // stretch it.
  setDeadline(frame.deadline, timeoutMs);
  drainInput(frame, replyLength);
  if (deadlinePassed(frame.deadline)) return -1;

  int sent = 0;
  int received = 0;
  // Whole copies of the request sent: a copy cut short when the reply came
  // is no request to the radio and owes nothing.
  int copies = 0;
  Deadline sentAt[OWED_MAX]{};  // when the newest copies' last bytes went out
  for (;;) {
    if (sent < requestLength) {
      comPort.putByte(frame.request[sent]);
      ++sent;
      if (sent == requestLength) sentAt[copies++ % OWED_MAX] = msClock();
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
      if (takeReplyByte(frame, replyLength, received, static_cast<uint8_t>(byte)) &&
          !replyOwedEarlier(frame.owed, frame.request[1])) {
        oweNewest(frame, sentAt, copies, true);
        return 0;
      }
    } else if (sent == requestLength) {
      // Nothing arrived and nothing is left to send: wait for a byte.
      idleUntil(frame.deadline);
    }
    // Never between two bytes of a request: a copy cut in half would make the
    // radio misread the next frame (the end asked for from outside cuts the
    // deadline short at any moment).
    if ((sent == 0 || sent == requestLength) && deadlinePassed(frame.deadline)) {
      oweNewest(frame, sentAt, copies, false);
      return -1;
    }
  }
}
