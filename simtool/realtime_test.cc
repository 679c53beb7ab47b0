// vantrel-sim's driver without a pty: the loop on a scripted clock, the trace
// lines, the layout and the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim/world.h"
#include "simtool/realtime_layout.h"
#include "simtool/realtime_loop.h"
#include "simtool/realtime_options.h"

namespace {

using sim::kByteTime;
using sim::kMs;
using sim::Nanos;
using namespace sim::rt;

// The operating system as the loop sees it, on a clock the test moves: each
// wait wakes at its deadline plus lateBy(wake number), or when the PC's next
// scripted bytes come.
class ScriptedIo : public LineIo {
 public:
  // One toPc call that took at least one byte. Keeping calls apart lets the pacing tests tell five
  // bytes sent together from five sent singly.
  struct Write {
    Nanos at;
    std::vector<uint8_t> bytes;
  };

  // Moved by wait alone, and each move goes through std::max, so an event scripted for a time
  // already past is handed over late without turning the clock back.
  Nanos clock = 0;
  // The run's end. A wait without a deadline and without scripted events jumps straight here, so a
  // test of two simulated seconds takes no real time.
  Nanos endAt = 2000 * kMs;
  // Gets the number of the wake-up, from 0, and returns its delay. Waits that end with PC bytes or
  // a signal are not numbered, so wake 3 is the fourth wait that ran to its deadline.
  std::function<Nanos(int)> lateBy = [](int) { return Nanos{0}; };
  // Must be in time order, since wait looks at the front entry alone; the same holds for usr1.
  std::deque<std::pair<Nanos, std::vector<uint8_t>>> input;
  std::deque<Nanos> usr1;                 // when a SIGUSR1 comes
  // A total for the whole run, not a buffer that drains: toPc takes from it and nothing gives
  // back. The default, -1 as a size_t, is the largest value and so no limit.
  size_t room = static_cast<size_t>(-1);  // bytes the PC's side still takes
  std::vector<Write> writes;
  // Each deadline the loop asked for, noted before wait decides what ends the sleep. The tests
  // read from it that the loop sleeps to absolute times.
  std::vector<Nanos> waitsUntil;
  int hangUps = 0;
  int plugIns = 0;
  // What lineSettingsProblem answers from the given time on.
  std::vector<std::pair<Nanos, std::string>> settings;

  Nanos now() override { return clock; }
  bool plugIn() override {
    ++plugIns;
    return true;
  }
  // The last entry whose time has come wins, so settings must be in time order. With entries at 0,
  // 15 and 25 ms, a clock at 20 ms gives the one from 15 ms.
  std::string lineSettingsProblem() override {
    std::string now;
    for (const auto& [from, problem] : settings)
      if (from <= clock) now = problem;
    return now;
  }
  int takeUsr1() override { return std::exchange(usr1Due_, 0); }
  // Hands over at most one event per call: a signal first if it is strictly earlier than the next
  // input, then input, then the deadline. An event due exactly at the deadline still beats it, and
  // a signal and input at the same time go input first.
  void wait(Nanos until, std::vector<uint8_t>& fromPc) override {
    waitsUntil.push_back(until);
    if (!usr1.empty() && usr1.front() <= until && (input.empty() || usr1.front() < input.front().first)) {
      clock = std::max(clock, usr1.front());
      usr1.pop_front();
      ++usr1Due_;
      return;
    }
    if (!input.empty() && input.front().first <= until) {
      clock = std::max(clock, input.front().first);
      fromPc = input.front().second;
      input.pop_front();
      return;
    }
    // lateBy is left out for kNever, which has no deadline to be late for, and the wake counter
    // does not move then either.
    const Nanos wake = until == sim::kNever ? endAt : until + lateBy(wakes_++);
    // Capped at endAt, so even a late wake-up cannot carry the clock past the end, where
    // finished() turns true.
    clock = std::max(clock, std::min(wake, endAt));
  }
  size_t toPc(const uint8_t* bytes, size_t count) override {
    // The line is up exactly when each hang-up has been followed by a replug. One hang-up and no
    // replug makes 1 against 0, and a write then fails the test.
    EXPECT_EQ(hangUps, plugIns) << "written while hung up";
    const size_t taken = std::min(count, room);
    // Takes what fits and reports it, as a short write on a real pty would; the loop has to deal
    // with the rest.
    room -= taken;
    if (taken > 0) writes.push_back({clock, std::vector<uint8_t>(bytes, bytes + taken)});
    return taken;
  }
  void hangUp() override { ++hangUps; }
  bool finished() override { return clock >= endAt; }

  // Every byte handed to the PC with the time it was written.
  std::vector<std::pair<Nanos, uint8_t>> bytes() const {
    // Flattens the writes, so bytes from one write share its time and index k is the k-th byte the
    // PC received.
    std::vector<std::pair<Nanos, uint8_t>> out;
    for (const Write& w : writes)
      for (uint8_t b : w.bytes) out.emplace_back(w.at, b);
    return out;
  }

 private:
  int wakes_ = 0;
  int usr1Due_ = 0;
};

// On any byte heard, sends `count` bytes 0, 1, 2, ... at line speed.
class Burst : public sim::LineDevice {
 public:
  explicit Burst(int count) : count_(count) {}
  void deliver(uint8_t byte, Nanos at) override {
    heard.emplace_back(at, byte);
    // Sends the whole burst in one instant and leaves the spacing to the wire. Later bytes are
    // still noted in heard but start nothing, so each test has a single run of known values; the
    // counts used stay below 256, so a value equals its index.
    if (!fired_)
      for (int i = 0; i < count_; ++i) out_->send(static_cast<uint8_t>(i));
    fired_ = true;
  }
  std::vector<std::pair<Nanos, uint8_t>> heard;

 private:
  int count_;
  bool fired_ = false;
};

// A world with the PC's two wires and one Burst on them.
struct Bench {
  // The device is added to the world while members are being initialised, so world has to be
  // declared above device. The body then joins the ends: the PC's bytes go over toDevice to the
  // device, and its answers over toPc to pc.
  explicit Bench(int count) : device(world.add<Burst>(count)) {
    toDevice.connect(&device);
    toPc.connect(&pc);
    device.attach(world, toPc);
  }
  // For runs that hang up and come back at fixed times. With the defaults the line stays up and
  // nothing is traced.
  LineStats run(ScriptedIo& io, Nanos hangupAt = sim::kNever, std::FILE* trace = nullptr,
                Nanos replugAfter = sim::kNever) {
    return runLine(io, LineRun{world, toDevice, pc, layout, hangupAt, trace, replugAfter});
  }
  // For runs that set triggers: take a LineRun from line(), fill in hangupOn, silentOn or
  // replugAfter, and pass it here.
  LineStats run(ScriptedIo& io, const LineRun& run) { return runLine(io, run); }
  LineRun line(std::FILE* trace = nullptr) {
    return LineRun{world, toDevice, pc, layout, sim::kNever, trace};
  }
  sim::World world;
  sim::Wire& toDevice = world.newWire();
  sim::Wire& toPc = world.newWire();
  PcSide pc;
  // Left empty, as there is no receiver here and so no inner wires to name in the trace.
  Layout layout;
  Burst& device;
};

// Flushes first so that lines still in the buffer are seen, then reads from the start. The file
// stays open, and the caller closes it.
std::string captured(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  return out;
}

// ---- pacing ----------------------------------------------------------------

// The trigger byte is read at 10 ms and reaches the device one byte time
// later; its answer byte k then arrives (k + 1) byte times after that.
constexpr Nanos kTriggerAt = 10 * kMs;
// One byte time carries the trigger to the device, and k + 1 more bring answer byte k back. Ten
// bits at 9600 baud take about 1.04 ms, so due(0) is near 12.08 ms and due(9) near 21.46 ms.
Nanos due(size_t k) { return kTriggerAt + kByteTime + static_cast<Nanos>(k + 1) * kByteTime; }

// The reference case: with no lateness anywhere, the arrival times have to match to the
// nanosecond, which the tests with late clocks then relax.
TEST(RealtimePacing, OnAnExactClockEveryByteGoesOutAtItsOwnArrivalTime) {
  Bench bench(50);
  ScriptedIo io;
  io.input.push_back({kTriggerAt, {0x55}});
  bench.run(io);
  const auto out = io.bytes();
  ASSERT_EQ(out.size(), 50u);
  for (size_t k = 0; k < 50; ++k) {
    EXPECT_EQ(out[k].first, due(k)) << "byte " << k;
    EXPECT_EQ(out[k].second, k);
  }
  // Two bytes in one write would mean that the loop had let one wait for the other.
  EXPECT_EQ(io.writes.size(), 50u) << "one write per byte when the loop is on time";
  // The loop slept to each byte's absolute arrival time.
  for (size_t k = 1; k < 50; ++k)
    EXPECT_NE(std::find(io.waitsUntil.begin(), io.waitsUntil.end(), due(k)), io.waitsUntil.end()) << k;
}

TEST(RealtimePacing, LateWakeUpsDoNotAddUp) {
  // Every wake-up comes 0.4 ms late (a busy machine). Sleeping a byte time
  // after each write would stretch 200 bytes by 80 ms; against absolute
  // deadlines each byte is at most 0.4 ms behind its own time.
  Bench bench(200);
  ScriptedIo io;
  // 0.4 ms is less than a byte time, so a late wake-up finds one byte due and does not reach the
  // next one's time.
  io.lateBy = [](int) { return 400'000; };
  io.input.push_back({kTriggerAt, {0x55}});
  bench.run(io);
  const auto out = io.bytes();
  ASSERT_EQ(out.size(), 200u);
  for (size_t k = 0; k < 200; ++k) {
    // The lower bound matters as much as the upper: a loop that made up for lateness by sending
    // early would break the line's speed.
    EXPECT_GE(out[k].first, due(k)) << "byte " << k << " before its time";
    EXPECT_LE(out[k].first, due(k) + 400'000) << "byte " << k;
  }
  // The widest span allowed has the first byte on time and the last one 0.4 ms late. Delays that
  // added up would come to 200 times 0.4 ms, or 80 ms.
  EXPECT_LE(out.back().first - out.front().first, 199 * kByteTime + 400'000);
}

TEST(RealtimePacing, ALongStallSendsWhatIsDueTogetherThenKeepsTime) {
  // Wake-up number 3 comes 5 ms late: the five bytes due by then go out in
  // one write; the next byte is back on its own time.
  Bench bench(20);
  ScriptedIo io;
  // The late byte has four more behind it within 5 ms, at about 1.04, 2.08, 3.13 and 4.17 ms; the
  // next would come at 5.21 ms. That makes the write of five expected below.
  io.lateBy = [](int wake) { return wake == 3 ? 5 * kMs : 0; };
  io.input.push_back({kTriggerAt, {0x55}});
  bench.run(io);
  const auto out = io.bytes();
  ASSERT_EQ(out.size(), 20u);
  size_t biggest = 0;
  Nanos stallEnd = 0;
  // Finds the stall by its size, so the test need not know which burst byte wake-up 3 belonged to.
  for (const ScriptedIo::Write& w : io.writes)
    if (w.bytes.size() > biggest) {
      biggest = w.bytes.size();
      stallEnd = w.at;
    }
  EXPECT_EQ(biggest, 5u);
  for (size_t k = 0; k < 20; ++k) {
    // Bytes of the stalled write went out at its end and are skipped. All others, those after the
    // stall included, must be exactly on time, which shows that the delay was not carried forward.
    if (out[k].first == stallEnd) continue;
    EXPECT_EQ(out[k].first, due(k)) << "byte " << k;
  }
}

TEST(RealtimePacing, ThePcsBytesReachTheDeviceAtLineSpeedFromTheMomentTheyWereRead) {
  Bench bench(0);
  ScriptedIo io;
  // The four bytes come in one read, as a program's write may, but a serial line would carry them
  // one after another. The device must hear them one to four byte times after 7 ms.
  io.input.push_back({7 * kMs, {1, 2, 3, 4}});
  bench.run(io);
  ASSERT_EQ(bench.device.heard.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(bench.device.heard[k].first, 7 * kMs + static_cast<Nanos>(k + 1) * kByteTime);
    EXPECT_EQ(bench.device.heard[k].second, k + 1);
  }
}

TEST(RealtimePacing, NothingToDoMeansOneWaitWithoutDeadline) {
  Bench bench(0);
  ScriptedIo io;
  const LineStats stats = bench.run(io);
  // A loop that polled would show more waits here. The single wait jumps to endAt, which ends the
  // run.
  EXPECT_EQ(io.waitsUntil, std::vector<Nanos>{sim::kNever});
  EXPECT_EQ(stats.wakeUps, 1);
}

// ---- hang-up and a full line ------------------------------------------------

TEST(RealtimeLine, HangUpClosesTheLineOnceAndNothingCrossesAfterIt) {
  Bench bench(50);
  ScriptedIo io;
  io.input.push_back({kTriggerAt, {0x55}});
  io.input.push_back({40 * kMs, {0x66}});  // after the hang-up: never reaches the device
  std::FILE* trace = std::tmpfile();
  // Half a byte time past byte 9 puts the hang-up clearly between two bytes: 0 to 9 are out, which
  // makes ten, and byte 10 is still to come. No test then depends on which of two events at one
  // instant goes first.
  const Nanos hangupAt = due(9) + kByteTime / 2;
  bench.run(io, hangupAt, trace);
  EXPECT_EQ(io.hangUps, 1);
  EXPECT_EQ(io.bytes().size(), 10u) << "bytes due before the hang-up still went out";
  EXPECT_EQ(bench.device.heard.size(), 1u);
  const std::string text = captured(trace);
  EXPECT_NE(text.find(traceLine(hangupAt, "hangup", nullptr, 0)), std::string::npos) << text;
  // Bytes read after the hang-up must be missing from the trace as well as from the device.
  EXPECT_EQ(text.find("pc>sim 66"), std::string::npos) << text;
  std::fclose(trace);
}

TEST(RealtimeLine, ReplugBringsTheLineBackWhileTheDevicesPlayedOnUnheard) {
  Bench bench(50);
  ScriptedIo io;
  io.input.push_back({kTriggerAt, {0x55}});
  // The line is down from about 22 ms to 42.8 ms, so the input at 30 ms falls inside the gap and
  // the one at 60 ms after it.
  io.input.push_back({30 * kMs, {0x66}});  // unplugged: never reaches the device
  io.input.push_back({60 * kMs, {0x77}});  // plugged in again
  std::FILE* trace = std::tmpfile();
  const Nanos hangupAt = due(9) + kByteTime / 2;
  const Nanos replugAt = due(29) + kByteTime / 2;
  // The last argument counts from the hang-up, not from the start of the run, hence the
  // difference.
  const LineStats stats = bench.run(io, hangupAt, trace, replugAt - hangupAt);
  EXPECT_EQ(io.hangUps, 1);
  EXPECT_EQ(io.plugIns, 1);
  // The device's burst does not pause for the hang-up: bytes 10 to 29 come due while the line is
  // down, 20 in all, and are dropped instead of being held for the replug.
  EXPECT_EQ(stats.bytesLost, 20) << "sent while unplugged";
  ASSERT_EQ(io.bytes().size(), 30u);
  // Output index 10 is burst byte 30, since the 20 lost ones are missing from the list. A burst
  // held back during the gap would show byte 10 here.
  EXPECT_EQ(io.bytes()[10].first, due(30)) << "after the replug, each byte at its own time again";
  EXPECT_EQ(io.bytes()[10].second, 30);
  ASSERT_EQ(bench.device.heard.size(), 2u);
  EXPECT_EQ(bench.device.heard[1].second, 0x77);
  const std::string text = captured(trace);
  EXPECT_NE(text.find(traceLine(replugAt, "replug", nullptr, 0)), std::string::npos) << text;
  EXPECT_EQ(text.find("pc>sim 66"), std::string::npos) << text;
  std::fclose(trace);
}

TEST(RealtimeLine, TheProgramsLineSettingsAreTracedAtItsFirstWriteAndAtEveryChange) {
  Bench bench(0);
  ScriptedIo io;
  io.settings = {{0, ""}, {15 * kMs, "4800 baud, XON/XOFF"}, {25 * kMs, ""}};
  // The settings change at 15 and 25 ms, between writes. The loop notices at the next write, at 20
  // and 30 ms, while the writes at 12 and 22 ms find nothing new and must add no line.
  for (Nanos at : {10 * kMs, 12 * kMs, 20 * kMs, 22 * kMs, 30 * kMs}) io.input.push_back({at, {0x55}});
  std::FILE* trace = std::tmpfile();
  // Standard error gets one complaint for the wrong settings; the first good ones and the return
  // to them go to the trace alone.
  testing::internal::CaptureStderr();
  const LineStats stats = bench.run(io, sim::kNever, trace);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "vantrel-sim: the program set the line to 4800 baud, XON/XOFF (wanted 9600 baud, 8N1, raw, no flow "
      "control)\n");
  EXPECT_EQ(stats.wrongSettings, 1);
  std::string lines;
  const std::string text = captured(trace);
  // Cuts out each trace line that holds the word, its newline included. For the first line rfind
  // gives npos: npos + 1 wraps to 0, and the length wraps to the newline's position plus one, so
  // the line comes out whole.
  for (size_t at = text.find(" line "); at != std::string::npos; at = text.find(" line ", at + 1))
    lines += text.substr(text.rfind('\n', at) + 1, text.find('\n', at) - text.rfind('\n', at));
  EXPECT_EQ(lines,
            "10.000 line 9600 baud, 8N1, raw, no flow control\n"
            "20.000 line 4800 baud, XON/XOFF\n"
            "30.000 line 9600 baud, 8N1, raw, no flow control\n");
  std::fclose(trace);
}

TEST(RealtimeLine, BytesTheFullLineCannotTakeAreCountedAndTraced) {
  Bench bench(5);
  ScriptedIo io;
  // Room for three of the five burst bytes: 0 to 2 go through, 3 and 4 are refused.
  io.room = 3;
  io.input.push_back({kTriggerAt, {0x55}});
  std::FILE* trace = std::tmpfile();
  const LineStats stats = bench.run(io, sim::kNever, trace);
  EXPECT_EQ(stats.bytesToPc, 3);
  EXPECT_EQ(stats.bytesLost, 2);
  EXPECT_EQ(stats.bytesFromPc, 1);
  const std::string text = captured(trace);
  // Each refused byte is traced at its own arrival time, so the first loss stands at due(3) as a
  // loss of one and the two are not summed into one line.
  EXPECT_NE(text.find(traceLine(due(3), "lost 1", nullptr, 0)), std::string::npos) << text;
  std::fclose(trace);
}

// ---- line events -------------------------------------------------------------

LineTrigger trigger(const char* text) {
  // A text that does not parse fails the test here, with the parser's reason, so callers can use
  // the result directly.
  LineTrigger out;
  EXPECT_EQ(parseTrigger(text, out), "") << text;
  return out;
}

TEST(RealtimeTriggers, Forms) {
  struct Case {
    const char* text;
    LineTrigger::Kind kind;
    int command;
    const char* what;
    int32_t count;
    int32_t delayMs;
  };
  using K = LineTrigger::Kind;
  // The count sits after the last colon and a delay may follow it, so a sentence's text can hold
  // both signs itself: A:B:3 is the text A:B with count 3, and 1+1:2 is the text 1+1 with count 2.
  // Command numbers may be hexadecimal, as 0x1F for 31, and stay at -1 for the kinds that have
  // none.
  const Case cases[] = {
      {"pc-byte:500", K::pcByte, -1, "", 500, 0},
      {"pc-byte:1+250", K::pcByte, -1, "", 1, 250},
      {"pc-frame:33:100", K::pcFrame, 33, "", 100, 0},
      {"pc-frame:0x1F:2+1000", K::pcFrame, 31, "", 2, 1000},
      {"sentence:DSY:2", K::sentence, -1, "DSY", 2, 0},
      {"sentence:$PZRVS,DSY,C,A:1+5", K::sentence, -1, "$PZRVS,DSY,C,A", 1, 5},
      {"sentence:A:B:3", K::sentence, -1, "A:B", 3, 0},
      {"sentence:1+1:2", K::sentence, -1, "1+1", 2, 0},
      {"sigusr1", K::sigusr1, -1, "", 1, 0},
      {"sigusr1+700", K::sigusr1, -1, "", 1, 700},
  };
  for (const Case& c : cases) {
    const LineTrigger t = trigger(c.text);
    EXPECT_EQ(t.kind, c.kind) << c.text;
    EXPECT_EQ(t.command, c.command) << c.text;
    EXPECT_EQ(t.text, c.what) << c.text;
    EXPECT_EQ(t.count, c.count) << c.text;
    EXPECT_EQ(t.delayMs, c.delayMs) << c.text;
  }
  for (const char* bad : {"",
                          "pc-byte",
                          "pc-byte:0",
                          "pc-byte:-1",
                          "pc-byte:x",
                          "pc-byte:3+",
                          "pc-byte:3+x",
                          "pc-frame:33",
                          "pc-frame:256:1",
                          "pc-frame::1",
                          "pc-frame:33:0",
                          "sentence::1",
                          "sentence:DSY",
                          "sentence:DSY:",
                          "frame:33:1",
                          "PC-BYTE:3",
                          "sigusr1:1",
                          "sigusr12",
                          "sigusr1+",
                          "sigusr1+x"}) {
    LineTrigger t;
    // A value no parse here would set, to show that a failed one leaves the caller's trigger as it
    // was instead of half filled.
    t.count = 77;
    const std::string why = parseTrigger(bad, t);
    EXPECT_EQ(why, std::string("wants ") + kTriggerForms + ", got '" + bad + "'");
    EXPECT_EQ(t.count, 77) << "left alone: " << bad;
  }
  LineTrigger t;
  // 99 is a well-formed command number that the radio protocol lacks, so it gets its own message;
  // 256 in the list above does not fit a byte and gets the general one.
  EXPECT_EQ(parseTrigger("pc-frame:99:1", t), "no radio command 99 in 'pc-frame:99:1'");
}

// The bytes at which a watch fires, fed one by one.
std::vector<size_t> firings(const char* text, const std::vector<uint8_t>& bytes) {
  // A fresh watch for each call, so no count or half-read frame carries over from the case before.
  // The indices returned start at 0: the third byte is index 2.
  TriggerWatch watch(trigger(text));
  std::vector<size_t> at;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (watch.feed(bytes[i])) at.push_back(i);
  return at;
}

// The first operand is taken by value, so the named frames are copied before they are extended and
// can be reused in other cases.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

TEST(RealtimeTriggers, WhatCountsAsTheEvent) {
  // WriteLinkSpeed 13 with data 2: 01 0D 02 F0; WriteFrequencyPlan 31: 01 1F 03 DD.
  const std::vector<uint8_t> write13 = {0x01, 0x0D, 0x02, 0xF0};
  // The last byte is the complement of the sum of those after the leading 01, in eight bits: 0D +
  // 02 = 0F gives F0, 1F + 03 = 22 gives DD, and 21 + 00 + 10 = 31 gives CE.
  const std::vector<uint8_t> write31 = {0x01, 0x1F, 0x03, 0xDD};
  const std::vector<uint8_t> read33 = {0x01, 0x21, 0x00, 0x10, 0xCE};  // ReadMemory, address 16
  struct Case {
    const char* legend;
    const char* trigger;
    std::vector<uint8_t> bytes;
    std::vector<size_t> fires;
  };
  // The expected indices point at the byte that completes the event. Two frames of four bytes put
  // the second checksum at 7, and a third frame puts it at 11. In the failed frame 01 0D 01 02 FD,
  // 0D + 01 calls for F1 but finds 02, so the search restarts after the first 01 and finds 01 02
  // FD ending at index 4.
  const Case cases[] = {
      {"the Nth byte", "pc-byte:3", {9, 9, 9, 9, 9}, {2}},
      {"a frame at its checksum byte", "pc-frame:13:1", write31 + write13, {7}},
      {"the second frame of the command, other commands between",
       "pc-frame:13:2",
       write13 + write31 + write13 + write13,
       {11}},
      {"a frame with a bad checksum does not count",
       "pc-frame:13:1",
       std::vector<uint8_t>{0x01, 0x0D, 0x02, 0xF1} + write13,
       {7}},
      {"a frame inside noise and a sentence", "pc-frame:0x21:1", text("$PZRVS,DSY,D,A\n\r") + read33, {20}},
      {"a frame fires once", "pc-frame:13:1", write13 + write13, {3}},
      // WriteMemory of FD at address 0102 holds a Probe frame, 01 02 FD.
      {"a frame's data do not start another frame", "pc-frame:2:1", {0x01, 0x20, 0x01, 0x02, 0xFD, 0xDF}, {}},
      {"the frame around them counts", "pc-frame:32:1", {0x01, 0x20, 0x01, 0x02, 0xFD, 0xDF}, {5}},
      {"a failed frame's bytes are heard again", "pc-frame:2:1", {0x01, 0x0D, 0x01, 0x02, 0xFD}, {4}},
      {"a sentence at its first line end",
       "sentence:DSY:2",
       text("$PZRVS,DSY,C,A\n\r$PZRVQ,PRT\n\r$PZRVS,DSY,A,C\n\r"),
       {42}},
      {"a sentence's text must sit after its $", "sentence:DSY:1", text("DSY\n$PZRVQ,PRT\r$X,DSY\r"), {21}},
      {"an unended sentence does not count", "sentence:PRT:1", text("$PZRVQ,PRT"), {}},
  };
  // Compares the whole list of firings, so a watch that fires again after its event fails as
  // surely as one that stays quiet.
  for (const Case& c : cases) EXPECT_EQ(firings(c.trigger, c.bytes), c.fires) << c.legend;
}

TEST(RealtimeTriggers, HangUpAtAFrameDropsTheRestOfItsRead) {
  Bench bench(50);
  ScriptedIo io;
  const std::vector<uint8_t> write13 = {0x01, 0x0D, 0x02, 0xF0};
  io.input.push_back({kTriggerAt, write13});
  // The second frame completes the trigger inside a read that holds two bytes more. They belong
  // after the hang-up and must be dropped, though they had already been read.
  io.input.push_back({30 * kMs, write13 + std::vector<uint8_t>{0x77, 0x78}});  // the hang-up's read
  std::FILE* trace = std::tmpfile();
  LineRun run = bench.line(trace);
  run.hangupOn = trigger("pc-frame:13:2");
  bench.run(io, run);
  EXPECT_EQ(io.hangUps, 1);
  // The four bytes are those of the first frame. The second was read at 30 ms, and its first byte
  // would have needed one more byte time to arrive.
  EXPECT_EQ(bench.device.heard.size(), 4u) << "the line was gone before the frame reached the device";
  // By 30 ms the burst has had 20 ms, a little over 19 byte times. Byte k needs k + 2 of them, so
  // the last one out is byte 17, which makes 18.
  EXPECT_EQ(io.bytes().size(), 18u) << "what the device sent up to the hang-up went out";
  const std::string text = captured(trace);
  // The trace ends the read at the frame's checksum, with the hang-up at the same time in the next
  // line; 77 and 78 do not show.
  EXPECT_NE(text.find("30.000 pc>sim 01 0D 02 F0\n30.000 hangup\n"), std::string::npos) << text;
  std::fclose(trace);
}

TEST(RealtimeTriggers, ALaterHangUpAndTheReplugCountFromTheEvent) {
  Bench bench(50);
  ScriptedIo io;
  io.input.push_back({kTriggerAt, {0x55, 0x56, 0x57}});
  io.input.push_back({kTriggerAt + 2 * kMs, {0x58}});  // before the hang-up: heard
  std::FILE* trace = std::tmpfile();
  LineRun run = bench.line(trace);
  // The second byte is read at 10 ms together with the first, so the hang-up comes at 15 ms and
  // the replug 20 ms after that, at 35 ms.
  run.hangupOn = trigger("pc-byte:2+5");
  run.replugAfter = 20 * kMs;
  const LineStats stats = bench.run(io, run);
  EXPECT_EQ(io.hangUps, 1);
  EXPECT_EQ(io.plugIns, 1);
  // A delayed hang-up drops nothing of the read that set it off. The bytes arrive one byte time
  // apart, the last, 0x58, at about 14.2 ms and so just before the line goes.
  EXPECT_EQ(bench.device.heard.size(), 4u);
  const std::string text = captured(trace);
  EXPECT_NE(text.find(traceLine(kTriggerAt + 5 * kMs, "hangup", nullptr, 0)), std::string::npos) << text;
  EXPECT_NE(text.find(traceLine(kTriggerAt + 25 * kMs, "replug", nullptr, 0)), std::string::npos) << text;
  EXPECT_EQ(stats.bytesFromPc, 4);
  std::fclose(trace);
}

TEST(RealtimeTriggers, SilentTheDevicesHearThePcWhichHearsNothingMore) {
  Bench bench(30);
  ScriptedIo io;
  io.input.push_back({kTriggerAt, {0x55}});
  const Nanos silentRead = due(9) + kByteTime / 2;  // ten bytes of the burst are out by then
  // The trigger counts over the whole run: 0x55 was the first byte of the PC, so 0x66 here is the
  // second and silences the line at once.
  io.input.push_back({silentRead, {0x66, 0x67}});
  io.input.push_back({100 * kMs, {0x68}});
  std::FILE* trace = std::tmpfile();
  LineRun run = bench.line(trace);
  run.silentOn = trigger("pc-byte:2");
  const LineStats stats = bench.run(io, run);
  EXPECT_EQ(io.hangUps, 0);
  EXPECT_EQ(io.bytes().size(), 10u);
  // A silent line is still up, so the burst plays on and its other 20 bytes of 30 count as lost;
  // there is no hang-up.
  EXPECT_EQ(stats.bytesLost, 20);
  ASSERT_EQ(bench.device.heard.size(), 4u) << "every byte of the PC still reached the device";
  EXPECT_EQ(bench.device.heard.back().second, 0x68);
  const std::string text = captured(trace);
  EXPECT_NE(text.find(traceLine(silentRead, "silent", nullptr, 0)), std::string::npos) << text;
  EXPECT_NE(text.find(" pc>sim 68\n"), std::string::npos) << text;
  std::fclose(trace);
}

TEST(RealtimeTriggers, SigUsr1HangsUpOrSilencesTheLineOnce) {
  Bench bench(40);
  ScriptedIo io;
  io.input.push_back({kTriggerAt, {0x55}});
  // The first signal sets off both triggers. The second comes after the hang-up that the first one
  // started, the third long after, and neither may cause another hang-up.
  io.usr1 = {due(4) + kByteTime / 2, due(19) + kByteTime / 2, 500 * kMs};
  std::FILE* trace = std::tmpfile();
  LineRun run = bench.line(trace);
  run.silentOn = trigger("sigusr1");
  run.hangupOn = trigger("sigusr1+10");
  const LineStats stats = bench.run(io, run);
  EXPECT_EQ(io.hangUps, 1);
  EXPECT_EQ(io.bytes().size(), 5u) << "silent from the first signal on";
  const std::string text = captured(trace);
  EXPECT_NE(text.find(traceLine(due(4) + kByteTime / 2, "silent", nullptr, 0)), std::string::npos) << text;
  EXPECT_NE(text.find(traceLine(due(4) + kByteTime / 2 + 10 * kMs, "hangup", nullptr, 0)), std::string::npos)
      << text;
  // Byte 5 comes due half a byte time after the signal and the others one byte time apart, so byte
  // 14 falls at about 9.9 ms and is the last before the hang-up at 10 ms: bytes 5 to 14 are ten.
  EXPECT_EQ(stats.bytesLost, 10) << "lost until the hang-up, which stopped the world";
  std::fclose(trace);
}

TEST(RealtimeTriggers, ASentenceThroughTheReceiverHangsUpTheLine) {
  // The default layout: the hang-up comes as the chain sentence is read,
  // before the receiver heard the whole of it.
  SimOptions options;
  sim::World world;
  world.record(true);
  sim::Wire& toDevice = world.newWire();
  sim::Wire& toPc = world.newWire();
  PcSide pc;
  toPc.connect(&pc);
  Layout layout;
  ASSERT_EQ(buildLayout(world, options, toDevice, toPc, layout), "");
  ScriptedIo io;
  const std::string chain = "$PZRVQ,PRT\n\r$PZRVS,DSY,C,A\n\r";
  io.input.push_back({0, std::vector<uint8_t>(chain.begin(), chain.end())});
  std::FILE* trace = std::tmpfile();
  LineRun run{world, toDevice, pc, layout, sim::kNever, trace};
  // The text has to be found in the sentence, not to be all of it: DSY,C sits inside the second
  // sentence, while the port query before it does not match.
  run.hangupOn = trigger("sentence:DSY,C:1");
  const LineStats stats = runLine(io, run);
  EXPECT_EQ(io.hangUps, 1);
  // A sentence is complete at its first line end. Here that is the LF, so 27 of the 28 bytes are
  // taken before the line goes.
  EXPECT_EQ(stats.bytesFromPc, static_cast<long long>(chain.size()) - 1) << "the CR after the LF is lost";
  EXPECT_EQ(stats.bytesToPc, 0) << "the port answer would have come after the hang-up";
  std::fclose(trace);
}

// ---- trace -------------------------------------------------------------------

TEST(RealtimeTrace, LineFormat) {
  // Shared by the cases, each printing as many bytes from the front as its count says; a count of
  // 0 prints the event's name alone.
  const uint8_t bytes[] = {0x24, 0x0A, 0xFF, 0x00};
  struct Case {
    const char* legend;
    Nanos at;
    const char* direction;
    size_t count;
    const char* expected;
  };
  // Times are in milliseconds with three decimals, cut and not rounded: 1,012,345,999 ns would
  // round to 1012.346 but shows as 1012.345. A fraction of 7 microseconds needs its zeros, since
  // 5.7 would be another time.
  const Case cases[] = {
      {"start of time", 0, "pc>sim", 1, "0.000 pc>sim 24\n"},
      {"microseconds kept, nanoseconds dropped", 1012'345'999, "sim>pc", 4, "1012.345 sim>pc 24 0A FF 00\n"},
      {"leading zeros in the fraction", 5 * kMs + 7'000, "rx>C", 2, "5.007 rx>C 24 0A\n"},
      {"an event without bytes", 60'000 * kMs, "hangup", 0, "60000.000 hangup\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(traceLine(c.at, c.direction, bytes, c.count), c.expected) << c.legend;
}

TEST(RealtimeTrace, TrafficBehindTheReceiverIsNamedByPort) {
  // The default layout, with the generic radio on C: once chained, a frame
  // from the PC shows on rx>C and the radio's reply on C>rx and sim>pc.
  SimOptions options;
  options.ports = {"none", "none", "generic", "pacific"};
  sim::World world;
  world.record(true);
  sim::Wire& toDevice = world.newWire();
  sim::Wire& toPc = world.newWire();
  PcSide pc;
  toPc.connect(&pc);
  Layout layout;
  ASSERT_EQ(buildLayout(world, options, toDevice, toPc, layout), "");
  // One name per wire, in the order the wires were made. The first two are the PC's own, which the
  // trace shows as pc>sim and sim>pc, so they stay blank; the empty ports A and B have no wires.
  EXPECT_EQ(layout.wireNames, (std::vector<std::string>{"", "", "rx>C", "C>rx", "rx>D", "D>rx"}));

  ScriptedIo io;
  const std::string chain = "$PZRVS,DSY,C,A\n\r$PZRVS,DSY,A,C\n\r";
  io.input.push_back({0, std::vector<uint8_t>(chain.begin(), chain.end())});
  // The 32 bytes of the chain sentences take about 33 ms on the line, so by 500 ms the receiver
  // has had ample time to join the ports before the frame comes.
  io.input.push_back({500 * kMs, {0x01, 0x02, 0xFD}});
  std::FILE* trace = std::tmpfile();
  runLine(io, LineRun{world, toDevice, pc, layout, sim::kNever, trace});
  const std::string text = captured(trace);
  std::fclose(trace);

  // Joins the bytes of all lines in one direction, so a frame compares the same whether it was
  // traced in one line or several. Skipping the name and its two spaces leaves the hex text up to
  // the newline.
  auto linesOf = [&](const std::string& direction) {
    std::string bytes;
    size_t at = 0;
    while ((at = text.find(" " + direction + " ", at)) != std::string::npos) {
      at += direction.size() + 2;
      bytes += text.substr(at, text.find('\n', at) - at) + " ";
    }
    return bytes;
  };
  // (The receiver may pass on the CR that follows the chain sentence's LF.)
  const std::string toRadio = linesOf("rx>C");
  EXPECT_TRUE(toRadio == "01 02 FD " || toRadio == "0D 01 02 FD ") << text;
  EXPECT_EQ(linesOf("C>rx"), "01 82 05 78 ") << text;
  // Searched for and not compared whole, because other bytes may reach the PC on this wire besides
  // the radio's reply.
  EXPECT_NE(linesOf("sim>pc").find("01 82 05 78 "), std::string::npos) << text;
  EXPECT_EQ(linesOf("rx>D"), "") << text;
}

// ---- command line --------------------------------------------------------------

SimOptions parsed(std::vector<const char*> args, std::string* error = nullptr) {
  // parseOptions skips argv[0], so a program name goes in front. The options come back after a
  // failure too; a caller that cares passes error and checks it.
  args.insert(args.begin(), "vantrel-sim");
  SimOptions options;
  const std::string why = parseOptions(static_cast<int>(args.size()), args.data(), options);
  if (error != nullptr) *error = why;
  return options;
}

TEST(RealtimeOptions, DefaultsAreTheReceiverWithBothRadiosAndCom1) {
  std::string error;
  const SimOptions options = parsed({"--", "vantrel"}, &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(options.direct, "");
  EXPECT_EQ(options.pcPort, 'A');
  EXPECT_EQ(options.ports, (std::array<std::string, 4>{"none", "none", "spread", "pacific"}));
  EXPECT_TRUE(options.com1);
  EXPECT_FALSE(options.com2);
  EXPECT_EQ(options.hangupAfterMs, -1);
  // The separator itself is not part of the command.
  EXPECT_EQ(options.command, (std::vector<std::string>{"vantrel"}));
}

TEST(RealtimeOptions, GoodCommandLines) {
  struct Case {
    const char* legend;
    std::vector<const char*> args;
    std::function<void(const SimOptions&)> check;
  };
  const Case cases[] = {
      {"the command keeps its own options, '--' included",
       {"--link", "/tmp/r", "--", "vantrel", "/d", "--", "--x"},
       [](const SimOptions& o) {
         // The first -- ends the simulator's options, and everything behind it is passed on word
         // for word, a second -- included.
         EXPECT_EQ(o.command, (std::vector<std::string>{"vantrel", "/d", "--", "--x"}));
         EXPECT_EQ(o.linkPath, "/tmp/r");
       }},
      {"--name=value and --name value alike",
       {"--trace=/tmp/t", "--hangup-after", "2500", "--link=/tmp/r", "--replug-after=900"},
       [](const SimOptions& o) {
         EXPECT_EQ(o.tracePath, "/tmp/t");
         EXPECT_EQ(o.hangupAfterMs, 2500);
         EXPECT_EQ(o.replugAfterMs, 900);
       }},
      {"a hang-up and a silence at line events, the replug after the hang-up",
       {"--hangup-on", "pc-frame:13:1+200", "--silent-on=sentence:DSY:2", "--replug-after", "900", "--link",
        "/tmp/r"},
       [](const SimOptions& o) {
         // Still at -1: a hang-up by event and one by time are separate fields, and the event
         // alone satisfies --replug-after.
         EXPECT_EQ(o.hangupAfterMs, -1);
         EXPECT_EQ(o.hangupOn.kind, LineTrigger::Kind::pcFrame);
         EXPECT_EQ(o.hangupOn.delayMs, 200);
         EXPECT_EQ(o.silentOn.kind, LineTrigger::Kind::sentence);
         EXPECT_EQ(o.silentOn.text, "DSY");
         EXPECT_EQ(o.replugAfterMs, 900);
       }},
      {"--pc-port folds to upper case; the radio there by default moves to the first free port",
       {"--pc-port", "c", "--link", "/tmp/r"},
       [](const SimOptions& o) {
         EXPECT_EQ(o.pcPort, 'C');
         // The spread model's default place, C, now belongs to the PC. A is the first free port
         // once the PC has left it, so the radio moves there instead of being lost.
         EXPECT_EQ(o.ports, (std::array<std::string, 4>{"spread", "none", "none", "pacific"}));
       }},
      {"--port fills and empties ports",
       {"--port", "b=generic", "--port=D=none", "--link", "/tmp/r"},
       [](const SimOptions& o) {
         EXPECT_EQ(o.ports, (std::array<std::string, 4>{"none", "generic", "spread", "none"}));
       }},
      {"--com 2 replaces COM1",
       {"--com", "2", "--link", "/tmp/r"},
       [](const SimOptions& o) {
         EXPECT_FALSE(o.com1);
         EXPECT_TRUE(o.com2);
       }},
      {"--com both",
       {"--com=both", "--link", "/tmp/r"},
       [](const SimOptions& o) {
         EXPECT_TRUE(o.com1);
         EXPECT_TRUE(o.com2);
       }},
      {"knobs keep their target, a port letter folded; no target means the device on the line",
       {"--set", "c.silent=1", "--set", "rx.answer-ms=0x10", "--set", "echo=on", "--link", "/tmp/r"},
       [](const SimOptions& o) {
         // An assertion, so that a short list ends this check before the indexing below reads past
         // it.
         ASSERT_EQ(o.knobs.size(), 3u);
         EXPECT_EQ(o.knobs[0].target, "C");
         EXPECT_EQ(o.knobs[0].name, "silent");
         EXPECT_EQ(o.knobs[1].target, "rx");
         EXPECT_EQ(o.knobs[1].value, "0x10");
         EXPECT_EQ(o.knobs[2].target, "");
         EXPECT_EQ(o.knobs[2].value, "on");
       }},
      {"a direct radio with its own knobs",
       {"--direct", "pacific", "--set", "image=type3", "--set", "radio.store-delay-ms=4000", "--", "v"},
       [](const SimOptions& o) { EXPECT_EQ(o.direct, "pacific"); }},
      {"a list knob and a per-command knob",
       {"--set", "C.silent-commands=28,30", "--port", "D=generic", "--set", "D.reply-data=28:3,7", "--", "v"},
       [](const SimOptions& o) { EXPECT_EQ(o.knobs.size(), 2u); }},
      {"--help wins at once", {"--help", "--bogus"}, [](const SimOptions& o) { EXPECT_TRUE(o.help); }},
      {"--legend needs no line",
       {"--legend", "--pc-port", "B"},
       [](const SimOptions& o) { EXPECT_TRUE(o.legend); }},
  };
  for (const Case& c : cases) {
    // The checks run inside lambdas, whose line numbers alone would not tell which command line
    // was being tried.
    SCOPED_TRACE(c.legend);
    std::string error;
    const SimOptions options = parsed(c.args, &error);
    EXPECT_EQ(error, "");
    c.check(options);
  }
}

TEST(RealtimeOptions, BadCommandLinesSayWhyInOneLine) {
  struct Case {
    std::vector<const char*> args;
    const char* expected;
  };
  // The messages are compared word for word, since they are all a user sees. Each names the option
  // or knob, what it wants and what it got; where a range applies it is shown, as with 128 against
  // 0-127. Knobs are checked against the model on the line, so the same name can be good for one
  // target and unknown for another.
  const Case cases[] = {
      {{}, "nothing to do: give --link PATH or '-- COMMAND...' (see --help)"},
      {{"--"}, "nothing to run after '--'"},
      {{"vantrel"}, "unexpected argument 'vantrel' (a command goes after '--')"},
      {{"--bogus", "--", "v"}, "unknown option '--bogus' (see --help)"},
      {{"--trace"}, "--trace needs a value"},
      {{"--direct", "modem", "--", "v"},
       "unknown model 'modem' for --direct (spread, pacific, generic, loopback)"},
      {{"--direct", "receiver", "--", "v"},
       "unknown model 'receiver' for --direct (spread, pacific, generic, loopback)"},
      {{"--pc-port", "E", "--", "v"}, "--pc-port wants a receiver port letter A-D, got 'E'"},
      {{"--port", "C", "--", "v"}, "--port wants LETTER=MODEL with a letter A-D, got 'C'"},
      {{"--port", "C=fax", "--", "v"},
       "unknown model 'fax' for --port (spread, pacific, generic, loopback, none)"},
      {{"--port", "A=spread", "--", "v"}, "receiver port A is the PC's own port; it cannot hold a radio"},
      {{"--com", "3", "--", "v"}, "--com wants 1, 2 or both, got '3'"},
      {{"--hangup-after", "-5", "--", "v"}, "--hangup-after wants milliseconds (0 or more), got '-5'"},
      {{"--hangup-after", "10s", "--", "v"}, "--hangup-after wants milliseconds (0 or more), got '10s'"},
      {{"--hangup-after", "10", "--replug-after", "x", "--link", "/tmp/r"},
       "--replug-after wants milliseconds (0 or more), got 'x'"},
      {{"--hangup-after", "10", "--replug-after", "500", "--", "v"},
       "--replug-after needs --hangup-after or --hangup-on, and --link (the line comes back under the link's "
       "name)"},
      {{"--replug-after", "500", "--link", "/tmp/r"},
       "--replug-after needs --hangup-after or --hangup-on, and --link (the line comes back under the link's "
       "name)"},
      {{"--silent-on", "pc-byte:3", "--replug-after", "500", "--link", "/tmp/r"},
       "--replug-after needs --hangup-after or --hangup-on, and --link (the line comes back under the link's "
       "name)"},
      {{"--hangup-after", "10", "--hangup-on", "pc-byte:3", "--", "v"},
       "--hangup-after and --hangup-on both say when the line hangs up; give one"},
      {{"--hangup-on", "pc-frame:3", "--", "v"},
       "--hangup-on wants pc-byte:N, pc-frame:CMD:N, sentence:TEXT:N or sigusr1, each with an optional +MS, "
       "got "
       "'pc-frame:3'"},
      {{"--silent-on=sentence:DSY", "--", "v"},
       "--silent-on wants pc-byte:N, pc-frame:CMD:N, sentence:TEXT:N or sigusr1, each with an optional +MS, "
       "got "
       "'sentence:DSY'"},
      {{"--set", "silent", "--", "v"}, "--set wants [TARGET.]KNOB=VALUE, got 'silent'"},
      {{"--set", "X.silent=1", "--", "v"}, "unknown knob target 'X' (rx, radio or a port letter A-D)"},
      {{"--set", "C.volume=3", "--", "v"}, "no knob 'volume' on port C (see --help)"},
      {{"--set", "silent=maybe", "--", "v"}, "knob silent on the receiver wants 0|1, got 'maybe'"},
      {{"--set", "C.major=128", "--", "v"}, "knob major on port C wants 0-127, got '128'"},
      {{"--set", "C.silent-commands=1,,2", "--", "v"},
       "knob silent-commands on port C wants N,N,..., got '1,,2'"},
      {{"--set", "B.silent=1", "--", "v"}, "knob target 'B': receiver port B holds no device"},
      {{"--set", "radio.silent=1", "--", "v"},
       "knob target 'radio' is only there with --direct; name the receiver port (A-D) instead"},
      {{"--direct", "spread", "--set", "rx.silent=1", "--", "v"},
       "knob target 'rx' is not on the line: only 'radio' is, with --direct"},
      {{"--direct", "pacific", "--set", "image=type9", "--", "v"},
       "knob image on the radio wants type0|type1|type2|type3|type4, got 'type9'"},
      {{"--direct", "loopback", "--set", "silent=1", "--", "v"},
       "no knob 'silent' on the radio (it has none)"},
  };
  for (const Case& c : cases) {
    std::string error;
    parsed(c.args, &error);
    EXPECT_EQ(error, c.expected);
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(RealtimeOptions, EveryKnobInTheHelpIsAccepted) {
  // The help lists each model's knobs; each must take a value of its own form.
  auto sample = [](const KnobHelp& knob) -> std::string {
    const std::string& arg = knob.arg;
    if (arg == "0|1") return "1";
    if (arg == "CHAR") return "b";
    // The doubled backslashes pass the two-character escapes themselves, as a shell user would
    // type them, and not a real CR and LF.
    if (arg == "TEXT") return "OK\\r\\n";
    if (arg == "CMD:N,N,...") return "28:1,2";
    if (arg == "N:TX/RX") return "5:465.0125/460.0125";
    if (arg == "A:N,...") return "142:1,60:0";
    if (arg == "A:N:MS,...") return "60:1:333";
    if (arg == "SEED:MISS%:LATE%:MS:REPEAT%:MS:GARBLE%") return "7:5:5:200:5:300:2";
    // For a list of choices the first one will do: type0|type1 gives type0.
    const size_t bar = arg.find('|');
    if (bar != std::string::npos) return arg.substr(0, bar);
    return "3";
  };
  const std::string help = helpText();
  for (const ModelKnobs& model : modelCatalogue()) {
    EXPECT_NE(help.find(std::string("  ") + model.name + ": " + model.plays), std::string::npos)
        << model.name;
    for (const KnobHelp& knob : model.knobs) {
      EXPECT_NE(help.find("    " + knob.name + "=" + knob.arg), std::string::npos) << knob.name;
      const std::string setting = knob.name + "=" + sample(knob);
      std::vector<const char*> args;
      // The receiver is there by default and --direct does not accept it, so its knobs are tried
      // without a target. A radio model is put straight on the line, where a knob without a target
      // reaches it.
      if (std::string(model.name) != "receiver") args = {"--direct", model.name};
      // args keeps bare pointers, so setting has to stay alive and unchanged until the last parse
      // of this round.
      args.insert(args.end(), {"--set", setting.c_str(), "--", "v"});
      std::string error;
      parsed(args, &error);
      EXPECT_EQ(error, "") << model.name << " " << setting;
      if (knob.alias.empty()) continue;
      // An older name keeps working, and the help says so.
      EXPECT_NE(help.find("(also " + knob.alias + ")"), std::string::npos) << knob.alias;
      const std::string old = knob.alias + "=" + sample(knob);
      // The list ends with the setting, -- and v, so the third from the end is the setting whether
      // or not --direct stands in front.
      args[args.size() - 3] = old.c_str();
      parsed(args, &error);
      EXPECT_EQ(error, "") << model.name << " " << old;
    }
  }
}

TEST(RealtimeOptions, TheOlderKnobNamesOfTheReproductionsStillWork) {
  // Whole command lines, because some pair two knobs that must be accepted together, such as
  // silent and refuse for the same command 23. The value -1 for unanswered-command has to parse as
  // well.
  const std::vector<std::vector<const char*>> lines = {
      {"--direct", "spread", "--set", "bad-reply-commands=20", "--", "v"},
      {"--direct", "spread", "--set", "silent-commands=23", "--set", "refuse-commands=23", "--", "v"},
      {"--direct", "spread", "--set", "mode-code=4", "--", "v"},
      {"--direct", "pacific", "--set", "unanswered-command=3", "--set", "reply-delay-ms=150", "--", "v"},
      {"--direct", "pacific", "--set", "unanswered-command=-1", "--", "v"},
      {"--direct", "pacific", "--set", "silent-commands=3,5", "--set", "refuse-commands=32", "--", "v"},
      {"--set", "C.bad-checksum-commands=14", "--", "v"},
  };
  for (const auto& args : lines) {
    std::string error;
    parsed(args, &error);
    EXPECT_EQ(error, "") << args[3];
  }
}

TEST(RealtimeLayout, Legend) {
  std::string error;
  // The legend comes from the parsed options alone; no world or line is built for it. A receiver
  // lists each port, the PC's and the empty one included, while a direct radio has no ports and
  // gets a single line.
  EXPECT_EQ(legend(parsed({"--", "v"})),
            "On the line: a Zorvane GPS receiver: ports A-D, daisy chain, port query\n"
            "  port A: this PC\n"
            "  port B: (nothing)\n"
            "  port C: Zorvane spread-spectrum radio modem\n"
            "  port D: Pacific Crest radio modem\n");
  EXPECT_EQ(legend(parsed({"--direct", "generic", "--", "v"})),
            "On the line, cabled straight to the PC: minimal radio: answers every command of the frame "
            "protocol\n");
}

}  // namespace
