/*
 * Two brakes share one ReadPace: a pause counted from the last read that got bytes, and a byte
 * credit that refills with time. paceInputDueMs takes the later of the two, and paceRead charges
 * both. paceWrote lifts the pause but leaves the credit as it is.
 */
#include "platform/serial_pace.h"

namespace platform {

void paceStart(ReadPace& pace, int32_t nowMs) {
  pace = ReadPace{};
  pace.creditMs = nowMs;
  pace.lastReadMs = nowMs;
}

int paceCredit(ReadPace& pace, int32_t nowMs) {
  const int64_t saved = pace.credit + static_cast<int64_t>(nowMs - pace.creditMs) * PACE_BYTES / PACE_MS;
  pace.credit = saved < PACE_BACKLOG_BYTES ? static_cast<int>(saved) : PACE_BACKLOG_BYTES;
  pace.creditMs = nowMs;
  return pace.credit;
}

int32_t paceInputDueMs(ReadPace& pace, int32_t nowMs) {
  int32_t due = nowMs;
  if (pace.sinceWrite > PACE_BURST_BYTES && pace.lastReadMs + pace.pauseMs - due > 0)
    due = pace.lastReadMs + pace.pauseMs;
  if (const int owed = PACE_BYTES - paceCredit(pace, nowMs); owed > 0) {
    // Rounded up, so the credit is there by then: 1 byte owed gives (8 + 255) / 256 = 1 ms, not 0.
    const int32_t back = nowMs + (owed * PACE_MS + PACE_BYTES - 1) / PACE_BYTES;
    if (back - due > 0) due = back;
  }
  return due;
}

void paceRead(ReadPace& pace, int bytes, int32_t nowMs) {
  if (bytes <= 0) return;
  // A read that was held back found the line still chattering: the next may
  // wait longer.
  if (pace.sinceWrite > PACE_BURST_BYTES && pace.pauseMs < PACE_WIDEST_MS) {
    pace.pauseMs *= 2;
    if (pace.pauseMs > PACE_WIDEST_MS) pace.pauseMs = PACE_WIDEST_MS;
  }
  // Added after the test above, so the read that first passes the burst does not widen the pause.
  pace.sinceWrite += bytes;
  pace.lastReadMs = nowMs;
  pace.credit -= bytes;
}

void paceWrote(ReadPace& pace) {
  pace.sinceWrite = 0;
  pace.pauseMs = PACE_MS;
}

int32_t paceWaitEndMs(int32_t dueMs, int32_t untilMs, int32_t nowMs) {
  if (dueMs - untilMs < 0) return dueMs;
  const int32_t lastLook = untilMs - 1;
  return lastLook - nowMs > 0 ? lastLook : untilMs;
}

}  // namespace platform
