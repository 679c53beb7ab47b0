// In-process test bench: the program's serial ports wired to simulated devices
// on a virtual clock. While a VirtualLine lives, msClock() is its clock, every
// wait of the program advances it straight to the next event, and the linked
// ComPort back-end (testbench/com_port_sim.cc) speaks over its wires.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim/world.h"

namespace sim {

// The PC's side of one serial port: a receive queue fed by the wire.
class PcPort : public Endpoint {
 public:
  void deliver(uint8_t byte, Nanos) override { received.push_back(byte); }
  std::deque<uint8_t> received;
  // A port the system does not have (or another program holds): open fails.
  bool absent = false;
  // A source that never runs dry, as an unpaced flood: when set, it runs before
  // every read of the program and may pass time and add to received.
  std::function<void()> beforeRead;
  Wire* toDevice = nullptr;
  Wire* fromDevice = nullptr;
};

class VirtualLine {
 public:
  VirtualLine();
  ~VirtualLine();
  VirtualLine(const VirtualLine&) = delete;
  VirtualLine& operator=(const VirtualLine&) = delete;

  static VirtualLine* current();

  World& world() { return world_; }
  PcPort& pc(int com) { return ports_[com == 0 ? 0 : 1]; }
  const PcPort& pc(int com) const { return ports_[com == 0 ? 0 : 1]; }

  // A device of type T on the PC's serial port com (0 COM1, 1 COM2).
  template <typename T, typename... Args>
  T& plug(int com, Args&&... args) {
    T& device = world_.add<T>(std::forward<Args>(args)...);
    auto [toDevice, fromDevice] = cable(world_, pc(com), device);
    pc(com).toDevice = toDevice;
    pc(com).fromDevice = fromDevice;
    device.attach(world_, *fromDevice);
    return device;
  }

  // Bytes the PC sent on com / received on com, with their arrival times.
  std::vector<TraceEntry> sent(int com = 0) const;
  std::vector<TraceEntry> received(int com = 0) const;
  static std::vector<uint8_t> bytes(const std::vector<TraceEntry>& entries);

  int32_t nowMs() const;
  // Passes virtual time (a user thinking, a test waiting for a device).
  void advanceMs(int32_t ms);

  // Runs event once the virtual clock reaches ms, as a signal comes from
  // outside: a wait of the program under way then returns early, the way a
  // signal wakes a sleep, and looks at the clock again.
  void at(int32_t ms, std::function<void()> event);
  // For the virtual waits: how far a wait up to ms may pass time before an
  // event is due, and running the events due by ms, in time order.
  int32_t wakeBy(int32_t ms) const;
  void runEventsUntil(int32_t ms);
  // For a console with no more keys: passes time to the next event and runs
  // it; false when none is left.
  bool runNextEvent();

 private:
  // What the world recorded on one wire (none when the port is not plugged).
  std::vector<TraceEntry> onWire(const Wire* wire) const;
  World world_;
  PcPort ports_[2];
  struct Event {
    int32_t ms;
    std::function<void()> run;
  };
  std::vector<Event> events_;  // in time order
};

}  // namespace sim
