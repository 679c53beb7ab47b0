#include "sim/virtual_line.h"

#include <cstdio>
#include <cstdlib>

#include "io/clock.h"
#include "port/com_port.h"

namespace sim {

namespace {

VirtualLine* active = nullptr;
// A loop that reads the clock millions of times without ever waiting would
// spin for ever on a virtual clock; say so instead of hanging the test.
long readsWithoutProgress = 0;
Nanos lastSeen = -1;

int32_t virtualNow() {
  const Nanos now = active->world().now();
  if (now != lastSeen) {
    lastSeen = now;
    readsWithoutProgress = 0;
  } else if (++readsWithoutProgress > 50'000'000) {
    std::fprintf(stderr, "virtual clock: a loop reads the clock without ever waiting\n");
    std::abort();
  }
  return static_cast<int32_t>(now / kMs);
}

void virtualSleepUntil(int32_t ms) { active->world().runUntil(static_cast<Nanos>(ms) * kMs); }

void virtualIdleUntil(int32_t ms) {
  if (comPort.port < 0) {
    virtualSleepUntil(ms);
    return;
  }
  PcPort& port = active->pc(comPort.port);
  active->world().runUntil(static_cast<Nanos>(ms) * kMs, [&] { return !port.received.empty(); });
}

}  // namespace

VirtualLine::VirtualLine() {
  active = this;
  lastSeen = -1;
  readsWithoutProgress = 0;
  world_.record(true);
  setClockSeam({virtualNow, virtualSleepUntil, virtualIdleUntil});
}

VirtualLine::~VirtualLine() {
  // For the benchmarks: how much line time the tests simulated, one line of
  // nanoseconds per bench appended to the file the variable names.
  if (const char* log = std::getenv("VANTREL_VIRTUAL_TIME_LOG"); log != nullptr && log[0] != '\0') {
    if (std::FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%lld\n", static_cast<long long>(world_.now()));
      std::fclose(f);
    }
  }
  resetClockSeam();
  comPort.close();
  active = nullptr;
}

VirtualLine* VirtualLine::current() { return active; }

std::vector<TraceEntry> VirtualLine::onWire(const Wire* wire) const {
  std::vector<TraceEntry> out;
  if (wire == nullptr) return out;
  for (const TraceEntry& e : world_.trace())
    if (e.wire == wire->id()) out.push_back(e);
  return out;
}

std::vector<TraceEntry> VirtualLine::sent(int com) const { return onWire(pc(com).toDevice); }

std::vector<TraceEntry> VirtualLine::received(int com) const { return onWire(pc(com).fromDevice); }

std::vector<uint8_t> VirtualLine::bytes(const std::vector<TraceEntry>& entries) {
  std::vector<uint8_t> out;
  for (const TraceEntry& e : entries) out.push_back(e.byte);
  return out;
}

int32_t VirtualLine::nowMs() const { return static_cast<int32_t>(world_.now() / kMs); }

void VirtualLine::advanceMs(int32_t ms) { world_.runUntil(world_.now() + static_cast<Nanos>(ms) * kMs); }

}  // namespace sim
