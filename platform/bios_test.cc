// The BIOS serial stand-in on pseudo-terminals: the service opens the pty
// slave as COM1/COM2, the test plays the far end on the master.
#include "platform/bios.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/pty_test_support.h"

namespace {

using platform::BIOS_BAD_CALL;
using platform::BIOS_OK;
using platform::BIOS_TIMEOUT;
using platform::BiosRegisters;
using Block = std::array<uint8_t, platform::BIOS_CONFIG_SIZE>;

// The service keeps a port's device open for the life of the process, so each
// port gets one pty pair for the whole run.
testpty::PtyPair& ptyFor(int port) {
  static testpty::PtyPair ptys[2];
  testpty::PtyPair& p = ptys[port];
  if (!p.ok()) std::abort();
  setenv(port == 0 ? "VANTREL_COM1" : "VANTREL_COM2", p.path.c_str(), 1);
  return p;
}

BiosRegisters call(uint8_t ah, uint16_t port, uint8_t al = 0) {
  BiosRegisters regs;
  regs.ah = ah;
  regs.al = al;
  regs.dx = port;
  platform::biosSerial(regs);
  return regs;
}

uint8_t writeBlock(uint16_t port, Block block) {
  BiosRegisters regs;
  regs.ah = 0x20;
  regs.cx = port;
  regs.dsBx = block.data();
  platform::biosSerial(regs);
  return regs.ah;
}

// 1Eh into a 24-byte area prefilled with 0xEE; returns the whole area.
std::array<uint8_t, 24> readBlock(uint16_t port, uint8_t* status = nullptr) {
  std::array<uint8_t, 24> area;
  area.fill(0xEE);
  BiosRegisters regs;
  regs.ah = 0x1E;
  regs.cx = port;
  regs.dsBx = area.data();
  platform::biosSerial(regs);
  if (status != nullptr) *status = regs.ah;
  return area;
}

Block firstBytes(const std::array<uint8_t, 24>& area) {
  Block b;
  std::memcpy(b.data(), area.data(), b.size());
  return b;
}

Block blockWithCode(uint16_t port, uint8_t code) {
  return Block{1, uint8_t(port), code, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
}

// A cooked, slow, seven-bit line, so that every setting 20h makes shows.
void spoilSettings(int fd) {
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  t.c_iflag |= ICRNL | IXON | ISTRIP;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CSTOPB;
  cfsetispeed(&t, B2400);
  cfsetospeed(&t, B2400);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

void drain(int fd) {
  uint8_t junk[256];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN) && read(fd, junk, sizeof junk) > 0) {
  }
}

// Polls 22h the way the program does, handing the processor back in between.
uint16_t waitingBytes(uint16_t port, int32_t withinMs) {
  const int32_t until = platform::monotonicMs() + withinMs;
  for (;;) {
    const BiosRegisters status = call(0x22, port);
    if (status.bx != 0 || platform::monotonicMs() >= until) return status.bx;
    platform::waitInputUntilMs(until);
  }
}

class BiosOnPty : public ::testing::Test {
 protected:
  static constexpr uint16_t PORT = 1;
  void SetUp() override {
    pty = &ptyFor(PORT);
    ASSERT_EQ(writeBlock(PORT, blockWithCode(PORT, 7)), BIOS_OK);
    drain(pty->master);
    while (call(0x22, PORT).bx != 0) call(0x02, PORT);
  }
  testpty::PtyPair* pty = nullptr;
};

TEST_F(BiosOnPty, WriteConfigAppliesTheSpeedCodeAndRaw8N1) {
  struct Case {
    uint8_t code;
    speed_t speed;
    const char* legend;
  };
  const Case cases[] = {
      {7, B9600, "9600, the program's own speed"},
      {6, B4800, "4800"},
      {8, B19200, "19200"},
      {4, B1200, "1200 from the classic code table"},
      {42, B9600, "unknown code runs at the power-up speed"},
      {7, B9600, "back to 9600 on a device already open"},
  };
  for (const Case& c : cases) {
    spoilSettings(pty->slave);
    ASSERT_EQ(writeBlock(PORT, blockWithCode(PORT, c.code)), BIOS_OK) << c.legend;
    termios t{};
    ASSERT_EQ(tcgetattr(pty->slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.legend;
    EXPECT_EQ(cfgetispeed(&t), c.speed) << c.legend;
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8)) << c.legend;
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u) << c.legend;
    EXPECT_NE(t.c_cflag & CREAD, 0u) << c.legend;
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u) << c.legend;
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << c.legend;
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << c.legend;
  }
  // The block comes back as written, unknown code and all, in 14 bytes only.
  ASSERT_EQ(writeBlock(PORT, Block{1, 1, 42, 3, 4, 5, 0, 7, 8, 9, 10, 11, 12, 9}), BIOS_OK);
  const auto area = readBlock(PORT);
  EXPECT_EQ(firstBytes(area), (Block{1, 1, 42, 3, 4, 5, 0, 7, 8, 9, 10, 11, 12, 9}));
  for (size_t i = platform::BIOS_CONFIG_SIZE; i < area.size(); ++i) EXPECT_EQ(area[i], 0xEE) << i;
}

TEST_F(BiosOnPty, ReceivedBytesComeThrough22hAnd02hUnchanged) {
  // Line ends, Ctrl-C, XON, DEL, 0xFF and 0x00 must all pass as data.
  const std::vector<uint8_t> bytes{'A', '\r', '\n', 0x03, 0x11, 0x7F, 0xFF, 0x00};
  ASSERT_EQ(write(pty->master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  std::vector<uint8_t> got;
  while (got.size() < bytes.size() && waitingBytes(PORT, 3000) != 0) {
    const BiosRegisters r = call(0x02, PORT);
    ASSERT_EQ(r.ah, BIOS_OK);
    got.push_back(r.al);
  }
  EXPECT_EQ(got, bytes);

  // Nothing left: both answer at once.
  const int32_t before = platform::monotonicMs();
  EXPECT_EQ(call(0x22, PORT).bx, 0);
  const BiosRegisters none = call(0x02, PORT);
  EXPECT_EQ(none.ah, BIOS_TIMEOUT);
  EXPECT_EQ(none.al, 0);
  EXPECT_LT(platform::monotonicMs() - before, 1000);
}

TEST_F(BiosOnPty, IdleWaitEndsWhenAByteComesOrIsAlreadyHeld) {
  const uint8_t two[] = {0x31, 0x32};
  ASSERT_EQ(write(pty->master, two, 2), 2);
  // The registered waiter polls the device: a byte already on the line ends
  // a five-second wait at once.
  int32_t before = platform::monotonicMs();
  platform::waitInputUntilMs(before + 5000);
  EXPECT_LT(platform::monotonicMs() - before, 2500);

  ASSERT_NE(waitingBytes(PORT, 3000), 0);
  // Take one; the second may now sit in the service rather than the device,
  // and must not be slept over.
  EXPECT_EQ(call(0x02, PORT).al, 0x31);
  before = platform::monotonicMs();
  platform::waitInputUntilMs(before + 5000);
  EXPECT_LT(platform::monotonicMs() - before, 2500);
  EXPECT_EQ(call(0x02, PORT).al, 0x32);
}

TEST_F(BiosOnPty, SendGoesOutUnchanged) {
  const std::vector<uint8_t> bytes{0x5A, '\n', 0xFF, 0x00, 0x13};
  for (uint8_t b : bytes) EXPECT_EQ(call(0x01, PORT, b).ah, BIOS_OK);
  EXPECT_EQ(pty->read(3000, bytes.size()), bytes) << "no line-end translation";
  EXPECT_EQ(pty->read(200, 1).size(), 0u) << "nothing extra";
}

TEST_F(BiosOnPty, BlockSendGoesOutUnchangedAndSaysHowMuch) {
  uint8_t bytes[] = {0x01, 0x21, '\n', 0xFF, 0x00};
  BiosRegisters send{.ah = 0x19, .cx = sizeof bytes, .dx = PORT, .dsBx = bytes};
  platform::biosSerial(send);
  EXPECT_EQ(send.ah, BIOS_OK);
  EXPECT_EQ(send.cx, sizeof bytes);
  EXPECT_EQ(pty->read(3000, sizeof bytes), std::vector<uint8_t>(bytes, bytes + sizeof bytes));
  EXPECT_EQ(pty->read(200, 1).size(), 0u) << "nothing extra";

  BiosRegisters noArea{.ah = 0x19, .cx = 3, .dx = PORT};
  platform::biosSerial(noArea);
  EXPECT_EQ(noArea.ah, BIOS_BAD_CALL);
  EXPECT_EQ(noArea.cx, 0);
}

TEST_F(BiosOnPty, FullSendQueueIsWaitedForAlsoWhileAByteWaitsToBeRead) {
  // A byte from the far end waits on the device, unread; the far end reads
  // nothing, so the OS send queue fills up.
  const uint8_t in = 0x55;
  ASSERT_EQ(write(pty->master, &in, 1), 1);
  int32_t before = 0;
  uint8_t ah = BIOS_OK;
  for (int sent = 0; ah == BIOS_OK; ++sent) {
    ASSERT_LT(sent, 1 << 22) << "the send queue never filled";
    before = platform::monotonicMs();
    ah = call(0x01, PORT, 0x41).ah;
  }
  EXPECT_EQ(ah, BIOS_TIMEOUT);
  EXPECT_GE(platform::monotonicMs() - before, platform::BIOS_SEND_WAIT_MS)
      << "the byte waiting to be read must not cut the send's wait short";
  drain(pty->master);
  EXPECT_EQ(call(0x01, PORT, 0x42).ah, BIOS_OK) << "room again once the far end reads";
  EXPECT_EQ(call(0x02, PORT).al, in);
}

TEST_F(BiosOnPty, BadCallsAreRefusedWithoutEffect) {
  EXPECT_EQ(call(0x05, PORT).ah, BIOS_BAD_CALL) << "unknown function";
  EXPECT_EQ(call(0x01, 2, 0x41).ah, BIOS_BAD_CALL) << "no third port";
  EXPECT_EQ(call(0x02, 2).ah, BIOS_BAD_CALL);
  const BiosRegisters status = call(0x22, 0xFFFF);
  EXPECT_EQ(status.ah, BIOS_BAD_CALL);
  EXPECT_EQ(status.bx, 0);
  uint8_t ah = 0;
  readBlock(2, &ah);
  EXPECT_EQ(ah, BIOS_BAD_CALL);
  EXPECT_EQ(writeBlock(2, blockWithCode(2, 7)), BIOS_BAD_CALL);
  BiosRegisters noArea;
  noArea.ah = 0x1E;
  noArea.cx = PORT;
  platform::biosSerial(noArea);
  EXPECT_EQ(noArea.ah, BIOS_BAD_CALL);
  EXPECT_EQ(pty->read(200, 1).size(), 0u) << "nothing sent";
}

// The checks below need a process in which no port has been written yet; the
// threadsafe style runs them in a fresh copy of this program.

void checkPowerUpAndExit() {
  int faults = 0;
  for (uint16_t port : std::initializer_list<uint16_t>{0, 1}) {
    uint8_t ah = 1;
    if (firstBytes(readBlock(port, &ah)) != Block{0, uint8_t(port), 7} || ah != BIOS_OK) ++faults;
    // Until its first 20h a port has no device: nothing waits, nothing goes.
    const BiosRegisters status = call(0x22, port);
    if (status.bx != 0 || status.ah != BIOS_TIMEOUT) ++faults;
    if (call(0x02, port).ah != BIOS_TIMEOUT) ++faults;
    if (call(0x01, port, 0x41).ah != BIOS_TIMEOUT) ++faults;
  }
  std::exit(faults);
}

TEST(BiosFresh, PowerUpBlocksAndUnwrittenPorts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(checkPowerUpAndExit(), ::testing::ExitedWithCode(0), "");
}

void writeToMissingDeviceAndExit() {
  setenv("VANTREL_COM1", "/nonexistent/ttyVantrel", 1);
  int faults = 0;
  if (writeBlock(0, blockWithCode(0, 8)) != BIOS_TIMEOUT) ++faults;
  // The block is kept even so, and the port stays silent.
  if (firstBytes(readBlock(0)) != blockWithCode(0, 8)) ++faults;
  if (call(0x22, 0).bx != 0) ++faults;
  // The other port is not disturbed.
  const testpty::PtyPair& other = ptyFor(1);
  if (writeBlock(1, blockWithCode(1, 7)) != BIOS_OK) ++faults;
  if (call(0x01, 1, 0x42).ah != BIOS_OK || other.read(3000, 1) != std::vector<uint8_t>{0x42}) ++faults;
  std::exit(faults);
}

TEST(BiosFresh, MissingDeviceIsNamedAndLeavesThePortSilent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(writeToMissingDeviceAndExit(), ::testing::ExitedWithCode(0), "/nonexistent/ttyVantrel");
}

void loseTheDeviceAndExit() {
  testpty::PtyPair& line = ptyFor(0);
  int faults = 0;
  if (writeBlock(0, blockWithCode(0, 7)) != BIOS_OK) ++faults;
  line.hangUp();  // the far end goes away, as a pulled USB adapter does
  close(line.slave);
  line.slave = -1;
  // Silence from then on, without spinning or blocking.
  const int32_t before = platform::monotonicMs();
  if (call(0x22, 0).bx != 0) ++faults;
  if (call(0x02, 0).ah != BIOS_TIMEOUT) ++faults;
  call(0x01, 0, 0x41);
  platform::waitInputUntilMs(before + 300);
  const int32_t took = platform::monotonicMs() - before;
  if (took < 250 || took > 2000) ++faults;
  std::exit(faults);
}

TEST(BiosFresh, LostDeviceGoesSilent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(loseTheDeviceAndExit(), ::testing::ExitedWithCode(0), "device lost");
}

}  // namespace
