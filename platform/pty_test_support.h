// Test support: a pseudo-terminal pair standing in for a serial line. The
// test holds the slave open as well, so its settings stay readable after the
// program's side closes it, and reads and writes the master.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace testpty {

struct PtyPair {
  int master = -1;
  int slave = -1;
  std::string path;

  PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    path = ptsname(master);
    slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  }
  ~PtyPair() {
    hangUp();
    if (slave >= 0) ::close(slave);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master >= 0 && slave >= 0; }

  // The far end goes away (a USB adapter pulled out).
  void hangUp() {
    if (master >= 0) ::close(master);
    master = -1;
  }

  void write(const std::vector<uint8_t>& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // What arrives within timeoutMs (until count bytes, if given).
  std::vector<uint8_t> read(int timeoutMs, size_t count = SIZE_MAX) const {
    std::vector<uint8_t> out;
    const int64_t end = nowMs() + timeoutMs;
    while (out.size() < count) {
      const int64_t left = end - nowMs();
      if (left <= 0) break;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
      uint8_t buf[512];
      const size_t want = count - out.size() < sizeof buf ? count - out.size() : sizeof buf;
      const ssize_t n = ::read(master, buf, want);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

  termios attrs() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }

  static int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
  }
};

// CPU time (user + system) this thread has used, in ms.
inline int64_t threadCpuMs() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return (static_cast<int64_t>(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

inline bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b) &&
         std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// Raw 8N1 at the speed, no flow control, no translation of any kind.
inline bool isRaw8N1(const termios& t, speed_t speed) {
  return cfgetospeed(&t) == speed && cfgetispeed(&t) == speed && (t.c_cflag & CSIZE) == CS8 &&
         (t.c_cflag & (PARENB | CSTOPB | CRTSCTS)) == 0 &&
         (t.c_cflag & (CLOCAL | CREAD)) == (CLOCAL | CREAD) &&
         (t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP)) == 0 && (t.c_oflag & OPOST) == 0 &&
         (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0;
}

}  // namespace testpty
