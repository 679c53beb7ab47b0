// The console on a POSIX terminal. Key mode changes only what single-key menus
// need (no echo, no line editing, no suspend key); output processing stays, so
// "\n" is a new line. Whatever ends the process gives the terminal back.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/key_decoder.h"

namespace platform {

namespace {

// Written before any handler is installed, read by the handlers.
bool keyMode = false;
termios found{};
volatile sig_atomic_t hungUp = 0;
void (*volatile signalCleanup)() = nullptr;
bool handlersInstalled = false;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous[NSIG];

KeyDecoder decoder;
// Bytes of the last read not yet fed to the decoder (fed one at a time so
// its key queue never overflows), and when they came.
uint8_t unread[64];
int unreadCount = 0;
int unreadAt = 0;
int32_t unreadMs = 0;

void restoreAtExit() { consoleRestore(); }

// Terminal back, then the signal's earlier action (the default, or a
// sanitizer's report) for the re-raised signal once this handler returns.
void endBySignal(int sig) {
  if (void (*cleanup)() = signalCleanup) cleanup();
  consoleRestore();
  sigaction(sig, &previous[sig], nullptr);
  raise(sig);
}

// A hang-up ends the program through the normal exit path at the next key
// read (which also fails on a hung-up terminal), so the port is closed too.
void noteHangUp(int) { hungUp = 1; }

void install(int sig, void (*handler)(int), bool onlyOverDefault) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  const bool atDefault = (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL;
  const bool ignored = (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN;
  if (ignored || (onlyOverDefault && !atDefault)) return;  // nohup and friends: leave it so
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read sees EINTR and looks at hungUp
  sigaction(sig, &action, &previous[sig]);
}

[[noreturn]] void consoleClosed() {
  reportError("console closed");
  std::exit(1);
}

// All of the text to fd; a descriptor left non-blocking by someone else is
// waited for, not given up on.
void writeAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
      continue;
    }
    if (n <= 0) return;  // the screen is gone; nothing to tell anyone
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void installHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  install(SIGTERM, endBySignal, false);
  install(SIGHUP, noteHangUp, false);
  install(SIGINT, endBySignal, true);
  install(SIGQUIT, endBySignal, true);
  for (int sig : kCrashSignals) install(sig, endBySignal, false);
}

}  // namespace

void errorWrite(const char* text, size_t length) { writeAll(2, text, length); }

bool errorIsTerminal() { return isatty(2) == 1; }

void consoleInit() {
  // Also without a terminal: a signal must still give the serial line back.
  installHandlers();
  if (keyMode || !isatty(0) || tcgetattr(0, &found) != 0) return;
  termios keys = found;
  keys.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);
  // Enter arrives as 13, as on the PC keyboard.
  keys.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  // A stopped program would leave the terminal in key mode behind the shell.
  keys.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
  keys.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  if (tcsetattr(0, TCSANOW, &keys) != 0) return;
  keyMode = true;
  std::atexit(restoreAtExit);
}

void consoleRestore() {
  // Only async-signal-safe calls: this runs in signal handlers too.
  if (keyMode) tcsetattr(0, TCSANOW, &found);
}

int consoleReadKey() {
  for (;;) {
    const int key = keyDecoderNext(decoder);
    if (key >= 0) return key;
    if (hungUp) consoleClosed();
    if (unreadAt < unreadCount) {
      const uint8_t byte = unread[unreadAt++];
      // Without a terminal the bytes are the keys as they come (piped keys).
      if (!keyMode) return byte;
      keyDecoderFeed(decoder, byte, unreadMs);
      continue;
    }
    int timeout = -1;
    int32_t untilMs = 0;
    if (keyMode && keyDecoderPending(decoder, untilMs)) {
      const int32_t left = untilMs - monotonicMs();
      timeout = left > 0 ? left : 0;
    }
    pollfd p{0, POLLIN, 0};
    const int ready = poll(&p, 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      consoleClosed();
    }
    if (ready == 0) {
      keyDecoderTick(decoder, monotonicMs());
      continue;
    }
    const ssize_t n = read(0, unread, sizeof unread);
    if (n > 0) {
      unreadCount = static_cast<int>(n);
      unreadAt = 0;
      unreadMs = monotonicMs();
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    consoleClosed();  // end of input, or EIO from a hung-up terminal
  }
}

void consoleWrite(const char* text, size_t length) {
  noteConsoleOutput(text, length);
  writeAll(1, text, length);
}

void setSignalCleanup(void (*cleanup)()) { signalCleanup = cleanup; }

void ignoreBreakKeys() {
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
}

bool consoleInputOpen() { return fcntl(0, F_GETFD) != -1 || errno != EBADF; }

}  // namespace platform
