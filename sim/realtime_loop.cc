/*
 * Drives a simulated world by a real clock so that a PC can talk to it. Each turn runs the world
 * up to now, hands over the bytes due for the PC, then sleeps until the next event, the hang-up
 * time or new input. Bytes read from the PC enter the world only after it has caught up to the
 * moment they were read. After the hang-up the world stands still and further input is thrown
 * away.
 */
#include "sim/realtime_loop.h"

#include <algorithm>

namespace sim::rt {

std::string traceLine(Nanos at, const std::string& direction, const uint8_t* bytes, size_t count) {
  char head[48];
  // Nanoseconds become milliseconds with three decimals: 1234567 is written as 1.234.
  const long long us = at / 1000;
  std::snprintf(head, sizeof head, "%lld.%03lld %s", us / 1000, us % 1000, direction.c_str());
  std::string out = head;
  static const char hex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < count; ++i) {
    out += ' ';
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 15];
  }
  out += '\n';
  return out;
}

namespace {

class Runner {
 public:
  Runner(LineIo& io, const LineRun& run) : io_(io), run_(run) {}

  LineStats go() {
    std::vector<uint8_t> input;
    while (!io_.finished()) {
      catchUp(io_.now());
      // Once hung up there is nothing left to wake for, so the wait ends only as io_ decides.
      const Nanos next = hungUp_ ? kNever : std::min(run_.world.nextEvent(), run_.hangupAt);
      // Flushed before sleeping, so the trace can be followed while the loop waits.
      if (run_.trace != nullptr) std::fflush(run_.trace);
      input.clear();
      io_.wait(next, input);
      ++stats_.wakeUps;
      if (input.empty() || hungUp_) continue;
      // What came before the PC's bytes goes out first; then they go on the
      // wire at the moment they were read, one byte time each.
      const Nanos at = io_.now();
      catchUp(at);
      trace(at, "pc>sim", input.data(), input.size());
      stats_.bytesFromPc += static_cast<long long>(input.size());
      for (uint8_t byte : input) run_.toDevice.send(byte);
    }
    // Hands over what fell due during the last wait.
    catchUp(io_.now());
    if (run_.trace != nullptr) std::fflush(run_.trace);
    return stats_;
  }

 private:
  // Runs the world to t and writes out what is due by then.
  void catchUp(Nanos t) {
    if (!hungUp_ && t >= run_.hangupAt) {
      // Stops at the hang-up time even if the loop woke later, so bytes due after it do not reach
      // the PC.
      run_.world.runUntil(run_.hangupAt);
      flushToPc(run_.hangupAt);
      io_.hangUp();
      hungUp_ = true;
      if (run_.trace != nullptr)
        std::fputs(traceLine(run_.hangupAt, "hangup", nullptr, 0).c_str(), run_.trace);
    }
    if (hungUp_) return;
    run_.world.runUntil(t);
    flushToPc(t);
  }

  void flushToPc(Nanos t) {
    // Comes before the early return, so inner traffic is logged even when the PC gets nothing.
    traceInner();
    std::vector<uint8_t>& pending = run_.pc.pending;
    if (pending.empty()) return;
    // May take fewer than offered. The rest is counted as lost and dropped, not tried again: of 10
    // bytes with 7 taken, 3 are lost.
    const size_t taken = io_.toPc(pending.data(), pending.size());
    stats_.bytesToPc += static_cast<long long>(taken);
    stats_.bytesLost += static_cast<long long>(pending.size() - taken);
    trace(std::max(t, io_.now()), "sim>pc", pending.data(), taken);
    if (taken < pending.size() && run_.trace != nullptr) {
      const std::string lost = "lost " + std::to_string(pending.size() - taken);
      std::fputs(traceLine(t, lost, nullptr, 0).c_str(), run_.trace);
    }
    pending.clear();
  }

  // The traffic behind the receiver, from the world's record, at arrival time.
  void traceInner() {
    if (run_.trace == nullptr) return;
    const std::vector<TraceEntry>& entries = run_.world.trace();
    const std::vector<std::string>& names = run_.layout.wireNames;
    // The position is kept between calls, so each entry is looked at once.
    for (; traced_ < entries.size(); ++traced_) {
      const TraceEntry& e = entries[traced_];
      if (e.wire < 2 || static_cast<size_t>(e.wire) >= names.size()) continue;
      trace(e.at, names[static_cast<size_t>(e.wire)], &e.byte, 1);
    }
  }

  void trace(Nanos at, const std::string& direction, const uint8_t* bytes, size_t count) {
    if (run_.trace == nullptr || count == 0) return;
    std::fputs(traceLine(at, direction, bytes, count).c_str(), run_.trace);
  }

  LineIo& io_;
  const LineRun& run_;
  LineStats stats_;
  bool hungUp_ = false;
  size_t traced_ = 0;
};

}  // namespace

LineStats runLine(LineIo& io, const LineRun& run) { return Runner(io, run).go(); }

}  // namespace sim::rt
