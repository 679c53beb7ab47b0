// ComPort over the library stand-in, on pseudo-terminals in real time. Times
// are checked with room to spare: lower bounds are exact (a wait never ends
// early), upper bounds only tell a returned-early wait from a full one.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "io/clock.h"
#include "platform/clock.h"
#include "platform/pty_test_support.h"
#include "port/com_port.h"

namespace {

using testpty::PtyPair;

class ComPortLib : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com1.ok() && com2.ok());
    // Has to happen before open. The last argument, 1, replaces a value already set in the
    // environment.
    setenv("VANTREL_COM1", com1.path.c_str(), 1);
    setenv("VANTREL_COM2", com2.path.c_str(), 1);
  }
  void TearDown() override {
    // The terminals are members and are destroyed after TearDown, so the port lets go of them
    // while they still exist.
    comPort.close();
    unsetenv("VANTREL_COM1");
    unsetenv("VANTREL_COM2");
  }

  // Opens with the far end silent; returns how long open took in ms.
  int64_t timedOpen(int16_t index) {
    const int64_t start = PtyPair::nowMs();
    comPort.open(index, 9600);
    return PtyPair::nowMs() - start;
  }

  // Opens COM1 with the far end answering its 0xFF at once, so that open
  // returns early; the answer is swallowed by open.
  void answerOpen() {
    std::thread farEnd([&] {
      if (com1.read(3000, 1) == std::vector<uint8_t>{0xFF}) com1.write({'Z'});
    });
    comPort.open(0, 9600);
    farEnd.join();
  }

  // getByte until a byte comes or timeoutMs passes.
  static int16_t nextByte(int timeoutMs = 2000) {
    // The wait may end without a byte for us, hence the loop. Bytes come as 0 to 255, so -1 can
    // only mean that the time ran out.
    Deadline d;
    setDeadline(d, timeoutMs);
    while (!deadlinePassed(d)) {
      const int16_t b = comPort.getByte();
      if (b >= 0) return b;
      idleUntil(d);
    }
    return -1;
  }

  PtyPair com1;
  PtyPair com2;
};

TEST_F(ComPortLib, OpenSendsFFFirstAndWaitsItsSecondOnASilentLine) {
  // CPU time of this thread, not elapsed time: a sleeping wait uses next to none, a spinning one
  // about the whole second.
  const int64_t cpuBefore = testpty::threadCpuMs();
  const int64_t took = timedOpen(0);
  const int64_t cpu = testpty::threadCpuMs() - cpuBefore;
  EXPECT_GE(took, 999);
  EXPECT_LT(took, 1900);
  RecordProperty("open_cpu_ms", static_cast<int>(cpu));
  std::printf("CPU time of open's one-second wait: %lld ms\n", static_cast<long long>(cpu));
  EXPECT_LT(cpu, 100) << "the wait must not spin";
  EXPECT_EQ(comPort.port, 0);
  EXPECT_EQ(comPort.baud, 9600);
  comPort.putByte('A');
  comPort.putByte(0x1FF);  // the low 8 bits
  // The leading 0xFF is open's own, ahead of the caller's bytes; the last one is 0x1FF cut to its
  // low 8 bits.
  EXPECT_EQ(com1.read(1000, 3), (std::vector<uint8_t>{0xFF, 'A', 0xFF}));
  EXPECT_TRUE(com2.read(100).empty());
}

TEST_F(ComPortLib, ByteWithinTheSecondIsSwallowedAndOpenReturnsEarly) {
  std::thread farEnd([&] {
    // Answering only after open's 0xFF puts the 'Z' inside open's wait. The 100 ms pause is what
    // gives the test its lower bound.
    if (com1.read(3000, 1) == std::vector<uint8_t>{0xFF}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      com1.write({'Z'});
    }
  });
  const int64_t took = timedOpen(0);
  farEnd.join();
  EXPECT_GE(took, 100);
  EXPECT_LT(took, 800) << "open returns as soon as the byte comes";
  EXPECT_EQ(comPort.getByte(), -1) << "the byte is lost";
  com1.write({0x55});
  EXPECT_EQ(nextByte(), 0x55) << "later bytes come through";
}

// What was put before a close goes out, also when the close comes right
// behind the last byte (as the quit does behind the daisy chain's release).
TEST_F(ComPortLib, WhatIsPutBeforeACloseGoesOut) {
  const std::string sentence = "$PZRVS,DSY,OFF\n\r";
  const std::vector<uint8_t> bytes(sentence.begin(), sentence.end());
  for (int round = 0; round < 40; ++round) {
    answerOpen();
    for (uint8_t b : bytes) comPort.putByte(b);
    comPort.close();
    ASSERT_EQ(com1.read(1000, bytes.size()), bytes) << "round " << round;
  }
}

// A line that takes nothing (the far end never reads) holds the close no
// longer than the transmit queue's bytes take at the line's speed and a
// margin, and what could not go is dropped.
TEST_F(ComPortLib, ALineThatTakesNothingHoldsTheCloseOnlyForItsBytesTime) {
  answerOpen();
  for (int i = 0; i < 200000; ++i) comPort.putByte('z');
  const int64_t start = PtyPair::nowMs();
  comPort.close();
  const int64_t took = PtyPair::nowMs() - start;
  EXPECT_EQ(comPort.port, -1);
  // 2048 bytes at 9600 baud take 2133 ms.
  EXPECT_LT(took, 6000);
  timedOpen(0);
  EXPECT_EQ(comPort.getByte(), -1);
}

TEST_F(ComPortLib, LineIsRaw9600WhileOpenAndAsBeforeAfterClose) {
  // Taken before open changes the line, to compare with after close.
  const termios before = com1.attrs();
  timedOpen(0);
  EXPECT_TRUE(testpty::isRaw8N1(com1.attrs(), B9600));
  comPort.close();
  EXPECT_EQ(comPort.port, -1);
  EXPECT_TRUE(testpty::sameSettings(com1.attrs(), before));
}

TEST_F(ComPortLib, GetByteGivesEveryValueInOrderAndMinusOneWhenNothingWaits) {
  timedOpen(0);
  EXPECT_EQ(comPort.getByte(), -1);
  std::vector<uint8_t> all;
  // Counting down puts 255 first: if it were sign-extended it would read as -1 and end the loop
  // below with nothing collected.
  for (int b = 255; b >= 0; --b) all.push_back(static_cast<uint8_t>(b));
  com1.write(all);
  std::vector<uint8_t> got;
  // A lost byte ends the loop through nextByte's time-out, leaving got short instead of hanging.
  for (int16_t b; got.size() < all.size() && (b = nextByte()) >= 0;) got.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(got, all) << "255 comes as 255, each byte once";
  EXPECT_EQ(comPort.getByte(), -1);
}

TEST_F(ComPortLib, PutBytesSendsTheWholeRequestInOrderAndTapsEachByte) {
  timedOpen(0);
  std::vector<uint8_t> tapped;
  const PortTap tap{[&](uint8_t b) { tapped.push_back(b); }, [](uint8_t) {}};
  setPortTap(&tap);
  const uint8_t request[5] = {0x01, 0x21, 0x01, 0x06, 0xD7};
  comPort.putBytes(request, 5);
  comPort.putBytes(request, 0);
  setPortTap(nullptr);
  const std::vector<uint8_t> expected(request, request + 5);
  EXPECT_EQ(tapped, expected);
  std::vector<uint8_t> wire = com1.read(3000, 6);  // open's 0xFF first
  ASSERT_FALSE(wire.empty());
  EXPECT_EQ(wire.front(), 0xFF);
  wire.erase(wire.begin());
  if (wire.size() < 5) {
    const std::vector<uint8_t> rest = com1.read(3000, 5 - wire.size());
    wire.insert(wire.end(), rest.begin(), rest.end());
  }
  EXPECT_EQ(wire, expected);
}

TEST_F(ComPortLib, ClosedPortSendsNothingAndReadsNothing) {
  EXPECT_EQ(comPort.getByte(), -1);
  comPort.putByte('x');
  comPort.close();
  comPort.close();
  exitHook();
  EXPECT_EQ(comPort.port, -1);
  EXPECT_TRUE(com1.read(200).empty());

  timedOpen(0);
  comPort.close();
  com1.read(500);     // the 0xFF of that open
  com1.write({'y'});  // waits on the line (the pty, cooked again, echoes it)
  comPort.putByte('x');
  const uint8_t more[2] = {'x', 'z'};
  comPort.putBytes(more, 2);
  EXPECT_EQ(comPort.getByte(), -1);
  EXPECT_EQ(com1.read(200), std::vector<uint8_t>{'y'}) << "nothing of ours, only the echo";
}

TEST_F(ComPortLib, PortIndexZeroIsCom1AndAnyOtherIsCom2) {
  struct Case {
    const char* legend;
    int16_t index;
    bool onCom2;
  } cases[] = {{"0: COM1", 0, false},
               {"1: COM2", 1, true},
               {"7: COM2", 7, true},
               {"-1: COM2", -1, true},
               {"1 after -1: the -1 open was released", 1, true}};
  // The order of the cases matters. Opening -1 leaves port at -1, the same value as closed, yet
  // close must still release the device; the last case then opens COM2 again and expects no
  // message and the usual 0xFF.
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    timedOpen(c.index);
    EXPECT_EQ(comPort.port, c.index) << c.legend;
    comPort.close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.legend;
    const std::vector<uint8_t> on1 = com1.read(200);
    const std::vector<uint8_t> on2 = com2.read(200);
    EXPECT_EQ(on1, c.onCom2 ? std::vector<uint8_t>{} : std::vector<uint8_t>{0xFF}) << c.legend;
    EXPECT_EQ(on2, c.onCom2 ? std::vector<uint8_t>{0xFF} : std::vector<uint8_t>{}) << c.legend;
  }
}

TEST_F(ComPortLib, OpenOnAnOpenPortDropsWhatWasWaiting) {
  timedOpen(0);
  // Takes the first open's 0xFF away, so that the last check sees only the second one's.
  com1.read(500);
  com1.write({'a', 'b', 'c'});
  // Lets the three bytes reach the port's side before it is opened again.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Had they survived, the new open's read would swallow one and return early.
  const int64_t took = timedOpen(0);
  EXPECT_GE(took, 999);
  EXPECT_EQ(comPort.getByte(), -1);
  EXPECT_EQ(com1.read(500), std::vector<uint8_t>{0xFF});
}

TEST_F(ComPortLib, PortThatCannotBeOpenedIsSilence) {
  setenv("VANTREL_COM1", "/nonexistent/ttyS0", 1);
  testing::internal::CaptureStderr();
  const int64_t took = timedOpen(0);
  const std::string said = testing::internal::GetCapturedStderr();
  // Only the first line is compared, newline included. With no newline at all, find gives npos,
  // npos + 1 wraps to 0 and the empty string fails the check.
  EXPECT_EQ(said.substr(0, said.find('\n') + 1),
            "vantrel: cannot open COM1 (/nonexistent/ttyS0): No such file or directory\n");
  EXPECT_LT(took, 500) << "nothing to wait for";
  EXPECT_EQ(comPort.port, 0) << "the flow goes on as if open";
  comPort.putByte('x');
  EXPECT_EQ(comPort.getByte(), -1);
  comPort.close();
  EXPECT_EQ(comPort.port, -1);
}

TEST_F(ComPortLib, IdleWaitEndsWhenAByteArrivesOrOneIsQueued) {
  timedOpen(0);
  com1.read(500);
  std::thread farEnd([&] {
    // The delay lets the main thread enter its wait before the bytes come.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    com1.write({'1', '2'});
  });
  Deadline d;
  setDeadline(d, 5000);
  const int64_t start = PtyPair::nowMs();
  idleUntil(d);
  farEnd.join();
  EXPECT_LT(PtyPair::nowMs() - start, 2500) << "a byte arrived: the wait ends";
  EXPECT_EQ(comPort.getByte(), '1');
  // '2' sits in the receive queue already or still with the device: either
  // way the next wait ends at once (waiting on the device alone would not
  // wake for a queued byte) and the byte is there.
  const int64_t again = PtyPair::nowMs();
  setDeadline(d, 3000);
  idleUntil(d);
  EXPECT_LT(PtyPair::nowMs() - again, 1500);
  EXPECT_EQ(comPort.getByte(), '2');
}

TEST_F(ComPortLib, QueuedByteMakesTheIdleWaitReturnAtOnce) {
  timedOpen(0);
  com1.read(500);
  com1.write({'1', '2'});
  ASSERT_EQ(nextByte(), '1');  // takes both into the receive queue
  Deadline d;
  setDeadline(d, 3000);
  const int64_t start = PtyPair::nowMs();
  idleUntil(d);
  EXPECT_LT(PtyPair::nowMs() - start, 1500);
  EXPECT_EQ(comPort.getByte(), '2');
}

TEST_F(ComPortLib, LostDeviceIsReportedOnceThenSilentWithoutSpinning) {
  timedOpen(0);
  com1.hangUp();
  testing::internal::CaptureStderr();
  const int64_t cpuBefore = testpty::threadCpuMs();
  Deadline d;
  setDeadline(d, 500);
  int bytes = 0;
  // Each pass both sends and reads on the lost device. With no byte to return, the loop relies on
  // idleUntil to pace it, which the CPU limit below checks.
  while (!deadlinePassed(d)) {
    comPort.putByte('x');
    if (comPort.getByte() >= 0)
      ++bytes;
    else
      idleUntil(d);
  }
  const int64_t cpu = testpty::threadCpuMs() - cpuBefore;
  // An exact match, so a second report from a later pass would fail it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "vantrel: COM1 (" + com1.path + "): device lost\n");
  EXPECT_EQ(bytes, 0);
  EXPECT_LT(cpu, 100);
  comPort.close();
  EXPECT_EQ(comPort.port, -1);
}

TEST_F(ComPortLib, OpenTurnsTheBreakKeysOff) {
  // This style starts the test program anew for the child, which goes through SetUp itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // SIGINT is first put back to its default, which would kill the process. Reaching exit code 3
  // therefore shows that open made the signal harmless.
  EXPECT_EXIT(
      {
        signal(SIGINT, SIG_DFL);
        timedOpen(0);
        raise(SIGINT);
        std::exit(3);
      },
      testing::ExitedWithCode(3), "");
}

}  // namespace
