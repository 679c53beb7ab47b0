// The serial device and the class library stand-in on pseudo-terminals.
#include "platform/serial_device.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/pty_test_support.h"
#include "platform/serial_lib.h"
#include "platform/serial_lock.h"

namespace platform {
namespace {

using testpty::PtyPair;

// The first line of what serialOpen said, and whether the port listing
// with its advice followed it.
struct OpenMessage {
  std::string first;
  bool listing;
};

OpenMessage splitOpenMessage(const std::string& text) {
  const size_t end = text.find('\n');
  const std::string rest = end == std::string::npos ? "" : text.substr(end + 1);
  return {text.substr(0, end + 1), rest.find("vantrel: choose one with VANTREL_COM1=") != std::string::npos ||
                                       rest == "vantrel: no serial ports found on this machine\n"};
}

// Runs body in a child as the unprivileged user nobody (as root, since CI
// runs as root, the root's rights would hide the fault); the child's exit
// status is body's result.
int asUnprivileged(int (*body)(const char*), const char* arg) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    _exit(body(arg));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

std::vector<uint8_t> allBytes() {
  std::vector<uint8_t> v;
  for (int b = 0; b < 256; ++b) v.push_back(static_cast<uint8_t>(b));
  return v;
}

// Reads what the device has until count bytes came or timeoutMs passed.
std::vector<SerialByte> readSome(SerialDevice* d, size_t count, int timeoutMs) {
  std::vector<SerialByte> out;
  const int32_t end = monotonicMs() + timeoutMs;
  while (out.size() < count && monotonicMs() < end) {
    SerialByte buf[64];
    const int n = serialRead(d, buf, 64);
    out.insert(out.end(), buf, buf + n);
    if (n == 0) serialWait(d, end, false);
  }
  return out;
}

class SerialDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.ok());
    setenv("VANTREL_COM1", line.path.c_str(), 1);
    setenv("VANTREL_COM2", other.path.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VANTREL_COM1");
    unsetenv("VANTREL_COM2");
  }
  PtyPair line;
  PtyPair other;
};

TEST(SerialDeviceName, EnvironmentOrTheUsualTtys) {
  struct Case {
    const char* legend;
    const char* com1;  // nullptr: unset
    const char* com2;
    const char* name1;
    const char* name2;
  } cases[] = {
      {"unset: /dev/ttyS0 and /dev/ttyS1", nullptr, nullptr, "/dev/ttyS0", "/dev/ttyS1"},
      {"set", "/dev/ttyUSB0", "/dev/pts/9", "/dev/ttyUSB0", "/dev/pts/9"},
      {"empty counts as unset", "", "", "/dev/ttyS0", "/dev/ttyS1"},
  };
  for (const Case& c : cases) {
    c.com1 ? setenv("VANTREL_COM1", c.com1, 1) : unsetenv("VANTREL_COM1");
    c.com2 ? setenv("VANTREL_COM2", c.com2, 1) : unsetenv("VANTREL_COM2");
    EXPECT_STREQ(serialDeviceName(0), c.name1) << c.legend;
    EXPECT_STREQ(serialDeviceName(1), c.name2) << c.legend;
  }
  unsetenv("VANTREL_COM1");
  unsetenv("VANTREL_COM2");
}

TEST_F(SerialDeviceTest, OpenFailuresSayPortDeviceAndReason) {
  struct Case {
    const char* legend;
    int index;
    const char* device;
    std::string message;
  } cases[] = {
      {"no such device", 0, "/nonexistent/ttyS0",
       "vantrel: cannot open COM1 (/nonexistent/ttyS0): No such file or directory\n"},
      {"COM2 named as COM2", 1, "/nonexistent/ttyS1",
       "vantrel: cannot open COM2 (/nonexistent/ttyS1): No such file or directory\n"},
      {"not a serial device", 0, "/dev/null",
       "vantrel: cannot open COM1 (/dev/null): not a serial device (Inappropriate ioctl for device)\n"},
  };
  for (const Case& c : cases) {
    setenv(c.index == 0 ? "VANTREL_COM1" : "VANTREL_COM2", c.device, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(serialOpen(c.index), nullptr) << c.legend;
    const OpenMessage m = splitOpenMessage(testing::internal::GetCapturedStderr());
    EXPECT_EQ(m.first, c.message) << c.legend;
    EXPECT_TRUE(m.listing) << c.legend << ": the ports there are, and how to choose one";
  }
}

// This process's command name, as /proc shows it.
std::string ownName() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST_F(SerialDeviceTest, PortHeldByAnotherProgramIsInUse) {
  SerialDevice* first = serialOpen(0);
  ASSERT_NE(first, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(serialOpen(0), nullptr);
  EXPECT_EQ(splitOpenMessage(testing::internal::GetCapturedStderr()).first,
            "vantrel: cannot open COM1 (" + line.path + "): in use by PID " + std::to_string(getpid()) +
                " (" + ownName() + ")\n");
  serialClose(first, true);
  SerialDevice* again = serialOpen(0);
  EXPECT_NE(again, nullptr) << "the lock goes with the close";
  serialClose(again, true);
}

// A child that holds path with flock alone (screen, tio), named name,
// without the far end's descriptor; back once it holds it.
pid_t flockHolder(const std::string& path, const char* name, int farEnd) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_NAME, name);
    close(farEnd);
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
    close(ready[0]);
    close(ready[1]);
    for (;;) pause();
  }
  close(ready[1]);
  char none = 0;
  while (read(ready[0], &none, 1) < 0 && errno == EINTR) {
  }
  close(ready[0]);
  return pid;
}

// In the child: 0 when the open failed in use by a program it cannot name.
int openFailsInUseByAnother(const char*) {
  testing::internal::CaptureStderr();
  SerialDevice* d = serialOpen(0);
  const std::string message = testing::internal::GetCapturedStderr();
  return d == nullptr && message.find("): in use by another program\n") != std::string::npos ? 0 : 1;
}

TEST_F(SerialDeviceTest, AProgramThatTakesOnlyFlockIsNamedWhereTheSystemShowsIt) {
  ASSERT_EQ(chmod(line.path.c_str(), 0666), 0);
  const pid_t holder = flockHolder(line.path, "flockonly", line.master);
  testing::internal::CaptureStderr();
  EXPECT_EQ(serialOpen(0), nullptr);
  EXPECT_EQ(splitOpenMessage(testing::internal::GetCapturedStderr()).first,
            "vantrel: cannot open COM1 (" + line.path + "): in use by PID " + std::to_string(holder) +
                " (flockonly)\n");
  // Another user cannot see root's open files: in use, by whom unknown.
  EXPECT_EQ(asUnprivileged(openFailsInUseByAnother, nullptr), 0);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

// In the child: 0 when the open failed naming the lock file's holder.
int openFailsNamingTheHolder(const char* words) {
  testing::internal::CaptureStderr();
  SerialDevice* d = serialOpen(0);
  const std::string message = testing::internal::GetCapturedStderr();
  return d == nullptr && message.find(std::string("): in use by ") + words + "\n") != std::string::npos ? 0
                                                                                                        : 1;
}

TEST_F(SerialDeviceTest, TheLockFileIsTakenWhileOpenAndHonouredByEveryUser) {
  const std::string lock = lockFolder() + "/" + lockFileName(line.path);
  ASSERT_EQ(chmod(line.path.c_str(), 0666), 0);
  SerialDevice* d = serialOpen(0);
  ASSERT_NE(d, nullptr);
  std::ifstream in(lock);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, lockFileText(getpid()));
  const std::string words = "PID " + std::to_string(getpid()) + " (" + ownName() + ")";
  EXPECT_EQ(asUnprivileged(openFailsNamingTheHolder, words.c_str()), 0);
  serialClose(d, true);
  EXPECT_FALSE(std::filesystem::exists(lock)) << "gone with the close";
}

TEST_F(SerialDeviceTest, ALostDeviceGivesItsLockFileUpAndTakesItAgainWhenBack) {
  const std::string lock = lockFolder() + "/" + lockFileName(line.path);
  SerialDevice* d = serialOpen(0);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(std::filesystem::exists(lock));
  testing::internal::CaptureStderr();
  line.hangUp();
  SerialByte buf[8];
  serialRead(d, buf, 8);
  serialRead(d, buf, 8);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(serialLost(d));
  EXPECT_FALSE(std::filesystem::exists(lock)) << "another program may have the port while it is gone";
  serialClose(d, false);
}

// In the child: 0 when a device opened and never closed leaves no lock file
// at the exit.
int exitsWithTheDeviceOpen(const char* lock) {
  SerialDevice* d = serialOpen(0);
  if (d == nullptr || !std::filesystem::exists(lock)) return 1;
  std::exit(0);  // the at-exit list; the BIOS stand-in keeps its device to the end
}

TEST_F(SerialDeviceTest, AnExitWithTheDeviceStillOpenRemovesTheLockFile) {
  const std::string lock = lockFolder() + "/" + lockFileName(line.path);
  const pid_t pid = fork();
  if (pid == 0) _exit(exitsWithTheDeviceOpen(lock.c_str()));
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(std::filesystem::exists(lock));
}

TEST_F(SerialDeviceTest, AReaderWithoutALockIsNamedAtOpen) {
  // As cat: the device open in another process, no lock of any kind.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    prctl(PR_SET_NAME, "reader");
    close(line.master);
    close(ready[0]);
    close(ready[1]);
    for (;;) pause();
  }
  close(ready[1]);
  char none = 0;
  while (read(ready[0], &none, 1) < 0 && errno == EINTR) {
  }
  close(ready[0]);
  testing::internal::CaptureStderr();
  SerialDevice* d = serialOpen(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "vantrel: COM1 (" + line.path + ") is open in PID " +
                                                        std::to_string(reader) +
                                                        " (reader) too: replies may go to it instead\n");
  ASSERT_NE(d, nullptr) << "it may be harmless: the port is used";
  kill(reader, SIGKILL);
  waitpid(reader, nullptr, 0);
  testing::internal::CaptureStderr();
  serialClose(d, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// In the child: 0 when the open failed naming the group that owns the device.
int openNamesTheGroup(const char* group) {
  testing::internal::CaptureStderr();
  SerialDevice* d = serialOpen(0);
  const std::string message = testing::internal::GetCapturedStderr();
  const std::string hint = std::string("Permission denied (the ") + group +
                           " group has the right: sudo usermod -aG " + group + " $USER, then log in again)\n";
  return d == nullptr && message.find(hint) != std::string::npos ? 0 : 1;
}

TEST_F(SerialDeviceTest, NoRightToTheDeviceNamesTheDevicesOwnGroup) {
  // The pty's own group (tty on Debian) and dialout: whichever owns it.
  for (const char* name : {"dialout", "tty"}) {
    const group* g = getgrnam(name);
    ASSERT_NE(g, nullptr) << name;
    ASSERT_EQ(chown(line.path.c_str(), 0, g->gr_gid), 0);
    ASSERT_EQ(chmod(line.path.c_str(), 0660), 0);
    EXPECT_EQ(asUnprivileged(openNamesTheGroup, name), 0) << name;
  }
}

// In the child: 0 when a plain open, as by a program that takes no lock,
// finds the device busy (TIOCEXCL).
int plainOpenIsBusy(const char* path) {
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) close(fd);
  return fd < 0 && errno == EBUSY ? 0 : 1;
}

TEST_F(SerialDeviceTest, OpenIsExclusiveWhileHeldAndFreeAfterClose) {
  ASSERT_EQ(chmod(line.path.c_str(), 0666), 0);
  SerialDevice* d = serialOpen(0);
  ASSERT_NE(d, nullptr);
  int exclusive = 0;
  ASSERT_EQ(ioctl(line.slave, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1) << "TIOCEXCL set beside the lock";
  // A program that does not lock is kept out too (root would get past it).
  EXPECT_EQ(asUnprivileged(plainOpenIsBusy, line.path.c_str()), 0);
  serialClose(d, true);
  ASSERT_EQ(ioctl(line.slave, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "given up at close: the tty outlives us";
}

// In a child whose standard input, output and error are closed: 0 when the
// device still got a descriptor above them.
void openWithStandardStreamsClosed(const char* path) {
  setenv("VANTREL_COM1", path, 1);
  close(0);
  close(1);
  close(2);
  SerialDevice* d = serialOpen(0);
  const bool high = d != nullptr && fcntl(0, F_GETFD) < 0 && fcntl(1, F_GETFD) < 0 && fcntl(2, F_GETFD) < 0;
  std::exit(high ? 0 : 1);
}

TEST_F(SerialDeviceTest, NeverOpensAsAStandardStream) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(openWithStandardStreamsClosed(line.path.c_str()), testing::ExitedWithCode(0), "");
}

TEST_F(SerialDeviceTest, ConfigureGivesRaw8N1AtTheSpeedAndCloseGivesTheSettingsBack) {
  const termios before = line.attrs();
  ASSERT_FALSE(testpty::isRaw8N1(before, B9600)) << "a fresh pty starts cooked";
  SerialDevice* d = serialOpen(0);
  ASSERT_NE(d, nullptr);
  struct Case {
    const char* legend;
    long baud;
    bool accepted;
    speed_t speed;  // on the line afterwards
  } cases[] = {
      {"9600", 9600, true, B9600},       {"19200", 19200, true, B19200},
      {"4800", 4800, true, B4800},       {"a speed no tty knows", 12345, false, B4800},
      {"negative", -9600, false, B4800}, {"back to 9600", 9600, true, B9600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serialConfigure(d, c.baud), c.accepted) << c.legend;
    EXPECT_TRUE(testpty::isRaw8N1(line.attrs(), c.speed)) << c.legend;
  }
  serialRestoreSettings(d);
  EXPECT_TRUE(testpty::sameSettings(line.attrs(), before)) << "restore leaves it open";
  EXPECT_TRUE(serialConfigure(d, 9600));
  serialClose(d, true);
  EXPECT_TRUE(testpty::sameSettings(line.attrs(), before));

  d = serialOpen(0);
  ASSERT_NE(d, nullptr);
  serialConfigure(d, 9600);
  serialClose(d, false);
  EXPECT_TRUE(testpty::isRaw8N1(line.attrs(), B9600)) << "without restore the line stays as configured";
}

TEST_F(SerialDeviceTest, EveryByteValuePassesUnchangedBothWays) {
  SerialDevice* d = serialOpen(0);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(serialConfigure(d, 9600));
  // In: 0xFF comes doubled from the driver's marking and must come out once.
  std::vector<uint8_t> in = allBytes();
  in.push_back(0xFF);
  in.push_back(0xFF);
  in.push_back(0x00);
  line.write(in);
  const std::vector<SerialByte> got = readSome(d, in.size(), 2000);
  ASSERT_EQ(got.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(got[i].byte, in[i]) << i;
    EXPECT_FALSE(got[i].error) << i;
  }
  // Out: no translation of newlines or anything else.
  const std::vector<uint8_t> out = allBytes();
  int sent = 0;
  while (sent < static_cast<int>(out.size())) {
    const int n = serialWrite(d, out.data() + sent, static_cast<int>(out.size()) - sent);
    if (n == 0) serialWait(d, monotonicMs() + 100, true);
    sent += n;
  }
  EXPECT_EQ(line.read(2000, out.size()), out);
  serialClose(d, true);
}

TEST_F(SerialDeviceTest, WaitReturnsWhenAByteComesAndSleepsOtherwise) {
  SerialDevice* d = serialOpen(0);
  ASSERT_NE(d, nullptr);
  serialConfigure(d, 9600);
  int32_t start = monotonicMs();
  serialWait(d, start + 150, false);
  EXPECT_GE(monotonicMs() - start, 150) << "nothing came: the whole wait";
  line.write({'x'});
  start = monotonicMs();
  serialWait(d, start + 5000, false);
  EXPECT_LT(monotonicMs() - start, 2500) << "a byte waits: back at once";
  SerialByte b{};
  EXPECT_EQ(serialRead(d, &b, 1), 1);
  EXPECT_EQ(b.byte, 'x');
  serialClose(d, true);
}

TEST_F(SerialDeviceTest, DrainWaitsOutTheBytesTimeOnTheLineAndNoLongerThanAsked) {
  SerialDevice* d = serialOpen(0);
  ASSERT_NE(d, nullptr);
  serialConfigure(d, 9600);
  EXPECT_EQ(serialLineMs(d, 96), 100);
  EXPECT_EQ(serialLineMs(d, 1), 2) << "rounded up";
  int32_t start = monotonicMs();
  EXPECT_TRUE(serialDrain(d, start + 5000)) << "nothing written: drained at once";
  EXPECT_LT(monotonicMs() - start, 2500);

  const std::vector<uint8_t> bytes(96, 'q');
  start = monotonicMs();
  ASSERT_EQ(serialWrite(d, bytes.data(), static_cast<int>(bytes.size())), 96);
  EXPECT_GE(serialSentByMs(d) - start, 100);
  EXPECT_TRUE(serialDrain(d, start + 5000));
  EXPECT_GE(monotonicMs() - start, 100) << "96 bytes take 100 ms at 9600 baud";
  EXPECT_EQ(line.read(1000, 96), bytes);

  // Bounded by the caller: the bytes' time has not passed yet.
  start = monotonicMs();
  ASSERT_EQ(serialWrite(d, bytes.data(), static_cast<int>(bytes.size())), 96);
  EXPECT_FALSE(serialDrain(d, start + 20));
  EXPECT_GE(monotonicMs() - start, 20);
  serialClose(d, true);
}

TEST_F(SerialDeviceTest, PurgeInputDropsWhatWaits) {
  SerialDevice* d = serialOpen(0);
  ASSERT_NE(d, nullptr);
  serialConfigure(d, 9600);
  line.write({'a', 'b', 'c'});
  serialWait(d, monotonicMs() + 1000, false);
  serialPurgeInput(d);
  SerialByte b{};
  EXPECT_EQ(serialRead(d, &b, 1), 0);
  line.write({'d'});
  EXPECT_EQ(readSome(d, 1, 1000).size(), 1u);
  serialClose(d, true);
}

TEST_F(SerialDeviceTest, LostDeviceIsReportedOnceThenSilentWithoutSpinning) {
  SerialDevice* d = serialOpen(0);
  ASSERT_NE(d, nullptr);
  serialConfigure(d, 9600);
  line.hangUp();
  testing::internal::CaptureStderr();
  const int64_t cpuBefore = testpty::threadCpuMs();
  const int32_t start = monotonicMs();
  // A receive loop as the radio exchanges run it, for 400 ms.
  int reads = 0;
  while (monotonicMs() - start < 400) {
    SerialByte b[8];
    reads += serialRead(d, b, 8);
    const uint8_t out = 'x';
    EXPECT_EQ(serialWrite(d, &out, 1), 1) << "sends are dropped, not refused";
    serialWait(d, monotonicMs() + 50, true);
  }
  const int64_t cpu = testpty::threadCpuMs() - cpuBefore;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "vantrel: COM1 (" + line.path + "): device lost\n");
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(serialLost(d));
  EXPECT_LT(cpu, 100) << "the loop must sleep on a hung-up device";
  serialClose(d, true);
}

void noteAlarm(int) {}

TEST_F(SerialDeviceTest, ASignalEndsTheWaitOnALostDeviceSoTheCallerCanLook) {
  SerialDevice* d = serialOpen(0);
  ASSERT_NE(d, nullptr);
  serialConfigure(d, 9600);
  line.hangUp();
  testing::internal::CaptureStderr();
  SerialByte b[8];
  EXPECT_EQ(serialRead(d, b, 8), 0);
  ASSERT_TRUE(serialLost(d));
  // As the program's end signals are handled: noted, nothing restarted.
  struct sigaction alarm {
  }, before{};
  alarm.sa_handler = noteAlarm;
  sigemptyset(&alarm.sa_mask);
  sigaction(SIGALRM, &alarm, &before);
  itimerval once{};
  once.it_value.tv_usec = 100 * 1000;
  setitimer(ITIMER_REAL, &once, nullptr);
  const int32_t until = monotonicMs() + 3000;
  serialWait(d, until, false);
  EXPECT_LT(monotonicMs(), until) << "the wait slept through the signal";
  sigaction(SIGALRM, &before, nullptr);
  testing::internal::GetCapturedStderr();
  serialClose(d, true);
}

TEST_F(SerialDeviceTest, HangUpInsideAReadWindowIsLostAtOnce) {
  SerialDevice* d = serialOpen(0);
  ASSERT_NE(d, nullptr);
  serialConfigure(d, 9600);
  line.hangUp();
  testing::internal::CaptureStderr();
  // A receive loop that only reads and waits, as a reply window does: the
  // device is lost at the read that finds the end (a pty hung up reads 0
  // and polls readable and hung up at once), and the wait then sleeps.
  std::vector<uint8_t> got;
  int rounds = 0;
  const int32_t end = monotonicMs() + 300;
  while (monotonicMs() < end) {
    SerialByte b[8];
    const int n = serialRead(d, b, 8);
    for (int i = 0; i < n; ++i) got.push_back(b[i].byte);
    if (n == 0) serialWait(d, end, false);
    ++rounds;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "vantrel: COM1 (" + line.path + "): device lost\n");
  EXPECT_EQ(got, std::vector<uint8_t>{});
  EXPECT_TRUE(serialLost(d));
  EXPECT_LE(rounds, 4) << "a wait on a lost device returned early";
  serialClose(d, true);
}

// A symbolic link naming the device, so that a test can take the line away
// and bring another one back under the same name, as a re-plugged USB adapter
// comes back under its /dev/serial/by-id name.
struct DeviceName {
  std::string dir = std::filesystem::temp_directory_path() / ("vantrel-replug-" + std::to_string(getpid()));
  std::string path = dir + "/line";

  explicit DeviceName(const std::string& device) {
    std::filesystem::create_directories(dir);
    pointAt(device);
  }
  ~DeviceName() { std::filesystem::remove_all(dir); }
  DeviceName(const DeviceName&) = delete;
  DeviceName& operator=(const DeviceName&) = delete;

  void pointAt(const std::string& device) const {
    takeAway();
    std::filesystem::create_symlink(device, path);
  }
  void takeAway() const { std::filesystem::remove(path); }
};

TEST_F(SerialDeviceTest, LostDeviceIsOpenedAgainUnderItsNameAndSetAsBefore) {
  const DeviceName deviceName(line.path);
  const std::string& name = deviceName.path;
  setenv("VANTREL_COM1", name.c_str(), 1);
  SerialDevice* d = serialOpen(0);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(serialConfigure(d, 19200));
  serialRestoreOnSignal(d, true);

  testing::internal::CaptureStderr();
  line.hangUp();
  deviceName.takeAway();
  serialWait(d, monotonicMs() + 100, false);
  SerialByte b[4];
  EXPECT_EQ(serialRead(d, b, 4), 0);
  ASSERT_TRUE(serialLost(d));
  const int32_t lostAt = monotonicMs();
  serialWait(d, lostAt + 700, false);  // one try to open it, which finds nothing
  EXPECT_TRUE(serialLost(d));

  PtyPair back;
  ASSERT_TRUE(back.ok());
  deviceName.pointAt(back.path);
  int32_t backAt = 0;
  for (int32_t end = monotonicMs() + 3000; serialLost(d) && monotonicMs() < end;) serialWait(d, end, false);
  backAt = monotonicMs();
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(serialLost(d));
  EXPECT_EQ(said, "vantrel: COM1 (" + name + "): device lost\nvantrel: COM1 (" + name + "): device back\n");
  EXPECT_GE(backAt - lostAt, 500) << "no try sooner than 500 ms after the last";
  EXPECT_TRUE(testpty::isRaw8N1(back.attrs(), B19200)) << "the line as the first open set it";
  EXPECT_EQ(back.read(200), std::vector<uint8_t>{}) << "a re-open sends nothing";
  back.write({'z'});
  EXPECT_EQ(readSome(d, 1, 2000).size(), 1u);
  const uint8_t out = 'y';
  EXPECT_EQ(serialWrite(d, &out, 1), 1);
  EXPECT_EQ(back.read(2000, 1), std::vector<uint8_t>{'y'});
  serialClose(d, true);
}

// Pulled out, and perhaps put back, while nothing used the port (the program
// waited on its keys): the next write is the first to find the old device
// gone. Its bytes open an exchange, so they go to the device back under the
// name; with nothing there they are dropped, as on any lost line.
TEST_F(SerialDeviceTest, AWriteThatFindsTheDeviceGoneTriesItsNameAtOnce) {
  struct Case {
    const char* legend;
    bool back;  // another line under the name before the write
  } cases[] = {{"back under its name", true}, {"still gone", false}};
  for (const Case& c : cases) {
    PtyPair first;
    ASSERT_TRUE(first.ok());
    const DeviceName name(first.path);
    setenv("VANTREL_COM1", name.path.c_str(), 1);
    SerialDevice* d = serialOpen(0);
    ASSERT_NE(d, nullptr) << c.legend;
    ASSERT_TRUE(serialConfigure(d, 19200));
    first.hangUp();
    name.takeAway();
    PtyPair back;
    ASSERT_TRUE(back.ok());
    if (c.back) name.pointAt(back.path);

    testing::internal::CaptureStderr();
    const uint8_t wake[] = {27, 1, 28};
    EXPECT_EQ(serialWrite(d, wake, 3), 3) << c.legend;
    const std::string said = testing::internal::GetCapturedStderr();
    std::string want = "vantrel: COM1 (" + name.path + "): device lost\n";
    if (c.back) want += "vantrel: COM1 (" + name.path + "): device back\n";
    EXPECT_EQ(said, want) << c.legend;
    EXPECT_EQ(serialLost(d), !c.back) << c.legend;
    if (c.back) {
      EXPECT_EQ(back.read(2000, 3), (std::vector<uint8_t>{27, 1, 28})) << c.legend;
      EXPECT_TRUE(testpty::isRaw8N1(back.attrs(), B19200)) << c.legend << ": set as before";
    }
    serialClose(d, true);
  }
}

// The far end pours bytes in as fast as the pty takes them until stopped,
// far beyond what any line at 9600 baud carries.
struct Flood {
  std::atomic<bool> stop{false};
  std::thread writer;

  explicit Flood(const PtyPair& line)
      : writer([this, fd = line.master] {
          fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
          const std::vector<uint8_t> chunk(512, 0x55);
          while (!stop) {
            if (::write(fd, chunk.data(), chunk.size()) > 0) continue;
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 5);
          }
        }) {}
  ~Flood() {
    stop = true;
    writer.join();
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;
};

TEST_F(SerialDeviceTest, AFloodIsTakenAtAPaceNotAsFastAsItComes) {
  struct Case {
    const char* legend;
    bool wantWrite;  // the wait also asks for room to write, and none comes
  } cases[] = {{"a wait for input", false}, {"a wait for input or room to write", true}};
  for (const Case& c : cases) {
    PtyPair flooded;
    ASSERT_TRUE(flooded.ok());
    setenv("VANTREL_COM1", flooded.path.c_str(), 1);
    SerialDevice* d = serialOpen(0);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(serialConfigure(d, 9600));
    if (c.wantWrite) {
      // Output stopped, as by a flow control the line does not know.
      ASSERT_EQ(tcflow(flooded.slave, TCOOFF), 0);
      const uint8_t out = 'w';
      ASSERT_EQ(serialWrite(d, &out, 1), 0) << "the output still takes bytes";
    }
    size_t taken = 0;
    int waits = 0;
    int32_t start = 0;
    {
      const Flood flood(flooded);
      // A receive loop as the radio exchanges run it.
      start = monotonicMs();
      const int32_t end = start + 300;
      while (monotonicMs() < end) {
        SerialByte in[64];
        const int n = serialRead(d, in, 64);
        taken += static_cast<size_t>(n);
        if (n > 0) continue;
        serialWait(d, end, c.wantWrite);
        ++waits;
      }
    }
    const int32_t took = monotonicMs() - start;
    // What was saved up while nobody read, and 32 bytes a millisecond.
    EXPECT_LE(taken, 64 * 1024 + static_cast<size_t>(took + 1) * 32) << c.legend;
    EXPECT_GT(taken, 0U) << c.legend;
    EXPECT_LE(waits, took / 7 + 2) << c.legend << ": a wait ended with nothing to read";
    if (c.wantWrite) tcflow(flooded.slave, TCOON);
    serialClose(d, false);
  }
}

// What already waits when a request has gone out is taken in reads back to
// back, none coming back empty: the reply, also just after a flood, and the
// backlog the OS held while nobody read (as while a menu waits on its keys).
TEST_F(SerialDeviceTest, WhatWaitsAfterAWriteIsTakenAtOnce) {
  struct Case {
    const char* legend;
    bool floodFirst;
    size_t waiting;  // bytes the far end sent after the write (at most a tty's 4095 counted as readable)
  } cases[] = {{"a reply after a flood", true, 4}, {"a backlog saved while nobody read", false, 4000}};
  for (const Case& c : cases) {
    PtyPair far;
    ASSERT_TRUE(far.ok());
    setenv("VANTREL_COM1", far.path.c_str(), 1);
    SerialDevice* d = serialOpen(0);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(serialConfigure(d, 9600));
    if (c.floodFirst) {
      {
        const Flood flood(far);
        readSome(d, SIZE_MAX, 100);
      }
      while (!readSome(d, 4096, 50).empty()) {
      }
    }
    const uint8_t request = 'q';
    ASSERT_EQ(serialWrite(d, &request, 1), 1) << c.legend;
    far.write(std::vector<uint8_t>(c.waiting, 0x5A));
    int readable = 0;
    for (int32_t end = monotonicMs() + 2000;
         static_cast<size_t>(readable) < c.waiting && monotonicMs() < end;)
      ioctl(far.slave, FIONREAD, &readable);
    ASSERT_EQ(static_cast<size_t>(readable), c.waiting) << c.legend;
    size_t taken = 0;
    int empty = 0;
    while (taken < c.waiting && empty == 0) {
      SerialByte in[64];
      const int n = serialRead(d, in, 64);
      taken += static_cast<size_t>(n);
      if (n == 0) ++empty;
    }
    EXPECT_EQ(empty, 0) << c.legend << ": a read came back empty after " << taken << " bytes";
    serialClose(d, true);
  }
}

// --- the class library stand-in --------------------------------------------

class SerialLibTest : public SerialDeviceTest {};

TEST_F(SerialLibTest, LineSettingsRememberAndGiveBack) {
  const termios before = line.attrs();
  SerialPort* port = serialPortCreate(0, 0, 0, 4096, 2048);
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(testpty::sameSettings(line.attrs(), before)) << "the port object alone changes nothing";
  SerialLink* link = serialLinkCreate(port);
  EXPECT_TRUE(testpty::isRaw8N1(line.attrs(), B9600)) << "a link is 9600 8N1";
  LineSettings* settings = lineSettingsCreate(link);
  EXPECT_TRUE(testpty::isRaw8N1(line.attrs(), B1200)) << "a new settings object applies 1200 8N1";
  EXPECT_EQ(lineSettingsSetSpeed(settings, 19200), SERIAL_LIB_OK);
  EXPECT_TRUE(testpty::isRaw8N1(line.attrs(), B19200));
  EXPECT_EQ(lineSettingsSetSpeed(settings, 12345), SERIAL_LIB_BAD_ARGUMENT);
  EXPECT_TRUE(testpty::isRaw8N1(line.attrs(), B19200)) << "a speed not accepted changes nothing";
  lineSettingsBind(settings, link);
  lineSettingsDelete(settings);
  EXPECT_TRUE(testpty::isRaw8N1(line.attrs(), B19200)) << "bound again: the deletion keeps 19200";

  settings = lineSettingsCreate(link);
  lineSettingsSetSpeed(settings, 4800);
  lineSettingsDelete(settings);
  EXPECT_TRUE(testpty::isRaw8N1(line.attrs(), B19200)) << "not bound again: back to what it found";

  serialLinkDelete(link);
  EXPECT_TRUE(testpty::sameSettings(line.attrs(), before)) << "the link gives back the earlier settings";
  serialPortDelete(port);
  EXPECT_TRUE(testpty::sameSettings(line.attrs(), before));
}

TEST_F(SerialLibTest, ReadWithTimeOutAndQueueLimits) {
  SerialPort* port = serialPortCreate(0, 0, 0, 16, 4);
  ASSERT_NE(port, nullptr);
  SerialLink* link = serialLinkCreate(port);
  EXPECT_EQ(serialLinkRead(link, 0), SERIAL_LIB_TIMEOUT) << "nothing waits, no wait";
  int32_t start = monotonicMs();
  EXPECT_EQ(serialLinkRead(link, 120), SERIAL_LIB_TIMEOUT);
  EXPECT_GE(monotonicMs() - start, 119);
  line.write({0xFF, 0x00, 'q'});
  start = monotonicMs();
  EXPECT_EQ(serialLinkRead(link, 3000), 0xFF);
  EXPECT_LT(monotonicMs() - start, 2000) << "returns as soon as a byte is there";
  EXPECT_EQ(serialLinkRead(link, 1000), 0x00);
  EXPECT_EQ(serialLinkRead(link, 1000), 'q');
  // More than the receive queue holds: nothing is lost while it is drained.
  std::vector<uint8_t> burst;
  for (int i = 0; i < 40; ++i) burst.push_back(static_cast<uint8_t>('A' + i));
  line.write(burst);
  std::vector<uint8_t> got;
  for (int b; got.size() < burst.size() && (b = serialLinkRead(link, 1000)) >= 0;)
    got.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(got, burst);
  serialLinkDelete(link);
  serialPortDelete(port);
}

TEST_F(SerialLibTest, FullTransmitQueueRefusesTheByte) {
  // The far end never reads: the OS buffer fills, then our 4-byte queue.
  SerialPort* port = serialPortCreate(0, 0, 0, 16, 4);
  ASSERT_NE(port, nullptr);
  SerialLink* link = serialLinkCreate(port);
  int refused = 0;
  int accepted = 0;
  for (int i = 0; i < 200000 && refused == 0; ++i)
    (serialLinkWrite(link, 'z') == SERIAL_LIB_OK ? accepted : refused)++;
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(serialPortEmptyQueue(port, TRANSMIT_QUEUE, 0), SERIAL_LIB_OK);
  EXPECT_EQ(serialLinkWrite(link, 'z'), SERIAL_LIB_OK) << "room again after emptying";
  EXPECT_EQ(serialPortEmptyQueue(port, 2, 0), SERIAL_LIB_BAD_ARGUMENT);
  serialLinkDelete(link);
  serialPortDelete(port);
}

// The first port object of the process turns the break keys off, also when
// its device cannot be opened. In a child of its own, so it is the first.
void createFirstPortAndReportBreakKeys(const char* device) {
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  setenv("VANTREL_COM1", device, 1);
  serialPortDelete(serialPortCreate(0, 0, 0, 16, 16));
  struct sigaction interrupt {
  }, quit{};
  sigaction(SIGINT, nullptr, &interrupt);
  sigaction(SIGQUIT, nullptr, &quit);
  std::exit(interrupt.sa_handler == SIG_IGN && quit.sa_handler == SIG_IGN ? 0 : 1);
}

TEST_F(SerialLibTest, FirstPortTurnsTheBreakKeysOff) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(createFirstPortAndReportBreakKeys(line.path.c_str()), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(createFirstPortAndReportBreakKeys("/nonexistent/ttyS0"), testing::ExitedWithCode(0), "");
}

TEST_F(SerialLibTest, APortAskedForAwayFromItsUsualPlaceIsRefused) {
  struct Case {
    int number, baseAddress, irq;
    const char* error;  // empty: the port opens
  } cases[] = {
      {0, 0, 0, ""},
      {0, 0x3F8, 4, ""},
      {0, 0x2F8, 0, "vantrel: no COM1 at address 0x2F8, IRQ 0: it is at 0x3F8, IRQ 4\n"},
      {0, 0, 3, "vantrel: no COM1 at address 0x0, IRQ 3: it is at 0x3F8, IRQ 4\n"},
      {1, 0x2F8, 3, ""},
      {1, 0, 0, ""},
      {1, 0x3F8, 3, "vantrel: no COM2 at address 0x3F8, IRQ 3: it is at 0x2F8, IRQ 3\n"},
      {1, 0x2F8, 4, "vantrel: no COM2 at address 0x2F8, IRQ 4: it is at 0x2F8, IRQ 3\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    SerialPort* port = serialPortCreate(c.number, c.baseAddress, c.irq, 16, 16);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error)
        << c.number << " " << c.baseAddress << " " << c.irq;
    EXPECT_EQ(port != nullptr, *c.error == '\0') << c.number << " " << c.baseAddress << " " << c.irq;
    serialPortDelete(port);
  }
}

TEST_F(SerialLibTest, MissingDeviceGivesNoPort) {
  setenv("VANTREL_COM2", "/nonexistent/ttyS1", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(serialPortCreate(1, 0x2F8, 3, 4096, 2048), nullptr);
  EXPECT_EQ(splitOpenMessage(testing::internal::GetCapturedStderr()).first,
            "vantrel: cannot open COM2 (/nonexistent/ttyS1): No such file or directory\n");
  EXPECT_EQ(serialLinkCreate(nullptr), nullptr);
  EXPECT_EQ(serialLinkRead(nullptr, 0), SERIAL_LIB_BAD_ARGUMENT);
}

}  // namespace
}  // namespace platform
