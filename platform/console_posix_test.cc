// The POSIX console on a pseudo-terminal, in a child process so that its key
// mode and signal handlers stay there: keys typed ahead while the program
// does not read, then read by a program busy with each of them.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/console_keys.h"
#include "platform/key_decoder.h"
#include "platform/pty_test_support.h"

namespace platform {
namespace {

using testpty::PtyPair;

int waitingBytes(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

void sleepMs(int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

// The child: the console on the pty's slave; says it is ready (-2), waits
// for the go, then reads count keys and sends each. After every read of the
// console (the terminal's queue got shorter) it is busy for longer than the
// ESC wait, so the rest of a sequence cut by that read is read late.
[[noreturn]] void typeaheadChild(int slave, int go, int out, int count) {
  if (dup2(slave, 0) < 0) _exit(3);
  consoleInit();
  const int ready = -2;
  if (write(out, &ready, sizeof ready) != sizeof ready) _exit(3);
  char byte = 0;
  if (read(go, &byte, 1) != 1) _exit(3);
  int waiting = waitingBytes(0);
  for (int i = 0; i < count; ++i) {
    const int key = consoleReadKey();
    if (write(out, &key, sizeof key) != sizeof key) _exit(3);
    if (key == CONSOLE_CLOSED) _exit(4);
    const int now = waitingBytes(0);
    if (now < waiting) sleepMs(2 * ESC_ALONE_MS);
    waiting = now;
  }
  _exit(0);
}

// The next key from the child, or CONSOLE_CLOSED when none comes in time.
int nextKey(int from) {
  pollfd p{from, POLLIN, 0};
  int key = CONSOLE_CLOSED;
  if (poll(&p, 1, 20'000) != 1 || read(from, &key, sizeof key) != sizeof key) return CONSOLE_CLOSED;
  return key;
}

TEST(ConsolePosix, KeysTypedAheadOfAStalledConsoleStayKeys) {
  // Cursor and function keys of several lengths, so the console's reads end
  // at every offset of some sequence.
  const char* kinds[] = {"\x1b[A", "\x1b[6~", "\x1b[15~", "\x1bOH", "\x1b[1;5D", "\x1bOP"};
  std::string typed;
  for (int i = 0; i < 240; ++i) typed += kinds[i % 6];
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  int go[2];
  int keys[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(keys), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    close(keys[0]);
    typeaheadChild(pty.slave, go[0], keys[1], 240);
  }
  close(go[0]);
  close(keys[1]);
  EXPECT_EQ(nextKey(keys[0]), -2) << "the child's console is in key mode";
  pty.write(std::vector<uint8_t>(typed.begin(), typed.end()));
  // All of it waits at the terminal before the console reads any of it.
  for (int tries = 0; tries < 2000 && waitingBytes(pty.slave) < static_cast<int>(typed.size()); ++tries)
    sleepMs(1);
  EXPECT_EQ(waitingBytes(pty.slave), static_cast<int>(typed.size()));
  ASSERT_EQ(write(go[1], "g", 1), 1);
  std::vector<int> got;
  for (int i = 0; i < 240; ++i) {
    const int key = nextKey(keys[0]);
    if (key == CONSOLE_CLOSED) break;
    got.push_back(key);
  }
  EXPECT_EQ(got, std::vector<int>(240, CONSOLE_EXTENDED_KEY));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(go[1]);
  close(keys[0]);
}

}  // namespace
}  // namespace platform
