// How the OS files of the serial device pace what they read, so that a
// chattering or flooded line costs about as little processor as a quiet one.
// Plain arithmetic on the millisecond count the caller passes in.
//
// A reply to a request (a few bytes) is never held back: the first
// PACE_BURST_BYTES since the program last wrote end a wait for input at once.
// Past them the line is chattering (a receiver's sentences, noise), and the
// next read is held back until PACE_MS after the last one that got bytes, so
// that it takes everything that came meanwhile, the way a UART's FIFO hands a
// burst over. While the line goes on chattering and the program writes
// nothing (no request of its own waits for its answer), the pause doubles
// with each read up to PACE_WIDEST_MS.
//
// A flood beyond what any line carries never lets a read come back empty, so
// no wait would ever come: reads also spend a credit that grows by PACE_BYTES
// a PACE_MS (32 KB/s, 30 times what 9600 baud carries) and is saved up to
// PACE_BACKLOG_BYTES (what a tty holds) while nobody reads, so a backlog held
// meanwhile is still read at once. Below PACE_BYTES of credit a read takes
// nothing, and input is held back until the credit is there again.
#pragma once

#include <cstdint>

namespace platform {

constexpr int PACE_BURST_BYTES = 8;
constexpr int32_t PACE_MS = 8;
constexpr int32_t PACE_WIDEST_MS = 16;
constexpr int PACE_BYTES = 256;
constexpr int PACE_BACKLOG_BYTES = 64 * 1024;

struct ReadPace {
  int sinceWrite = 0;      // bytes read since the last write that took any
  int32_t lastReadMs = 0;  // the last read that got bytes
  int32_t pauseMs = PACE_MS;
  int credit = PACE_BACKLOG_BYTES;  // bytes reads may take, as of creditMs
  int32_t creditMs = 0;
};

// A full credit as of nowMs, nothing read yet.
void paceStart(ReadPace& pace, int32_t nowMs);
// The bytes reads may take now (at most PACE_BACKLOG_BYTES).
int paceCredit(ReadPace& pace, int32_t nowMs);
// When input may end a wait again: nowMs, or later while it is held back.
int32_t paceInputDueMs(ReadPace& pace, int32_t nowMs);
// A read took bytes (none: nothing changes).
void paceRead(ReadPace& pace, int bytes, int32_t nowMs);
// A write took bytes: what comes next may be the answer.
void paceWrote(ReadPace& pace);
// When a wait whose input is held back until dueMs ends, for a caller that
// waits until untilMs: at dueMs when that comes first, else once a
// millisecond before untilMs (so what came in time is looked at before the
// caller gives up), then at untilMs.
int32_t paceWaitEndMs(int32_t dueMs, int32_t untilMs, int32_t nowMs);

}  // namespace platform
