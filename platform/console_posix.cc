// The console on a POSIX terminal. Key mode changes only what single-key menus
// need (no echo, no line editing, no suspend or flow-control key); output
// processing stays, so "\n" is a new line. Whatever ends the process gives
// the terminal back.
//
// Signals: a crash gives the terminal and the serial line back and ends the
// process by the same signal. Every other signal whose default would end the
// process only notes that the end was asked for: the program's waits and key
// reads see it, the flow backs out as the user would, and the process then
// ends by that signal (endByPendingSignal). A hang-up counts as the console
// closed. A stop gives the terminal back first; key mode comes back when the
// process is continued in the foreground.
//
// The key reader is console_keys_posix.cc, linked only by the programs with
// menus; it shares key mode and the wait for input through
// console_posix_shared.h.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/console_posix_shared.h"

namespace platform {

namespace {

// Written before any handler is installed, read by the handlers.
bool keyMode = false;
termios found{};
termios keys{};
void (*volatile signalCleanup)() = nullptr;
bool handlersInstalled = false;
// A command-line tool: SIGHUP and the break keys are ends asked for.
bool hangUpAndBreakEnd = false;

// The first end asked for: CONSOLE_CLOSED or a signal number; whether the
// console closed, and whether that still has to be said (once).
volatile sig_atomic_t endCause = 0;
volatile sig_atomic_t consoleGone = 0;
volatile sig_atomic_t closedUnsaid = 0;
// Standard output went nowhere: nothing more is written to it.
bool outputGone = false;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ};
// Signals whose default ends the process and that ask for a clean end here.
constexpr int kEndSignals[] = {
    SIGTERM,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
struct sigaction previous[NSIG];
// The signals handled here: a key read must not miss one that comes between
// looking at endCause and waiting for input.
sigset_t handledSignals;

void restoreAtExit() { consoleRestore(); }

void noteEnd(int cause) {
  if (endCause == 0) endCause = cause;
}

void noteClosed() {
  noteEnd(CONSOLE_CLOSED);
  if (consoleGone != 0) return;
  consoleGone = 1;
  closedUnsaid = 1;
}

// Terminal back, then the signal's earlier action (the default, or a
// sanitizer's report) for the re-raised signal once this handler returns.
void endByCrash(int sig) {
  if (void (*cleanup)() = signalCleanup) cleanup();
  consoleRestore();
  sigaction(sig, &previous[sig], nullptr);
  raise(sig);
}

void askForEnd(int sig) { noteEnd(sig); }

// The terminal went away: the console closed, as at the end of input.
void noteHangUp(int) { noteClosed(); }

// A write to a reader that has gone comes back as EPIPE instead.
void ignoreBrokenPipe(int) {}

bool inForeground() { return tcgetpgrp(0) == getpgrp(); }

// Continued: key mode again, unless the shell left us in the background
// (setting the terminal from there would stop us again).
void onContinue(int) {
  const int saved = errno;
  if (keyMode && inForeground()) tcsetattr(0, TCSANOW, &keys);
  errno = saved;
}

// Stopped from outside (kill -TSTP): the terminal back first, then the stop
// itself by the default action; key mode again once continued.
void onStop(int sig) {
  const int saved = errno;
  consoleRestore();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction mine {};
  sigaction(sig, &stop, &mine);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);  // stops here until SIGCONT
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(sig, &mine, nullptr);
  onContinue(0);
  errno = saved;
}

void install(int sig, void (*handler)(int), bool onlyOverDefault) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  const bool atDefault = (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL;
  const bool ignored = (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN;
  if (ignored || (onlyOverDefault && !atDefault)) return;  // nohup and friends: leave it so
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting call returns and looks again
  sigaction(sig, &action, &previous[sig]);
  sigaddset(&handledSignals, sig);
}

void closed() {
  noteClosed();
  (void)pendingEnd();  // says it now
}

// All of the text to fd; a descriptor left non-blocking by someone else is
// waited for, not given up on. False when the output is gone.
bool writeAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
      continue;
    }
    if (n <= 0) return false;
    text += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void installHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  sigemptyset(&handledSignals);
  for (int sig : kEndSignals) install(sig, askForEnd, false);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, askForEnd, true);
  install(SIGHUP, hangUpAndBreakEnd ? askForEnd : noteHangUp, false);
  install(SIGPIPE, ignoreBrokenPipe, false);
  install(SIGINT, askForEnd, true);
  install(SIGQUIT, askForEnd, true);
  install(SIGTSTP, onStop, false);
  install(SIGCONT, onContinue, false);
  for (int sig : kCrashSignals) install(sig, endByCrash, false);
}

}  // namespace

namespace posix_console {

bool inKeyMode() { return keyMode; }

bool endAsked() { return endCause != 0; }

void noteClosedNow() { closed(); }

// Waits for input on standard input for up to timeoutMs (-1: no limit). An
// end signal that comes just before the wait still cuts it short: the
// signals are blocked while endCause is looked at and let in only by the
// wait itself. -1 when the end was asked for.
int waitForKeys(int timeoutMs) {
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handledSignals, &before);
  if (endCause != 0) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return -1;
  }
  pollfd p{0, POLLIN, 0};
  timespec limit{timeoutMs / 1000, (timeoutMs % 1000) * 1'000'000L};
  const int ready = ppoll(&p, 1, timeoutMs < 0 ? nullptr : &limit, &before);
  const int err = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = err;
  return ready;
}

}  // namespace posix_console

void errorWrite(const char* text, size_t length) { (void)writeAll(2, text, length); }

bool errorIsTerminal() { return isatty(2) == 1; }

void consoleInit() {
  // Also without a terminal: a signal must still give the serial line back.
  installHandlers();
  if (keyMode || !isatty(0) || tcgetattr(0, &found) != 0) return;
  keys = found;
  keys.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);
  // Enter arrives as 13, as on the PC keyboard; Ctrl-S and Ctrl-Q are keys.
  keys.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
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

void consoleWrite(const char* text, size_t length) {
  if (outputGone) return;
  noteConsoleOutput(text, length);
  if (writeAll(1, text, length)) return;
  outputGone = true;  // a closed pipe, a terminal that went away
  closed();
}

int pendingEnd() {
  if (closedUnsaid != 0) {
    closedUnsaid = 0;
    reportError("console closed");
  }
  return endCause;
}

void endByPendingSignal() {
  const int sig = endCause;
  if (sig <= 0) return;
  // The end by the signal runs no at-exit list: what is still held (a port's
  // lock files) goes now.
  if (void (*cleanup)() = signalCleanup) cleanup();
  consoleRestore();
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
}

void setSignalCleanup(void (*cleanup)()) { signalCleanup = cleanup; }

void endOnHangUpAndBreakKeys() { hangUpAndBreakEnd = true; }

void ignoreBreakKeys() {
  if (hangUpAndBreakEnd) return;
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
}

bool consoleInputOpen() { return fcntl(0, F_GETFD) != -1 || errno != EBADF; }

}  // namespace platform
