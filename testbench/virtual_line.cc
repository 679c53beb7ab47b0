/*
 * Runs the program's clock and serial line on simulated time. The clock functions installed here
 * turn each wait into a run of the world, so bytes travel and scheduled events fire inside the
 * program's own waits. They find the line through one file-wide pointer, so only one line may
 * exist at a time.
 */
#include "testbench/virtual_line.h"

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
// Virtual time starts at 0, so -1 makes the first reading count as progress.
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

// Both waits stop early at a scheduled event, which then runs.
void virtualSleepUntil(int32_t ms) {
  const int32_t until = active->wakeBy(ms);
  active->world().runUntil(static_cast<Nanos>(until) * kMs);
  active->runEventsUntil(until);
}

void virtualIdleUntil(int32_t ms) {
  if (comPort.port < 0) {
    virtualSleepUntil(ms);
    return;
  }
  PcPort& port = active->pc(comPort.port);
  const int32_t until = active->wakeBy(ms);
  // A received byte ends the wait early and leaves the events queued, because their time may not
  // have come yet.
  if (!active->world().runUntil(static_cast<Nanos>(until) * kMs, [&] { return !port.received.empty(); }))
    active->runEventsUntil(until);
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

// Moves time only: events that fall due stay queued until the next wait or runNextEvent.
void VirtualLine::advanceMs(int32_t ms) { world_.runUntil(world_.now() + static_cast<Nanos>(ms) * kMs); }

void VirtualLine::at(int32_t ms, std::function<void()> event) {
  auto place = events_.begin();
  while (place != events_.end() && place->ms <= ms) ++place;
  // The queue stays sorted by time, equal times in order of scheduling: with 10 and 20 queued,
  // another 10 goes between them.
  events_.insert(place, Event{ms, std::move(event)});
}

int32_t VirtualLine::wakeBy(int32_t ms) const {
  // With the first event at 30, a wait until 50 is cut to 30, while a wait until 20 stays 20.
  return !events_.empty() && events_.front().ms < ms ? events_.front().ms : ms;
}

bool VirtualLine::runNextEvent() {
  if (events_.empty()) return false;
  const int32_t when = events_.front().ms;
  // An overdue event runs at the present time, since the clock is not turned back.
  if (static_cast<Nanos>(when) * kMs > world_.now()) world_.runUntil(static_cast<Nanos>(when) * kMs);
  runEventsUntil(when);
  return true;
}

void VirtualLine::runEventsUntil(int32_t ms) {
  while (!events_.empty() && events_.front().ms <= ms) {
    // Taken off the queue before it runs, so that an event can schedule another through at()
    // without upsetting this loop.
    Event event = std::move(events_.front());
    events_.erase(events_.begin());
    event.run();
  }
}

}  // namespace sim
