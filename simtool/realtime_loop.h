// Plays the device models against the real clock. World time is the time
// since the simulator started; the loop runs the world up to "now" whenever it
// wakes, hands each byte the devices sent to the PC over once its arrival time
// has come, and puts the PC's bytes on the wire at the moment they were read.
// Every wait runs to the next event's absolute time, so pacing never drifts:
// a late wake-up makes the bytes due by then go out together, and the next
// byte still goes out at its own time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "sim/world.h"
#include "simtool/realtime_layout.h"
#include "simtool/realtime_triggers.h"

namespace sim::rt {

// How the PC's side of the line must be set; anything else is marked.
constexpr const char* kRightSettings = "9600 baud, 8N1, raw, no flow control";

// What the loop needs from the operating system.
class LineIo {
 public:
  virtual ~LineIo() = default;
  // Nanoseconds since the simulator started (the world's time base).
  virtual Nanos now() = 0;
  // Sleeps until `until` (kNever: no limit), until the PC sent bytes or until
  // something else wants the loop (a signal); appends what the PC sent.
  virtual void wait(Nanos until, std::vector<uint8_t>& fromPc) = 0;
  // Bytes to the PC; returns how many the line took (the rest is lost, as on a
  // serial line nobody reads).
  virtual size_t toPc(const uint8_t* bytes, size_t count) = 0;
  // The serial device disappears: the line is closed on the PC's side.
  virtual void hangUp() = 0;
  // The serial device comes back under the name it had; false when it
  // could not be made again.
  virtual bool plugIn() { return false; }
  // "" while the PC's side of the line runs at 9600 baud, 8N1, raw, without
  // flow control; otherwise what differs, e.g. "4800 baud, XON/XOFF".
  virtual std::string lineSettingsProblem() { return ""; }
  // True once the loop should end (the command ended, a stop signal).
  virtual bool finished() = 0;
  // How many SIGUSR1 came since the last call.
  virtual int takeUsr1() { return 0; }
};

// One line of the trace: "<ms since start, 3 decimals> <from>><to> <hex bytes>",
// e.g. "1012.345 pc>sim 24 50 5A". The bytes on one line crossed at one moment.
std::string traceLine(Nanos at, const std::string& direction, const uint8_t* bytes, size_t count);

// The PC's end of the simulated line: the devices' bytes wait here until the
// loop writes them out.
class PcSide : public Endpoint {
 public:
  void deliver(uint8_t byte, Nanos) override { pending.push_back(byte); }
  std::vector<uint8_t> pending;
};

struct LineRun {
  World& world;
  Wire& toDevice;  // the PC's bytes go on here
  PcSide& pc;      // the end of the wire the devices send to the PC on
  const Layout& layout;
  Nanos hangupAt = kNever;
  std::FILE* trace = nullptr;  // the world must record when this is set
  // The line comes back this long after it hung up (kNever: gone for good);
  // meanwhile the devices play on and what they send is lost.
  Nanos replugAfter = kNever;
  // The line hangs up at this event from the program (as well as at
  // hangupAt); the bytes of the read behind the one that made it are lost.
  LineTrigger hangupOn = {};
  // From this event from the program on, what the devices send is lost:
  // they still hear the program, which hears nothing more.
  LineTrigger silentOn = {};
};

struct LineStats {
  long long bytesFromPc = 0;
  long long bytesToPc = 0;
  long long bytesLost = 0;  // written while the PC's side held no room for them, unplugged or silent
  long long wakeUps = 0;
  int wrongSettings = 0;  // times the PC's side was found set otherwise than 9600 8N1 raw
};

// Runs until io.finished().
LineStats runLine(LineIo& io, const LineRun& run);

}  // namespace sim::rt
