// Serial devices on POSIX: a tty (a UART, a USB adapter or a pseudo-terminal)
// opened non-blocking and put in raw 8N1. Line errors come marked by the
// driver (PARMRK): 0xFF 0x00 b is a byte b with a parity or framing error,
// 0xFF 0xFF a data byte 0xFF.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial_device.h"

namespace platform {

struct SerialDevice {
  int index = 0;
  int fd = -1;
  std::string name;
  termios found{};
  bool lost = false;
  bool marking = false;  // PARMRK is on: decode the driver's marks
  int markState = 0;     // 1 after 0xFF, 2 after 0xFF 0x00
};

namespace {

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

void markLost(SerialDevice* d) {
  if (d->lost) return;
  d->lost = true;
  reportError("COM%d (%s): device lost", d->index + 1, d->name.c_str());
}

// Hung up or broken with nothing left to read: bytes that came before a
// hang-up are still handed out.
bool onlyHangUp(short revents) {
  return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (revents & POLLIN) == 0;
}

bool hungUp(const SerialDevice* d) {
  pollfd p{d->fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && onlyHangUp(p.revents);
}

// Devices to give back their settings when a signal ends the process. The
// handler reads them, so a slot's settings are written before its descriptor.
struct SignalSlot {
  termios found;
  volatile sig_atomic_t fd = -1;
};
SignalSlot signalSlots[4];

void restoreAtSignal() {
  for (SignalSlot& slot : signalSlots)
    if (slot.fd >= 0) tcsetattr(slot.fd, TCSANOW, &slot.found);
}

// The driver doubles a data 0xFF and marks bad bytes.
bool marksBytes(const termios& t) { return (t.c_iflag & PARMRK) != 0 && (t.c_iflag & ISTRIP) == 0; }

// Modem-line ioctls fail on a pseudo-terminal (ENOTTY, EINVAL); that is no
// error of the port.
void raiseDtrRts(int fd) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)ioctl(fd, TIOCMBIS, &lines);
}

}  // namespace

namespace {

std::string namedDevice[2];

}  // namespace

void setSerialDeviceName(int index, const char* name) {
  namedDevice[index == 0 ? 0 : 1] = name != nullptr ? name : "";
}

const char* serialDeviceName(int index) {
  if (const std::string& named = namedDevice[index == 0 ? 0 : 1]; !named.empty()) return named.c_str();
  const char* fromEnv = std::getenv(index == 0 ? "VANTREL_COM1" : "VANTREL_COM2");
  if (fromEnv != nullptr && fromEnv[0] != '\0') return fromEnv;
  return index == 0 ? "/dev/ttyS0" : "/dev/ttyS1";
}

SerialDevice* serialOpen(int index) {
  index = index == 0 ? 0 : 1;
  const char* name = serialDeviceName(index);
  const int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == EACCES)
      reportError(
          "cannot open COM%d (%s): %s (the dialout group has the right: "
          "sudo usermod -aG dialout $USER, then log in again)",
          index + 1, name, std::strerror(err));
    else
      reportError("cannot open COM%d (%s): %s", index + 1, name, std::strerror(err));
    return nullptr;
  }
  // TIOCEXCL alone does not keep out root; a lock does, among programs that
  // lock (minicom, screen, tio and the like).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK)
      reportError("cannot open COM%d (%s): in use by another program", index + 1, name);
    else
      reportError("cannot open COM%d (%s): %s", index + 1, name, std::strerror(err));
    ::close(fd);
    return nullptr;
  }
  termios found{};
  if (tcgetattr(fd, &found) != 0) {
    reportError("cannot open COM%d (%s): not a serial device (%s)", index + 1, name, std::strerror(errno));
    ::close(fd);
    return nullptr;
  }
  SerialDevice* d = new SerialDevice;
  d->index = index;
  d->fd = fd;
  d->name = name;
  d->found = found;
  return d;
}

bool serialConfigure(SerialDevice* d, long baud) {
  if (d == nullptr) return false;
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
  d->markState = 0;
  return cfgetospeed(&now) == code && cfgetispeed(&now) == code && (now.c_cflag & CSIZE) == CS8 &&
         (now.c_cflag & (PARENB | CSTOPB)) == 0 && (now.c_lflag & ICANON) == 0;
}

int serialRead(SerialDevice* d, SerialByte* out, int max) {
  if (d == nullptr || d->lost || max <= 0) return 0;
  uint8_t raw[256];
  int count = 0;
  while (count < max) {
    // Read no more than could come out as bytes, marks taken into account.
    const int want =
        (max - count) < static_cast<int>(sizeof raw) ? (max - count) : static_cast<int>(sizeof raw);
    const ssize_t n = ::read(d->fd, raw, static_cast<size_t>(want));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) markLost(d);
      break;
    }
    if (n == 0) {
      if (hungUp(d)) markLost(d);
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const uint8_t b = raw[i];
      if (!d->marking) {
        out[count++] = {b, false};
      } else if (d->markState == 0) {
        if (b == 0xFF)
          d->markState = 1;
        else
          out[count++] = {b, false};
      } else if (d->markState == 1) {
        if (b == 0xFF) {
          out[count++] = {0xFF, false};
          d->markState = 0;
        } else if (b == 0x00) {
          d->markState = 2;
        } else {
          out[count++] = {b, false};  // not a mark after all
          d->markState = 0;
        }
      } else {
        out[count++] = {b, true};  // parity or framing error, or a break (0)
        d->markState = 0;
      }
    }
  }
  return count;
}

int serialWrite(SerialDevice* d, const uint8_t* bytes, int count) {
  if (d == nullptr || count <= 0) return 0;
  if (d->lost) return count;
  for (;;) {
    const ssize_t n = ::write(d->fd, bytes, static_cast<size_t>(count));
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    markLost(d);
    return count;
  }
}

namespace {

// Sleeps in poll until one of events holds on the device or untilMs comes.
void waitFor(SerialDevice* d, int32_t untilMs, short events) {
  for (;;) {
    const int32_t left = untilMs - monotonicMs();
    if (left <= 0) return;
    if (d == nullptr || d->lost) {
      sleepUntilMs(untilMs);  // a hung-up descriptor would wake poll at once, for ever
      return;
    }
    pollfd p{d->fd, events, 0};
    const int ready = poll(&p, 1, left);
    if (ready < 0) {
      if (errno == EINTR) return;  // let the caller look at the time again
      markLost(d);
      continue;
    }
    if (ready == 0) continue;  // the clock's millisecond may not have turned yet
    if (onlyHangUp(p.revents)) {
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

void serialPurgeInput(SerialDevice* d) {
  if (d == nullptr || d->lost) return;
  tcflush(d->fd, TCIFLUSH);
  d->markState = 0;
}

void serialPurgeOutput(SerialDevice* d) {
  if (d == nullptr || d->lost) return;
  tcflush(d->fd, TCOFLUSH);
}

void serialRestoreSettings(SerialDevice* d) {
  if (d == nullptr || d->lost) return;
  tcsetattr(d->fd, TCSANOW, &d->found);
  d->marking = marksBytes(d->found);
  d->markState = 0;
}

void serialRestoreOnSignal(SerialDevice* d, bool on) {
  if (d == nullptr) return;
  for (SignalSlot& slot : signalSlots)
    if (slot.fd == d->fd) slot.fd = -1;
  if (!on) return;
  for (SignalSlot& slot : signalSlots)
    if (slot.fd < 0) {
      slot.found = d->found;
      slot.fd = d->fd;
      break;
    }
  setSignalCleanup(restoreAtSignal);
}

void serialClose(SerialDevice* d, bool restoreSettings) {
  if (d == nullptr) return;
  serialRestoreOnSignal(d, false);
  if (restoreSettings) serialRestoreSettings(d);
  ::close(d->fd);  // also drops the lock
  delete d;
}

}  // namespace platform
