/*
 * Moves simulated time from event to event. step() finds the earliest arrival or device timer,
 * sets now_ to it and serves what is due, and the two runUntil() forms repeat that up to a time or
 * a condition. A byte sent during a delivery arrives at least one byte time later, so a later step
 * picks it up.
 */
#include "sim/world.h"

#include <algorithm>

namespace sim {

void Wire::send(uint8_t byte) { sendAt(byte, world_.now()); }

void Wire::sendAt(uint8_t byte, Nanos at) {
  // Two bytes sent at time 0 arrive at 1041666 and 2083332 ns, as the second waits for the line.
  const Nanos start = std::max({at, lineFree_, world_.now()});
  lineFree_ = start + kByteTime;
  // Keep the queue in arrival order; a later sendAt can never overtake since
  // the line serialises, so arrivals only grow.
  queue_.push_back({byte, lineFree_});
}

void Wire::deliverDue(Nanos upTo) {
  while (!queue_.empty() && queue_.front().arrival <= upTo) {
    // Copied and removed before delivery, so a receiver that sends on this same wire finds the
    // queue in order.
    const InFlight item = queue_.front();
    queue_.pop_front();
    // Recorded before the receiver reacts, which keeps cause before effect in the trace.
    world_.noteDelivery(*this, item.byte, item.arrival);
    if (to_ != nullptr) to_->deliver(item.byte, item.arrival);
  }
}

Wire& World::newWire() {
  wires_.push_back(std::make_unique<Wire>(*this, static_cast<int>(wires_.size())));
  return *wires_.back();
}

Nanos World::nextEvent() const {
  Nanos next = kNever;
  for (const auto& wire : wires_) next = std::min(next, wire->nextArrival());
  for (const auto& device : devices_) next = std::min(next, device->nextWake());
  return next;
}

std::pair<Wire*, Wire*> cable(World& world, Endpoint& a, Endpoint& b) {
  Wire& aToB = world.newWire();
  Wire& bToA = world.newWire();
  aToB.connect(&b);
  bToA.connect(&a);
  return {&aToB, &bToA};
}

bool World::step(Nanos limit) {
  const Nanos next = nextEvent();
  if (next == kNever || next > limit) return false;
  now_ = std::max(now_, next);
  for (const auto& wire : wires_)
    if (wire->nextArrival() <= now_) wire->deliverDue(now_);
  for (const auto& device : devices_)
    if (device->nextWake() <= now_) device->wake(now_);
  return true;
}

void World::runUntil(Nanos t) {
  while (step(t)) {
  }
  now_ = std::max(now_, t);
}

bool World::runUntil(Nanos t, const std::function<bool()>& stop) {
  // A condition that already holds returns at once and leaves the time alone.
  if (stop()) return true;
  while (step(t)) {
    if (stop()) return true;
  }
  now_ = std::max(now_, t);
  return false;
}

void World::noteDelivery(const Wire& wire, uint8_t byte, Nanos at) {
  if (recording_) trace_.push_back({at, wire.id(), byte});
}

}  // namespace sim
