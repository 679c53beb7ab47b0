// The UUCP lock files and the port's other holders, on the system's own lock
// folder and pseudo-terminals.
#include "platform/serial_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pty_test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testpty::PtyPair;

TEST(LockFileName, TheDevicePathAfterDevWithSlashesAsUnderscores) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/dev/ttyUSB0", "LCK..ttyUSB0"},
      {"/dev/ttyS0", "LCK..ttyS0"},
      {"/dev/pts/3", "LCK..pts_3"},
      {"/dev/serial/by-id/usb-FTDI_A1-if00-port0", "LCK..serial_by-id_usb-FTDI_A1-if00-port0"},
      {"/srv/ports/base", "LCK.._srv_ports_base"},  // as ser2net names a link outside /dev
      {"/devices/ttyX", "LCK.._devices_ttyX"},      // not /dev/
      {"ttyUSB0", "LCK..ttyUSB0"},
  };
  for (const Case& c : cases) EXPECT_EQ(lockFileName(c.path), c.name) << c.path;
}

// The number is padded on the left to ten columns: 9986 gets six blanks, 4194304 gets three.
TEST(LockFileText, TenDigitsRightAlignedAndALineBreak) {
  EXPECT_EQ(lockFileText(9986), "      9986\n");
  EXPECT_EQ(lockFileText(4194304), "   4194304\n");
  EXPECT_EQ(lockFileText(1), "         1\n");
}

TEST(LockFilePid, WhatEachWriterLeaves) {
  const int32_t binary = 4242;
  char binaryText[4];
  // Copied in the machine's own byte order, as lockFilePid copies it back. 4242 is 0x1092, and
  // none of its four bytes is an ASCII digit or a blank, so the text reading finds no number and
  // the binary one is reached.
  std::memcpy(binaryText, &binary, sizeof binaryText);
  struct Case {
    const char* legend;
    std::string text;
    long pid;
  } cases[] = {
      {"ours and ser2net's", "      9986\n", 9986},
      {"no padding", "9986\n", 9986},
      {"no line break", "      9986", 9986},
      {"the binary PID of old programs", std::string(binaryText, 4), 4242},
      {"empty: a writer that never wrote", "", 0},
      {"only blanks", "          \n", 0},
      {"not a number", "ser2net\n", 0},
      {"more after the number", "  9986 x\n", 0},
      {"two lines", "  9986\n  9987\n", 0},
      {"more than ten digits", "12345678901\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(lockFilePid(c.text.data(), c.text.size()), c.pid) << c.legend;
  const std::string ours = lockFileText(123456);
  EXPECT_EQ(lockFilePid(ours.data(), ours.size()), 123456) << "what we write, we read";
}

TEST(HolderWords, PidAndNameWhereKnown) {
  EXPECT_EQ(holderWords({812, "ser2net"}), "PID 812 (ser2net)");
  EXPECT_EQ(holderWords({812, ""}), "PID 812");
}

// A file that cannot be opened reads as "", so a comparison with lockFileText then fails as an
// ordinary expectation.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A child that sleeps until killed, named name (its /proc comm), without
// the descriptors given; back once it is so.
pid_t sleeper(const char* name, const std::vector<int>& closeThese = {}) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_NAME, name);
    for (int fd : closeThese) close(fd);
    close(ready[0]);
    // Closing the write end is the child's ready signal, so it has to come after the renaming and
    // the closing of closeThese; otherwise a test could look at /proc too early.
    close(ready[1]);
    // pause returns after a handled signal, hence the loop; the child must not run on into the
    // test code it was forked from.
    for (;;) pause();
  }
  // The parent's own copy of the write end must go first: while it is open, the read below would
  // wait forever for the end of the file.
  close(ready[1]);
  char none = 0;
  while (read(ready[0], &none, 1) < 0 && errno == EINTR) {
  }  // the end of the file: the child is ready
  close(ready[0]);
  return pid;
}

void stop(pid_t pid) {
  kill(pid, SIGKILL);
  // Reaping matters as much as the kill: a zombie still answers kill(pid, 0), so alive() would go
  // on counting it as a living holder.
  waitpid(pid, nullptr, 0);
}

// A process number that names no process now.
long deadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  // Once the child is reaped its number is free, and kill(pid, 0) fails with ESRCH instead of
  // finding a zombie.
  waitpid(pid, nullptr, 0);
  return pid;
}

// Gives each test a pseudo-terminal and a symbolic link to it outside /dev, so that one port has
// two lock names: device comes from the terminal's path, given from the link's. The lock files are
// made in the system's real lock folder, while the link lives in a temporary folder of its own.
class LockFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.ok());
    folder = lockFolder();
    ASSERT_FALSE(folder.empty()) << "this machine has no /run/lock or /var/lock";
    device = folder + "/" + lockFileName(line.path);
    char tmpl[] = "/tmp/vantrel-locks-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    link = dir + "/base";
    fs::create_symlink(line.path, link);
    given = folder + "/" + lockFileName(link);
  }
  void TearDown() override {
    fs::remove_all(dir);
    // A test that stopped halfway may leave a lock behind. The PID check limits the clean-up to
    // files naming this process, so another program's lock under the same name stays.
    for (const std::string& f : {device, given})
      if (fs::is_regular_file(f) && lockFilePid(readFile(f).data(), readFile(f).size()) == getpid())
        fs::remove(f);
  }
  void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  PtyPair line;
  std::string folder, device, dir, link, given;
};

TEST_F(LockFiles, TakenForTheDeviceAndThePathAsGivenAndGoneAtRelease) {
  const LockClaim viaDevice = claimLockFiles(line.path);
  EXPECT_FALSE(viaDevice.held);
  // The resolved path and the path as given are the same here, so lockFilePaths lists one file,
  // not two.
  EXPECT_EQ(viaDevice.taken, std::vector<std::string>{device});
  EXPECT_EQ(readFile(device), lockFileText(getpid()));
  releaseLockFiles(viaDevice.taken);
  EXPECT_FALSE(fs::exists(device));

  // A link elsewhere (a by-id name, ser2net's configured path) takes the
  // device's lock first, then its own.
  const LockClaim viaLink = claimLockFiles(link);
  EXPECT_EQ(viaLink.taken, (std::vector<std::string>{device, given}));
  EXPECT_EQ(readFile(given), lockFileText(getpid()));
  // The exact mode holds under any umask, because makeLock sets 0644 with fchmod after creating
  // the file.
  EXPECT_EQ(fs::status(device).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read)
      << "every program may read who holds it";
  releaseLockFiles(viaLink.taken);
  EXPECT_FALSE(fs::exists(device));
  EXPECT_FALSE(fs::exists(given));

  EXPECT_EQ(lockFilePaths(folder, dir + "/./base"), (std::vector<std::string>{device, given}))
      << "the path as given, made plain";
  const LockClaim nowhere = claimLockFiles(dir + "/missing");
  EXPECT_TRUE(nowhere.taken.empty()) << "nothing to lock: its open says why";
  EXPECT_FALSE(fs::exists(folder + "/" + lockFileName(dir + "/missing")));
}

// The third case covers the undoing: the device's lock is free and is taken first, then the link's
// own lock turns out to be held, so claimLockFiles must give the first one back before it returns.
TEST_F(LockFiles, ALivingHolderKeepsItAndNothingIsTaken) {
  const pid_t holder = sleeper("lockholder");
  struct Case {
    const char* legend;
    std::string* lock;  // the file the holder wrote
    std::string path;   // what we open
  } cases[] = {
      {"its device's lock, by the device", &device, line.path},
      {"its device's lock, by a link to it", &device, link},
      {"a lock after the link's own name (ser2net)", &given, link},
  };
  for (const Case& c : cases) {
    write(*c.lock, lockFileText(holder));
    const LockClaim claim = claimLockFiles(c.path);
    EXPECT_TRUE(claim.held) << c.legend;
    EXPECT_EQ(claim.holder.pid, holder) << c.legend;
    EXPECT_EQ(claim.holder.name, "lockholder") << c.legend;
    EXPECT_TRUE(claim.taken.empty()) << c.legend;
    EXPECT_EQ(readFile(*c.lock), lockFileText(holder)) << c.legend << ": left as it was";
    for (const std::string* other : {&device, &given}) {
      if (other != c.lock) {
        EXPECT_FALSE(fs::exists(*other)) << c.legend << ": nothing of ours left";
      }
    }
    // The next case needs both names free again, since the holder is still alive and its file
    // would count.
    fs::remove(*c.lock);
  }
  stop(holder);
}

// A dead PID fails the kill probe in alive(); "garbage" and the empty text both parse to PID 0,
// which alive() rejects without probing. In each case claimLockFiles unlinks the file and makes
// its own.
TEST_F(LockFiles, AStaleLockIsRemovedAndTaken) {
  struct Case {
    const char* legend;
    std::string text;
  } cases[] = {
      {"its process is gone", lockFileText(deadPid())},
      {"it names no process", "garbage\n"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    write(device, c.text);
    const LockClaim claim = claimLockFiles(line.path);
    EXPECT_FALSE(claim.held) << c.legend;
    EXPECT_EQ(readFile(device), lockFileText(getpid())) << c.legend;
    releaseLockFiles(claim.taken);
  }
}

TEST_F(LockFiles, ReleaseLeavesAFileThatIsNoLongerOurs) {
  const pid_t other = sleeper("successor");
  const LockClaim claim = claimLockFiles(line.path);
  ASSERT_EQ(claim.taken.size(), 1u);
  write(device, lockFileText(other));  // taken over after a stale-lock sweep
  // The path is still in claim.taken, but removeIfOurs reads the file again and unlinks it just
  // when the PID in it is this process's.
  releaseLockFiles(claim.taken);
  EXPECT_EQ(readFile(device), lockFileText(other));
  fs::remove(device);
  stop(other);
}

TEST_F(LockFiles, OurOwnOtherOpeningHoldsIt) {
  const LockClaim first = claimLockFiles(line.path);
  ASSERT_FALSE(first.held);
  // The file names this process and its path is in a held slot, so it counts as a living holder's
  // and not as a leftover.
  const LockClaim second = claimLockFiles(line.path);
  EXPECT_TRUE(second.held);
  EXPECT_EQ(second.holder.pid, getpid());
  // second.taken is empty, so this must change nothing.
  releaseLockFiles(second.taken);
  EXPECT_TRUE(fs::exists(device)) << "the first opening's lock stays";
  releaseLockFiles(first.taken);
  // A file with our number that no opening of ours made is a leftover of a
  // process that had it before us.
  write(device, lockFileText(getpid()));
  // Same PID in the file as before, but the release above emptied the slot; that alone turns the
  // answer from held to stale.
  const LockClaim leftover = claimLockFiles(line.path);
  EXPECT_FALSE(leftover.held);
  releaseLockFiles(leftover.taken);
  EXPECT_FALSE(fs::exists(device));
}

// Runs in a child because releaseAllLockFiles clears the whole slot table of its process. The
// child claims the locks itself, so the files carry its PID and pass the check in removeIfOurs.
TEST_F(LockFiles, ReleaseAllAtTheEndRemovesWhatIsStillHeld) {
  const pid_t child = fork();
  if (child == 0) {
    const LockClaim claim = claimLockFiles(link);
    releaseAllLockFiles();  // as the end by a signal does
    // The outcome travels as the exit status, as a failed expectation in the child would not reach
    // the parent. _exit also skips destructors and exit handlers copied from the parent.
    // claim.taken still counts 2, since the release works from the slots and leaves the claim
    // alone.
    _exit(claim.taken.size() == 2 && !fs::exists(device) && !fs::exists(given) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ProcessesHolding, OthersWithTheDeviceOpenButNotItsFarEnd) {
  PtyPair line;
  ASSERT_TRUE(line.ok());
  // This process holds both sides: itself and the far end are never named.
  EXPECT_TRUE(processesHolding(line.path).empty());
  // Forked with both descriptors open, it matches the device path and also the master's tty-index,
  // and the second match rules it out.
  const pid_t farEnd = sleeper("farend");                    // both sides, as a simulator
  // Without the master it is a plain sharer. The escape byte 0x1b in its name must come back as
  // the four characters \x1b.
  const pid_t reader = sleeper("rd\x1b[1m", {line.master});  // the device only, as cat
  const std::vector<PortHolder> holders = processesHolding(line.path);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, reader);
  EXPECT_EQ(holders[0].name, "rd\\x1b[1m") << "a process names itself: shown escaped";
  // By a link to it too.
  char tmpl[] = "/tmp/vantrel-holders-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string link = std::string(tmpl) + "/port";
  fs::create_symlink(line.path, link);
  // The link is resolved before the search, because the entries in /proc/PID/fd show the device's
  // real path.
  EXPECT_EQ(processesHolding(link).size(), 1u);
  fs::remove_all(tmpl);
  stop(reader);
  stop(farEnd);
  EXPECT_TRUE(processesHolding(line.path).empty());
  EXPECT_TRUE(processesHolding("/nonexistent/tty").empty());
}

TEST(WatchOpens, NotesAnOpenAfterItBeganByAnyPathToTheDevice) {
  PtyPair line;
  ASSERT_TRUE(line.ok());
  const int watch = watchOpens(line.path);
  ASSERT_GE(watch, 3) << "never a standard stream's number";
  EXPECT_FALSE(openedSince(watch)) << "the opens before the watch are not its";
  // Another opening by a link to the device: the device's open is noted.
  char tmpl[] = "/tmp/vantrel-watch-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string link = std::string(tmpl) + "/port";
  fs::create_symlink(line.path, link);
  // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
  const int other = ::open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ::close(other);
  // The watch sits on the device node itself, so the name used to open it makes no difference, and
  // the event stays queued after the descriptor is closed.
  EXPECT_TRUE(openedSince(watch));
  // The call before has read the event out of the queue, so this read fails with EAGAIN, which
  // means no open.
  EXPECT_FALSE(openedSince(watch)) << "each open is told once";
  endWatch(watch);
  fs::remove_all(tmpl);
  // Without a watch, only a look can tell.
  EXPECT_EQ(watchOpens("/nonexistent/tty"), -1);
  EXPECT_TRUE(openedSince(-1));
  endWatch(-1);
}

}  // namespace
}  // namespace platform
