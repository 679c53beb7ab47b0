#include "simtool/realtime_loop.h"

#include <algorithm>

namespace sim::rt {

std::string traceLine(Nanos at, const std::string& direction, const uint8_t* bytes, size_t count) {
  char head[48];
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
  Runner(LineIo& io, const LineRun& run)
      : io_(io), run_(run), hangupAt_(run.hangupAt), hangupWatch_(run.hangupOn), silentWatch_(run.silentOn) {}

  LineStats go() {
    std::vector<uint8_t> input;
    while (!io_.finished()) {
      catchUp(io_.now());
      Nanos next = std::min({run_.world.nextEvent(), hangupAt_, silentAt_});
      if (hungUp_) next = replugAt_ == kNever ? kNever : std::min(run_.world.nextEvent(), replugAt_);
      if (run_.trace != nullptr) std::fflush(run_.trace);
      input.clear();
      io_.wait(next, input);
      ++stats_.wakeUps;
      for (int n = io_.takeUsr1(); n > 0; --n) signalled(io_.now());
      if (input.empty() || hungUp_) continue;
      // What came before the PC's bytes goes out first; then they go on the
      // wire at the moment they were read, one byte time each.
      const Nanos at = io_.now();
      catchUp(at);
      if (hungUp_) continue;
      checkSettings(at);
      const size_t taken = watch(at, input);
      trace(at, "pc>sim", input.data(), taken);
      stats_.bytesFromPc += static_cast<long long>(taken);
      for (size_t i = 0; i < taken; ++i) run_.toDevice.send(input[i]);
      catchUp(at);  // a trigger that acts at once
    }
    catchUp(io_.now());
    if (run_.trace != nullptr) std::fflush(run_.trace);
    return stats_;
  }

 private:
  // Feeds the program's bytes read at `at` to the triggers; returns how many
  // of them reach the line (those up to one that hangs it up at once).
  size_t watch(Nanos at, const std::vector<uint8_t>& input) {
    for (size_t i = 0; i < input.size(); ++i) {
      if (silentWatch_.feed(input[i]))
        silentAt_ = std::min(silentAt_, at + silentWatch_.trigger().delayMs * kMs);
      if (hangupWatch_.feed(input[i])) {
        const Nanos when = at + hangupWatch_.trigger().delayMs * kMs;
        hangupAt_ = std::min(hangupAt_, when);
        if (when == at) return i + 1;
      }
    }
    return input.size();
  }

  void signalled(Nanos at) {
    if (silentWatch_.signalled()) silentAt_ = std::min(silentAt_, at + silentWatch_.trigger().delayMs * kMs);
    if (hangupWatch_.signalled()) hangupAt_ = std::min(hangupAt_, at + hangupWatch_.trigger().delayMs * kMs);
  }

  // From `at` on, what the devices send is lost.
  void silenceDue(Nanos t) {
    if (silentAt_ > t || silentAt_ > hangupAt_ || hungUp_) return;
    const Nanos at = silentAt_;
    silentAt_ = kNever;
    run_.world.runUntil(at);
    flushToPc(at);
    silent_ = true;
    if (run_.trace != nullptr) std::fputs(traceLine(at, "silent", nullptr, 0).c_str(), run_.trace);
  }

  // Runs the world to t and writes out what is due by then.
  void catchUp(Nanos t) {
    silenceDue(t);
    if (t >= hangupAt_) {
      const Nanos at = hangupAt_;
      hangupAt_ = kNever;
      run_.world.runUntil(at);
      flushToPc(at);
      io_.hangUp();
      hungUp_ = true;
      replugAt_ = run_.replugAfter == kNever ? kNever : at + run_.replugAfter;
      if (run_.trace != nullptr) std::fputs(traceLine(at, "hangup", nullptr, 0).c_str(), run_.trace);
    }
    if (hungUp_) {
      if (replugAt_ == kNever) return;
      // Unplugged: the devices go on, and what they send finds nobody.
      const Nanos until = std::min(t, replugAt_);
      run_.world.runUntil(until);
      dropToPc(until);
      if (t < replugAt_) return;
      const Nanos at = replugAt_;
      replugAt_ = kNever;
      if (!io_.plugIn()) return;
      hungUp_ = false;
      looked_ = false;
      if (run_.trace != nullptr) std::fputs(traceLine(at, "replug", nullptr, 0).c_str(), run_.trace);
    }
    silenceDue(t);
    run_.world.runUntil(t);
    flushToPc(t);
  }

  void dropToPc(Nanos t) {
    traceInner();
    std::vector<uint8_t>& pending = run_.pc.pending;
    if (pending.empty()) return;
    stats_.bytesLost += static_cast<long long>(pending.size());
    if (run_.trace != nullptr) {
      const std::string lost = "lost " + std::to_string(pending.size());
      std::fputs(traceLine(t, lost, nullptr, 0).c_str(), run_.trace);
    }
    pending.clear();
  }

  // What the program set on its side, looked at whenever it writes (then its
  // settings are in force); a change is traced, a wrong setting also said on
  // standard error.
  void checkSettings(Nanos at) {
    const std::string problem = io_.lineSettingsProblem();
    if (looked_ && problem == lastSettings_) return;
    looked_ = true;
    lastSettings_ = problem;
    const std::string shown = problem.empty() ? std::string(kRightSettings) : problem;
    if (run_.trace != nullptr) {
      const long long us = at / 1000;
      std::fprintf(run_.trace, "%lld.%03lld line %s\n", us / 1000, us % 1000, shown.c_str());
    }
    if (!problem.empty()) {
      ++stats_.wrongSettings;
      std::fprintf(stderr, "vantrel-sim: the program set the line to %s (wanted %s)\n", problem.c_str(),
                   kRightSettings);
    }
  }

  void flushToPc(Nanos t) {
    if (silent_) {
      dropToPc(t);
      return;
    }
    traceInner();
    std::vector<uint8_t>& pending = run_.pc.pending;
    if (pending.empty()) return;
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
  // The line hangs up once: kNever after it has, as replugAt_ after the replug.
  Nanos hangupAt_;
  bool hungUp_ = false;
  Nanos replugAt_ = kNever;
  TriggerWatch hangupWatch_;
  TriggerWatch silentWatch_;
  Nanos silentAt_ = kNever;  // kNever once silent, as hangupAt_
  bool silent_ = false;
  bool looked_ = false;       // at the line's settings since it was (re)plugged
  std::string lastSettings_;  // what was found then, "" right
  size_t traced_ = 0;
};

}  // namespace

LineStats runLine(LineIo& io, const LineRun& run) { return Runner(io, run).go(); }

}  // namespace sim::rt
