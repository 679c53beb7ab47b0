// The simulated line and the devices on it. Time is a count of nanoseconds that
// only moves when someone runs the world forward: in-process on a virtual
// clock (testbench/virtual_line.h), or against the real clock by vantrel-sim.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace sim {

using Nanos = int64_t;
constexpr Nanos kNever = std::numeric_limits<Nanos>::max();
constexpr Nanos kMs = 1'000'000;
// One character of 8N1 at 9600 baud: 10 bits.
constexpr Nanos kByteTime = 10LL * 1'000'000'000LL / 9600;

class World;

// One end of a wire: whoever sits there is handed each byte once its last bit
// has arrived.
class Endpoint {
 public:
  virtual ~Endpoint() = default;
  virtual void deliver(uint8_t byte, Nanos at) = 0;
};

// One direction of a serial cable. A byte sent at t goes on the line when the
// line is free and arrives one byte time later.
class Wire {
 public:
  Wire(World& world, int id) : world_(world), id_(id) {}
  void connect(Endpoint* to) { to_ = to; }
  void send(uint8_t byte);              // at world.now()
  void sendAt(uint8_t byte, Nanos at);  // at a later time (a device's answer delay)
  Nanos nextArrival() const { return queue_.empty() ? kNever : queue_.front().arrival; }
  bool busy() const { return !queue_.empty(); }
  void deliverDue(Nanos upTo);
  int id() const { return id_; }

 private:
  struct InFlight {
    uint8_t byte;
    Nanos arrival;
  };
  World& world_;
  int id_;
  Endpoint* to_ = nullptr;
  Nanos lineFree_ = 0;
  std::deque<InFlight> queue_;
};

// A device model: a state machine fed with bytes and with time.
class Device : public Endpoint {
 public:
  // The device's own timers: when it next wants to act, and acting then.
  virtual Nanos nextWake() const { return kNever; }
  virtual void wake(Nanos /*now*/) {}
};

// Devices that send on one line. attach() hands them the wire they send on.
class LineDevice : public Device {
 public:
  virtual void attach(World& world, Wire& out) {
    world_ = &world;
    out_ = &out;
  }

 protected:
  World* world_ = nullptr;
  Wire* out_ = nullptr;
};

// Two wires between a and b, made on world; returns {a to b, b to a}.
std::pair<Wire*, Wire*> cable(World& world, Endpoint& a, Endpoint& b);

struct TraceEntry {
  Nanos at;  // when the byte's last bit arrived
  int wire;  // Wire::id()
  uint8_t byte;
};

class World {
 public:
  Nanos now() const { return now_; }

  // A wire owned by the world; ids are given in creation order.
  Wire& newWire();
  // Devices owned by the world take part in the event loop.
  template <typename T, typename... Args>
  T& add(Args&&... args) {
    auto device = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *device;
    devices_.push_back(std::move(device));
    return ref;
  }

  // The earliest pending event: a byte arriving or a device timer.
  Nanos nextEvent() const;
  // Runs every event due at or before t, then sets now to t (never backwards).
  void runUntil(Nanos t);
  // Runs events in order until stop() is true after one of them, or t comes.
  // Returns true when stopped by the condition.
  bool runUntil(Nanos t, const std::function<bool()>& stop);

  // Every byte delivered on any wire, in order, when recording is on.
  void record(bool on) { recording_ = on; }
  const std::vector<TraceEntry>& trace() const { return trace_; }
  void noteDelivery(const Wire& wire, uint8_t byte, Nanos at);

 private:
  bool step(Nanos limit);  // one event at or before limit; false when none
  Nanos now_ = 0;
  std::vector<std::unique_ptr<Wire>> wires_;
  std::vector<std::unique_ptr<Device>> devices_;
  bool recording_ = false;
  std::vector<TraceEntry> trace_;
};

}  // namespace sim
