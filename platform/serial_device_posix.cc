// Serial devices on POSIX: a tty (a UART, a USB adapter or a pseudo-terminal)
// opened non-blocking and put in raw 8N1. Line errors come marked by the
// driver (PARMRK), decoded by platform/line_marks.h.
//
// A lost device (hung up, a USB adapter pulled out) is closed at once, so the
// kernel can give a re-plugged adapter its old name; waits, reads and writes
// open the same path again, at most every REOPEN_MS, setting the line as
// before. A write that finds the device gone tries at once: the adapter may
// have been pulled and put back while the program waited on its keys.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/line_marks.h"
#include "platform/serial_device.h"
#include "platform/serial_lock.h"
#include "platform/serial_pace.h"
#include "platform/serial_ports.h"
#include "platform/serial_reopen.h"

namespace platform {

struct SerialDevice {
  int index = 0;
  int fd = -1;  // -1 while lost
  std::string name;
  termios found{};  // at the first open; given back at close
  bool lost = false;
  int32_t lostAtMs = 0;     // the loss, then each try to open it again
  long configuredBaud = 0;  // the last serialConfigure that held; 0 none
  bool restoreOnSignal = false;
  bool marking = false;  // PARMRK is on: decode the driver's marks
  LineMarkDecoder marks;
  ReadPace pace;
  // A read found the device empty (it returned less than it asked for) and
  // no wait has seen input come since.
  bool drained = false;
  int32_t drainedMs = 0;
  int64_t sentByUs = 0;            // what was written has left the line by then
  std::vector<std::string> locks;  // the lock files taken for it
  std::vector<long> sharers;       // processes without a lock that had it open too at open
  int watch = -1;                  // notes the device's opens by others (watchOpens)
};

namespace {

// Reads are paced (platform/serial_pace.h). A read that found the device
// empty is not followed by another within the same millisecond (less than a
// byte's time at 9600 baud) unless a wait saw input come: the program asks
// for a byte again at once after handing on what it got, and that read would
// find nothing.
constexpr int32_t DRAINED_MS = 1;

// When input may end a wait again: now, or later while it is held back.
int32_t inputDueMs(SerialDevice* d) { return paceInputDueMs(d->pace, monotonicMs()); }

struct Speed {
  long baud;
  speed_t code;
};

constexpr Speed kSpeeds[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool speedCode(long baud, speed_t& code) {
  for (const Speed& s : kSpeeds)
    if (s.baud == baud) {
      code = s.code;
      return true;
    }
  return false;
}

// Every device held: an end of the process by a signal gives each up
// (TIOCNXCL: the tty may outlive us, held by another process), gives back
// the settings of those that asked for it and removes the lock files; so
// does a normal exit, for the devices nobody closed (the BIOS stand-in keeps
// its device to the end). The handler reads the slots, so a slot's fields
// are written before its fd.
struct SignalSlot {
  termios found;
  volatile sig_atomic_t restore = 0;
  volatile sig_atomic_t fd = -1;
};
SignalSlot signalSlots[4];

void restoreAtSignal() {
  for (SignalSlot& slot : signalSlots)
    if (slot.fd >= 0) {
      if (slot.restore) tcsetattr(slot.fd, TCSANOW, &slot.found);
      ioctl(slot.fd, TIOCNXCL);
    }
  releaseAllLockFiles();
}

void releaseAtExit() {
  for (SignalSlot& slot : signalSlots)
    if (slot.fd >= 0) ioctl(slot.fd, TIOCNXCL);
  releaseAllLockFiles();
}

// From the first lock file taken on, every end removes it.
void armCleanup() {
  static const bool atExit = std::atexit(releaseAtExit) == 0;
  (void)atExit;
  setSignalCleanup(restoreAtSignal);
}

void dropSlot(int fd) {
  if (fd < 0) return;
  for (SignalSlot& slot : signalSlots)
    if (slot.fd == fd) slot.fd = -1;
}

void takeSlot(const SerialDevice* d) {
  armCleanup();
  dropSlot(d->fd);
  for (SignalSlot& slot : signalSlots)
    if (slot.fd < 0) {
      slot.found = d->found;
      slot.restore = d->restoreOnSignal ? 1 : 0;
      slot.fd = d->fd;
      break;
    }
}

// Gives the tty up: another program may have it exclusively from now on.
void closeFd(SerialDevice* d) {
  if (d->fd < 0) return;
  dropSlot(d->fd);
  ioctl(d->fd, TIOCNXCL);
  ::close(d->fd);  // also drops the flock
  d->fd = -1;
  endWatch(d->watch);
  d->watch = -1;
  releaseLockFiles(d->locks);
  d->locks.clear();
}

void markLost(SerialDevice* d) {
  if (d->lost) return;
  d->lost = true;
  d->lostAtMs = monotonicMs();
  closeFd(d);
  reportError("%s: device lost", portWords(d->index, d->name).c_str());
}

// A hang-up or a broken descriptor: POLLIN may come with it (the end of the
// file is readable), so it decides only after a read found nothing.
bool hungUp(const SerialDevice* d) {
  pollfd p{d->fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The driver doubles a data 0xFF and marks bad bytes.
bool marksBytes(const termios& t) { return (t.c_iflag & PARMRK) != 0 && (t.c_iflag & ISTRIP) == 0; }

// Modem-line ioctls fail on a pseudo-terminal (ENOTTY, EINVAL); that is no
// error of the port.
void raiseDtrRts(int fd) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)ioctl(fd, TIOCMBIS, &lines);
}

// Why a device could not be had.
enum class OpenFailure { None, System, InUse, NotATty, NoHardware };

struct Opened {
  int fd = -1;
  OpenFailure failure = OpenFailure::None;
  int err = 0;
  termios found{};
  std::vector<std::string> locks;  // taken for it
  PortHolder holder;               // InUse: who has it, where known (pid 0 not)
};

// In use, and by whom where the open files show it.
void inUse(Opened& o, const char* name) {
  o.failure = OpenFailure::InUse;
  const std::vector<PortHolder> holders = processesHolding(name);
  if (!holders.empty()) o.holder = holders.front();
}

// An input/output error on a serial node with no UART behind it (a /dev/ttyS
// the firmware lists but the machine lacks).
bool noHardware(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

// The device opened for our use alone, once the lock files are ours.
Opened openLocked(const char* name) {
  Opened o;
  int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    o.err = errno;
    o.failure = noHardware(o.err) ? OpenFailure::NoHardware : OpenFailure::System;
    if (o.err == EBUSY) inUse(o, name);
    return o;
  }
  if (fd <= 2) {
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    o.err = errno;
    ::close(fd);
    if (high < 0) {
      o.failure = OpenFailure::System;
      return o;
    }
    fd = high;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    o.err = errno;
    o.failure = OpenFailure::System;
    ::close(fd);
    if (o.err == EWOULDBLOCK) inUse(o, name);
    return o;
  }
  if (tcgetattr(fd, &o.found) != 0) {
    o.err = errno;
    o.failure = noHardware(o.err) ? OpenFailure::NoHardware : OpenFailure::NotATty;
    ::close(fd);
    return o;
  }
  (void)ioctl(fd, TIOCEXCL);
  o.fd = fd;
  return o;
}

// Opens name for our use alone: never as descriptor 0-2 (a closed standard
// stream must not turn the port into the keyboard or the screen), locked
// against programs that lock, and exclusive (TIOCEXCL) against those that
// do not. Root gets past TIOCEXCL; the locks stop it among programs that
// lock: the UUCP lock file (ser2net, cu, minicom), taken before the device
// is opened at all, since opening raises its modem lines, and flock (screen,
// tio and the like).
Opened openDevice(const char* name) {
  armCleanup();
  LockClaim claim = claimLockFiles(name);
  if (claim.held) {
    Opened o;
    o.failure = OpenFailure::InUse;
    o.holder = claim.holder;
    return o;
  }
  Opened o = openLocked(name);
  if (o.fd < 0)
    releaseLockFiles(claim.taken);
  else
    o.locks = std::move(claim.taken);
  return o;
}

// "(the dialout group has the right: ...)" for the group that owns the
// device, when that group may read and write it.
std::string permissionHint(const char* name) {
  struct stat st {};
  if (stat(name, &st) != 0) return "";
  const bool groupMay = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  const group* g = getgrgid(st.st_gid);
  if (!groupMay || g == nullptr || st.st_gid == 0)
    return " (only its owner may open it: ask for read and write rights to it)";
  return std::string(" (the ") + g->gr_name + " group has the right: sudo usermod -aG " + g->gr_name +
         " $USER, then log in again)";
}

void reportOpenFailure(int index, const char* name, const Opened& o) {
  const std::string port = portWords(index, name);
  switch (o.failure) {
    case OpenFailure::InUse:
      reportError("cannot open %s: in use by %s", port.c_str(),
                  o.holder.pid > 0 ? holderWords(o.holder).c_str() : "another program");
      break;
    case OpenFailure::NoHardware:
      if (portsChosenWithOption())
        reportError("cannot open %s: no serial port hardware there", name);
      else
        reportError("cannot open %s: no serial port hardware at %s", portLabel(index), name);
      break;
    case OpenFailure::NotATty:
      reportError("cannot open %s: not a serial device (%s)", port.c_str(), std::strerror(o.err));
      break;
    default:
      reportError("cannot open %s: %s%s", port.c_str(), std::strerror(o.err),
                  o.err == EACCES ? permissionHint(name).c_str() : "");
      break;
  }
  reportSerialPorts(name);
}

bool applyLine(SerialDevice* d, long baud) {
  raiseDtrRts(d->fd);
  speed_t code{};
  termios t{};
  if (!speedCode(baud, code) || tcgetattr(d->fd, &t) != 0) return false;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                      IXOFF | IXANY | IMAXBEL);
#ifdef IUCLC
  t.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
  t.c_iflag |= INPCK | PARMRK;
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CRTSCTS
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  // VMIN 1: a read of nothing is EAGAIN, so a read of 0 means hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  if (tcsetattr(d->fd, TCSANOW, &t) != 0) return false;
  // tcsetattr succeeds when any one change applied: read back what holds.
  termios now{};
  if (tcgetattr(d->fd, &now) != 0) return false;
  d->marking = marksBytes(now);
  d->marks = {};
  return cfgetospeed(&now) == code && cfgetispeed(&now) == code && (now.c_cflag & CSIZE) == CS8 &&
         (now.c_cflag & (PARENB | CSTOPB)) == 0 && (now.c_lflag & ICANON) == 0;
}

// Opens a lost device's path again now. Sends nothing and waits for nothing;
// the line gets the settings it had. True when the device is back.
bool openAgain(SerialDevice* d) {
  const Opened o = openDevice(d->name.c_str());
  if (o.fd < 0) return false;
  d->fd = o.fd;
  d->lost = false;
  d->marks = {};
  d->marking = marksBytes(o.found);
  d->locks = o.locks;
  d->watch = watchOpens(d->name);
  if (d->configuredBaud > 0) applyLine(d, d->configuredBaud);
  takeSlot(d);
  reportError("%s: device back", portWords(d->index, d->name).c_str());
  return true;
}

// openAgain once REOPEN_MS have passed since the loss or the last try.
bool reopen(SerialDevice* d) { return reopenDue(d->lostAtMs) && openAgain(d); }

}  // namespace

const char* defaultSerialDeviceName(int index) { return index == 0 ? "/dev/ttyS0" : "/dev/ttyS1"; }

SerialDevice* serialOpen(int index) {
  index = index == 0 ? 0 : 1;
  const char* name = serialDeviceName(index);
  const Opened o = openDevice(name);
  if (o.fd < 0) {
    reportOpenFailure(index, name, o);
    return nullptr;
  }
  SerialDevice* d = new SerialDevice;
  d->index = index;
  d->fd = o.fd;
  paceStart(d->pace, monotonicMs());
  d->name = name;
  d->found = o.found;
  d->marking = marksBytes(o.found);
  d->locks = o.locks;
  takeSlot(d);
  // Watched before the look, so an open between the two is not missed.
  d->watch = watchOpens(name);
  // A program that takes no lock may read it beside us: the replies would
  // be split between the two, so say who it is.
  for (const PortHolder& h : processesHolding(name)) {
    d->sharers.push_back(h.pid);
    reportError("%s is open in %s too: replies may go to it instead", portWords(index, name).c_str(),
                holderWords(h).c_str());
  }
  return d;
}

bool serialLineSet(SerialDevice* d, long baud) { return applyLine(d, baud); }

long serialLineBaud(const SerialDevice* d) {
  if (d->configuredBaud > 0) return d->configuredBaud;
  const speed_t found = cfgetospeed(&d->found);
  for (const Speed& s : kSpeeds)
    if (s.code == found) return s.baud;
  return 9600;
}

void serialLineKept(SerialDevice* d, long baud) { d->configuredBaud = baud; }

int serialRead(SerialDevice* d, SerialByte* out, int max) {
  if (d == nullptr || max <= 0 || (d->lost && !reopen(d))) return 0;
  // One read of what is waiting; marks only ever shrink it.
  uint8_t raw[4096];
  size_t want = max < static_cast<int>(sizeof raw) ? static_cast<size_t>(max) : sizeof raw;
  const int32_t now = monotonicMs();
  if (d->drained && now - d->drainedMs < DRAINED_MS) return 0;
  const int credit = paceCredit(d->pace, now);
  if (credit < PACE_BYTES) return 0;
  if (want > static_cast<size_t>(credit)) want = static_cast<size_t>(credit);
  ssize_t n;
  do {
    n = ::read(d->fd, raw, want);
  } while (n < 0 && errno == EINTR);
  d->drained = n < static_cast<ssize_t>(want);
  d->drainedMs = now;
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) markLost(d);
    return 0;
  }
  if (n == 0) {
    if (hungUp(d)) markLost(d);
    return 0;
  }
  paceRead(d->pace, static_cast<int>(n), now);
  if (!d->marking) {
    for (ssize_t i = 0; i < n; ++i) out[i] = {raw[i], false};
    return static_cast<int>(n);
  }
  return decodeLineMarks(d->marks, raw, static_cast<int>(n), out);
}

int serialWrite(SerialDevice* d, const uint8_t* bytes, int count) {
  if (d == nullptr || count <= 0) return 0;
  // The first bytes after a re-plug must not be lost to the next wait.
  if (d->lost && !reopen(d)) return count;
  for (bool tried = false;;) {
    const ssize_t n = ::write(d->fd, bytes, static_cast<size_t>(count));
    if (n > 0) {
      paceWrote(d->pace);
      d->sentByUs = sentByAfterWrite(d->sentByUs, serialLineBaud(d), static_cast<size_t>(n));
    }
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    markLost(d);
    // Lost while nobody looked (the program waited on its keys), the device
    // may be back under its name already: these bytes open the next exchange
    // and go to it. Still gone, they are dropped as on any lost line.
    if (tried || !openAgain(d)) return count;
    tried = true;
  }
}

namespace {

// Sleeps in poll until one of events holds on the device or untilMs comes. A
// lost device is never polled: the wait sleeps, trying its path again on the
// way.
void waitFor(SerialDevice* d, int32_t untilMs, short events) {
  for (;;) {
    const int32_t left = untilMs - monotonicMs();
    if (left <= 0) return;
    if (d == nullptr) {
      sleepUntilMs(untilMs);
      return;
    }
    if (d->lost) {
      // Never waited on: sleep, trying the path again on the way; back, or
      // woken early, the caller looks at the line again.
      if (!sleepUntilReopenDue(d->lostAtMs, untilMs) || reopen(d)) return;
      continue;
    }
    // Held back, input does not end the wait before it is due (a flood would
    // make it return at once, again and again); room to write still does.
    short want = events;
    int32_t endMs = untilMs;
    const int32_t dueMs = (events & POLLIN) != 0 ? inputDueMs(d) : monotonicMs();
    if (dueMs - monotonicMs() > 0) {
      endMs = paceWaitEndMs(dueMs, untilMs, monotonicMs());
      want = static_cast<short>(events & ~POLLIN);
      if (want == 0) {
        sleepUntilMs(endMs);
        d->drained = false;
        return;  // the caller reads what came meanwhile, or waits again
      }
    }
    pollfd p{d->fd, want, 0};
    const int32_t timeoutMs = endMs - monotonicMs();  // never -1, which waits for ever
    const int ready = poll(&p, 1, timeoutMs > 0 ? timeoutMs : 0);
    if (ready < 0) {
      if (errno == EINTR) return;  // let the caller look at the time again
      markLost(d);
      continue;
    }
    if (ready == 0) {
      // Held back, the caller reads what came meanwhile; else the clock's
      // millisecond may not have turned yet.
      if (want != events) {
        d->drained = false;
        return;
      }
      continue;
    }
    if ((p.revents & POLLIN) != 0) d->drained = false;
    // A hang-up with nothing to read: lost now. With POLLIN beside it the
    // caller's read takes what came before it, then finds the end; so does
    // the read that comes when due, while input was not asked about.
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (p.revents & POLLIN) == 0) {
      if (want != events) {
        sleepUntilMs(endMs);
        d->drained = false;
        return;
      }
      markLost(d);
      continue;
    }
    return;
  }
}

}  // namespace

void serialWait(SerialDevice* d, int32_t untilMs, bool wantWrite) {
  waitFor(d, untilMs, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)));
}

void serialWaitRoom(SerialDevice* d, int32_t untilMs) { waitFor(d, untilMs, POLLOUT); }

bool serialLost(const SerialDevice* d) { return d != nullptr && d->lost; }

int32_t serialSentByMs(const SerialDevice* d) { return d != nullptr ? sentByMs(d->sentByUs) : monotonicMs(); }

// TIOCOUTQ tells what the driver still holds (a pseudo-terminal always says
// 0); the bytes' own time covers the UART's FIFO and a USB adapter's buffer,
// which no call tells of. One byte time more for the rounding.
bool serialDrain(SerialDevice* d, int32_t untilMs) {
  if (d == nullptr) return true;
  for (;;) {
    if (d->lost) return false;
    int held = 0;
    if (ioctl(d->fd, TIOCOUTQ, &held) != 0) held = 0;
    const int32_t now = monotonicMs();
    const int32_t dueMs = serialSentByMs(d) + serialLineMs(d, 1);
    if (held <= 0 && now - dueMs >= 0) return true;
    if (now - untilMs >= 0) return false;
    int32_t next = now - dueMs < 0 ? dueMs : now + serialLineMs(d, static_cast<size_t>(held));
    if (next - untilMs > 0) next = untilMs;
    sleepUntilMs(next);
  }
}

void serialPurgeInput(SerialDevice* d) {
  if (d == nullptr || d->lost) return;
  tcflush(d->fd, TCIFLUSH);
  d->marks = {};
}

void serialPurgeOutput(SerialDevice* d) {
  if (d == nullptr || d->lost) return;
  tcflush(d->fd, TCOFLUSH);
}

void serialRestoreSettings(SerialDevice* d) {
  if (d == nullptr || d->lost) return;
  tcsetattr(d->fd, TCSANOW, &d->found);
  d->configuredBaud = 0;
  d->marking = marksBytes(d->found);
  d->marks = {};
}

void serialRestoreOnSignal(SerialDevice* d, bool on) {
  if (d == nullptr) return;
  d->restoreOnSignal = on;
  if (d->fd >= 0) takeSlot(d);
}

void serialClose(SerialDevice* d, bool restoreSettings) {
  if (d == nullptr) return;
  if (restoreSettings) serialRestoreSettings(d);
  // A program that opened it meanwhile (root gets past TIOCEXCL) explains
  // a line that fell silent.
  if (!d->lost && openedSince(d->watch))
    for (const PortHolder& h : processesHolding(d->name))
      if (std::find(d->sharers.begin(), d->sharers.end(), h.pid) == d->sharers.end())
        reportError("%s was opened by %s during the run: it may have taken replies",
                    portWords(d->index, d->name).c_str(), holderWords(h).c_str());
  closeFd(d);
  delete d;
}

}  // namespace platform
