/*
 * Gives the real-time loop its operating system: a raw pseudo-terminal as the serial line, a
 * symbolic link naming its slave, the child command and the signals. Signal handlers post two-byte
 * notes into a non-blocking pipe, so that one ppoll in PtyIo::wait sleeps on signals, the PC's
 * bytes and the next deadline together. catchSignals has to come before startCommand, or a child
 * that ends early leaves no note and the loop misses its end. PtyIo works on the caller's Pty:
 * hangUp empties it and plugIn fills it again with a new pair.
 */
#include "simtool/realtime_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace sim::rt {

namespace {

// Written by the signal handler: the signal number and whether another
// process sent it (1) or the kernel, e.g. the terminal (0).
int signalPipe[2] = {-1, -1};

// A note of two bytes is written to the pipe in one piece, so notes from different signals cannot
// mix. errno is put back because the handler may interrupt code that is about to read it.
void onSignal(int signo, siginfo_t* info, void*) {
  const int saved = errno;
  // Codes of 0 and below mean kill() or sigqueue(); the kernel's own, such as Ctrl-C on the
  // terminal, are positive.
  const unsigned char note[2] = {static_cast<unsigned char>(signo),
                                 static_cast<unsigned char>(info != nullptr && info->si_code <= 0)};
  [[maybe_unused]] const ssize_t n = write(signalPipe[1], note, sizeof note);
  errno = saved;
}

long long monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// Reads errno, so call it before anything else can change it.
std::string reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

// On failure the descriptors opened so far stay in pty; the caller hands them to closePty, as
// plugIn does.
std::string openPty(Pty& pty, speed_t speed) {
  pty.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty.master < 0) return reason("posix_openpt");
  if (grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) return reason("grantpt/unlockpt");
  const char* name = ptsname(pty.master);
  if (name == nullptr) return reason("ptsname");
  pty.slavePath = name;
  pty.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.slave < 0) return reason(name);
  termios attrs{};
  if (tcgetattr(pty.slave, &attrs) != 0) return reason("tcgetattr");
  cfmakeraw(&attrs);
  // CLOCAL ignores modem control lines and CREAD lets input through.
  attrs.c_cflag |= CLOCAL | CREAD;
  attrs.c_cc[VMIN] = 1;
  attrs.c_cc[VTIME] = 0;
  cfsetispeed(&attrs, speed);
  cfsetospeed(&attrs, speed);
  if (tcsetattr(pty.slave, TCSANOW, &attrs) != 0) return reason("tcsetattr");
  // A command that inherited the master would keep the line up after hangUp closed ours.
  fcntl(pty.master, F_SETFD, FD_CLOEXEC);
  // With a full line a write must return at once; blocking would stop the simulated clock's loop.
  fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
  return "";
}

void closePty(Pty& pty) {
  if (pty.master >= 0) close(pty.master);
  if (pty.slave >= 0) close(pty.slave);
  // The -1 marks the line as down for wait and toPc, and makes a second call do nothing.
  pty.master = pty.slave = -1;
}

std::string publishLink(const std::string& path, const std::string& target) {
  struct stat st {};
  // lstat looks at the link itself, so a link whose target is gone is found and replaced too.
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) return path + " exists and is not a symbolic link; not replacing it";
    if (unlink(path.c_str()) != 0) return reason(path.c_str());
  }
  if (symlink(target.c_str(), path.c_str()) != 0) return reason(path.c_str());
  return "";
}

void removeLink(const std::string& path, const std::string& target) {
  char buffer[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
  if (n < 0) return;
  buffer[n] = '\0';
  // A link that meanwhile names another pty belongs to someone else and stays.
  if (target == buffer) unlink(path.c_str());
}

std::string catchSignals() {
  // Non-blocking at both ends: the handler cannot hang on a full pipe, and takeSignals can read
  // until it is empty.
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return reason("pipe");
  struct sigaction action {};
  action.sa_sigaction = onSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signo : {SIGTERM, SIGHUP, SIGINT, SIGCHLD, SIGUSR1}) sigaction(signo, &action, nullptr);
  // A PC that stopped reading must not kill the simulator.
  signal(SIGPIPE, SIG_IGN);
  return "";
}

// command must hold at least one word. The argv pointers borrow its strings, which live on in the
// child until exec.
pid_t startCommand(const std::vector<std::string>& command, std::string& error) {
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    error = reason("fork");
    return -1;
  }
  if (pid == 0) {
    // An ignored SIGPIPE would survive exec, and a handler run before exec would write into the
    // pipe shared with the parent.
    for (int signo : {SIGTERM, SIGHUP, SIGINT, SIGCHLD, SIGPIPE, SIGUSR1}) signal(signo, SIG_DFL);
    execvp(argv[0], argv.data());
    const std::string line = "vantrel-sim: cannot run " + command[0] + ": " + std::strerror(errno) + "\n";
    [[maybe_unused]] const ssize_t n = write(2, line.data(), line.size());
    // _exit skips the parent's exit handlers and buffered output, which fork copied.
    _exit(127);
  }
  return pid;
}

PtyIo::PtyIo(Pty& pty, pid_t child, std::string linkPath)
    : pty_(pty), child_(child), linkPath_(std::move(linkPath)), start_(monotonicNs()) {}

Nanos PtyIo::now() { return monotonicNs() - start_; }

void PtyIo::wait(Nanos until, std::vector<uint8_t>& fromPc) {
  pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {pty_.master, POLLIN, 0}};
  // With the line down, just the signal pipe is polled.
  const nfds_t count = pty_.master >= 0 && !masterBroken_ ? 2 : 1;
  timespec timeout{};
  timespec* timeoutPtr = nullptr;
  if (until != kNever) {
    // A deadline already past gives 0, a poll without sleep. 1.5 s left splits into 1 s and
    // 500,000,000 ns.
    const Nanos left = std::max<Nanos>(0, until - now());
    timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
    timeoutPtr = &timeout;
  }
  const int ready = ppoll(fds, count, timeoutPtr, nullptr);
  // EINTR is no failure: the handler's note is in the pipe and ends the next wait at once.
  if (ready < 0 && errno != EINTR) {
    // The loop cannot wait any more: it ends, and the tool says why.
    failure_ = reason("ppoll");
    finished_ = true;
    exitStatus_ = 1;
    return;
  }
  if (fds[0].revents != 0) takeSignals();
  if (count < 2 || fds[1].revents == 0) return;
  uint8_t buffer[4096];
  const ssize_t n = read(pty_.master, buffer, sizeof buffer);
  if (n > 0) {
    fromPc.insert(fromPc.end(), buffer, buffer + n);
  } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
    // Cannot happen while the slave is held open; do not spin on it if it does.
    std::fprintf(stderr, "vantrel-sim: reading the line: %s\n", std::strerror(errno));
    masterBroken_ = true;
  }
}

// May take fewer bytes than offered; a full line or an error counts as 0, and nothing is kept for
// a retry.
size_t PtyIo::toPc(const uint8_t* bytes, size_t count) {
  if (pty_.master < 0 || masterBroken_) return 0;
  const ssize_t n = write(pty_.master, bytes, count);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void PtyIo::hangUp() {
  // Both our descriptors go: with the master closed the program's slave
  // reads end-of-file / EIO and polls as hung up, like a pulled USB adapter,
  // whose device node goes away too.
  if (!linkPath_.empty()) removeLink(linkPath_, pty_.slavePath);
  closePty(pty_);
}

bool PtyIo::plugIn() {
  if (std::string error = openPty(pty_, B38400); !error.empty()) {
    std::fprintf(stderr, "vantrel-sim: cannot bring the line back: %s\n", error.c_str());
    closePty(pty_);
    return false;
  }
  if (!linkPath_.empty()) {
    if (std::string error = publishLink(linkPath_, pty_.slavePath); !error.empty()) {
      std::fprintf(stderr, "vantrel-sim: cannot bring the line back: %s\n", error.c_str());
      closePty(pty_);
      return false;
    }
  }
  masterBroken_ = false;
  return true;
}

// Terminal settings belong to the tty, not to a descriptor, so our slave shows what the program
// set through its own.
std::string PtyIo::lineSettingsProblem() { return pty_.slave < 0 ? "" : settingsProblem(pty_.slave); }

std::string settingsProblem(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return "";
  std::vector<std::string> wrong;
  const speed_t out = cfgetospeed(&t);
  const speed_t in = cfgetispeed(&t);
  // An input speed of B0 means the same speed as output.
  if (out != B9600 || (in != B9600 && in != B0)) {
    static const std::pair<speed_t, const char*> names[] = {
        {B0, "0"},         {B50, "50"},       {B75, "75"},         {B110, "110"},      {B134, "134"},
        {B150, "150"},     {B200, "200"},     {B300, "300"},       {B600, "600"},      {B1200, "1200"},
        {B1800, "1800"},   {B2400, "2400"},   {B4800, "4800"},     {B9600, "9600"},    {B19200, "19200"},
        {B38400, "38400"}, {B57600, "57600"}, {B115200, "115200"}, {B230400, "230400"}};
    const char* name = "an unknown speed";
    for (const auto& [code, text] : names)
      if (code == (out != B9600 ? out : in)) name = text;
    wrong.push_back(std::string(name) + " baud");
  }
  // CSIZE is a field of several bits, so its values are compared whole.
  const tcflag_t size = t.c_cflag & CSIZE;
  const char bits = size == CS5 ? '5' : size == CS6 ? '6' : size == CS7 ? '7' : '8';
  const char parity = (t.c_cflag & PARENB) == 0 ? 'N' : (t.c_cflag & PARODD) != 0 ? 'O' : 'E';
  const char stops = (t.c_cflag & CSTOPB) != 0 ? '2' : '1';
  if (bits != '8' || parity != 'N' || stops != '1') wrong.push_back(std::string{bits, parity, stops});
  std::string cooked;
  auto flag = [&](bool set, const char* name) {
    if (!set) return;
    if (!cooked.empty()) cooked += ' ';
    cooked += name;
  };
  flag(t.c_lflag & ICANON, "ICANON");
  flag(t.c_lflag & ECHO, "ECHO");
  flag(t.c_lflag & ISIG, "ISIG");
  flag(t.c_lflag & IEXTEN, "IEXTEN");
  flag(t.c_oflag & OPOST, "OPOST");
  flag(t.c_iflag & ICRNL, "ICRNL");
  flag(t.c_iflag & INLCR, "INLCR");
  flag(t.c_iflag & IGNCR, "IGNCR");
  flag(t.c_iflag & ISTRIP, "ISTRIP");
  if (!cooked.empty()) wrong.push_back("not raw (" + cooked + ")");
  if ((t.c_cflag & CRTSCTS) != 0) wrong.push_back("RTS/CTS");
  if ((t.c_iflag & (IXON | IXOFF)) != 0) wrong.push_back("XON/XOFF");
  std::string all;
  for (const std::string& w : wrong) {
    if (!all.empty()) all += ", ";
    all += w;
  }
  return all;
}

void PtyIo::takeSignals() {
  unsigned char note[2];
  while (read(signalPipe[0], note, sizeof note) == sizeof note) {
    const int signo = note[0];
    const bool fromProcess = note[1] != 0;
    if (signo == SIGUSR1) {
      ++usr1_;  // the simulator's own: a trigger, never passed on
    } else if (signo == SIGCHLD) {
      int status = 0;
      // SIGCHLD also comes when a child merely stops; waitpid then returns 0 and the loop goes on.
      if (child_ > 0 && waitpid(child_, &status, WNOHANG) == child_) {
        // A child ended by SIGTERM (15) gives 143, as in a shell.
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Forgetting the pid keeps later signals from hitting a process that reuses it.
        child_ = -1;
        finished_ = true;
      }
    } else if (child_ > 0) {
      // Ctrl-C already reached the child through the terminal's process group; passing it on would
      // deliver it twice.
      if (fromProcess) kill(child_, signo);
    } else {
      finished_ = true;
    }
  }
}

}  // namespace sim::rt
