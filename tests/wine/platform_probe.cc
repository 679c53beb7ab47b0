// A small Windows program that drives the platform layer directly, for the
// Wine tests in test_platform.py: what the whole program cannot show from
// outside (exclusive open, the wait's wake-up and processor use, a lost
// device, the settings given back at close).
//
//   platform_probe open-twice      open COM1 twice; the second must fail
//   platform_probe open            open COM1 and say so (or fail)
//   platform_probe roundtrip MS    open, 9600 8N1, send "PING", then collect
//                                  bytes for MS ms with serialWait and report
//                                  them, the wake-up delay and the CPU used
//   platform_probe hold            open at 9600, print "open", wait for a
//                                  line on stdin, close with restore, "closed"
//   platform_probe lost MS         open, then read/wait for MS ms, sending
//                                  "x" every 100 ms; report what was seen
//   platform_probe idle MS         open, send "a", wait 100 ms on the line,
//                                  print "open"; then, without a look at the
//                                  line, wait for a line on stdin (as the
//                                  program waits on its keys), send "wake" a
//                                  byte a call, read/wait for MS ms, report
//   platform_probe room MS         open, write until every queue is full,
//                                  print "full"; wait for a byte to come in,
//                                  then serialWaitRoom for MS ms (the byte
//                                  must not end it); print "drain" and wait
//                                  for room once the far end reads
//   platform_probe keys N [MS]     console key mode, print "ready", read
//                                  nothing for MS ms (a stalled console),
//                                  then print N key codes
//   platform_probe clock           sleepUntilMs accuracy and CPU
//
// Results go to standard output as "key=value" lines.
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_keys.h"
#include "platform/serial_device.h"

using namespace platform;

namespace {

double cpuMs() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ms = [](FILETIME t) {
    return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
  };
  return ms(kernel) + ms(user);
}

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  consoleWrite(line, std::strlen(line));
}

int roundtrip(int32_t ms) {
  SerialDevice* d = serialOpen(0);
  if (d == nullptr) return 2;
  say("configured=%d\n", serialConfigure(d, 9600) ? 1 : 0);
  const uint8_t ping[] = {'P', 'I', 'N', 'G'};
  say("written=%d\n", serialWrite(d, ping, 4));
  const int32_t start = monotonicMs();
  const double cpuStart = cpuMs();
  std::string got;
  int waits = 0;
  int32_t firstByteMs = -1;
  while (monotonicMs() < start + ms) {
    SerialByte in[64];
    const int n = serialRead(d, in, 64);
    for (int i = 0; i < n; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", in[i].byte);
      got += hex;
    }
    if (n > 0 && firstByteMs < 0) firstByteMs = monotonicMs() - start;
    if (n == 0) {
      ++waits;
      serialWait(d, start + ms, false);
    }
  }
  say("received=%s\n", got.c_str());
  say("first_byte_ms=%d\n", firstByteMs);
  say("waits=%d\n", waits);
  say("elapsed_ms=%d\n", monotonicMs() - start);
  say("cpu_ms=%.0f\n", cpuMs() - cpuStart);
  serialClose(d, true);
  return 0;
}

int hold() {
  SerialDevice* d = serialOpen(0);
  if (d == nullptr) return 2;
  say("configured=%d\n", serialConfigure(d, 9600) ? 1 : 0);
  say("open\n");
  char line[16];
  DWORD n = 0;
  ReadFile(GetStdHandle(STD_INPUT_HANDLE), line, sizeof line, &n, nullptr);
  serialClose(d, true);
  say("closed\n");
  return 0;
}

int lost(int32_t ms) {
  SerialDevice* d = serialOpen(0);
  if (d == nullptr) return 2;
  serialConfigure(d, 9600);
  say("open\n");
  const int32_t start = monotonicMs();
  int32_t lostAt = -1;
  int32_t nextSend = start;
  int received = 0;
  const double cpuStart = cpuMs();
  while (monotonicMs() < start + ms) {
    if (monotonicMs() >= nextSend) {
      const uint8_t x = 'x';
      serialWrite(d, &x, 1);
      nextSend += 100;
    }
    SerialByte in[64];
    received += serialRead(d, in, 64);
    if (serialLost(d) && lostAt < 0) lostAt = monotonicMs() - start;
    serialWait(d, nextSend < start + ms ? nextSend : start + ms, false);
  }
  say("received=%d\n", received);
  say("lost=%d\n", serialLost(d) ? 1 : 0);
  say("lost_after_ms=%d\n", lostAt);
  say("cpu_ms=%.0f\n", cpuMs() - cpuStart);
  serialClose(d, true);
  return 0;
}

int idle(int32_t ms) {
  SerialDevice* d = serialOpen(0);
  if (d == nullptr) return 2;
  serialConfigure(d, 9600);
  const uint8_t a = 'a';
  serialWrite(d, &a, 1);
  // Leaves a read parked, as every wait of the program does.
  serialWait(d, monotonicMs() + 100, false);
  say("open\n");
  char line[16];
  DWORD n = 0;
  ReadFile(GetStdHandle(STD_INPUT_HANDLE), line, sizeof line, &n, nullptr);
  const uint8_t wake[] = {'w', 'a', 'k', 'e'};
  for (const uint8_t& byte : wake) serialWrite(d, &byte, 1);
  const int32_t start = monotonicMs();
  while (monotonicMs() < start + ms) {
    SerialByte in[64];
    serialRead(d, in, 64);
    serialWait(d, start + ms, false);
  }
  say("lost=%d\n", serialLost(d) ? 1 : 0);
  serialClose(d, true);
  return 0;
}

// Writes until a write is refused and stays refused after a pause (the
// driver's batch in flight is then stuck behind a full line, not finishing).
long fillQueues(SerialDevice* d) {
  uint8_t chunk[512];
  std::memset(chunk, 'r', sizeof chunk);
  long sent = 0;
  for (int settled = 0; settled < 50; ++settled) {
    int n;
    while ((n = serialWrite(d, chunk, sizeof chunk)) > 0) sent += n;
    Sleep(200);
    if (serialWrite(d, chunk, 1) == 0) return sent;
    ++sent;
  }
  return -1;
}

int room(int32_t ms) {
  SerialDevice* d = serialOpen(0);
  if (d == nullptr) return 2;
  serialConfigure(d, 9600);
  say("sent=%ld\n", fillQueues(d));
  say("full\n");
  int32_t start = monotonicMs();
  serialWait(d, start + 20000, false);
  say("byte_after_ms=%d\n", monotonicMs() - start);
  start = monotonicMs();
  const double cpuStart = cpuMs();
  serialWaitRoom(d, start + ms);
  say("first_wait_ms=%d\n", monotonicMs() - start);
  say("cpu_ms=%.0f\n", cpuMs() - cpuStart);
  const uint8_t one = 'z';
  say("taken_while_full=%d\n", serialWrite(d, &one, 1));
  SerialByte in[8];
  const int n = serialRead(d, in, 8);
  say("read=%d:%c\n", n, n > 0 ? in[0].byte : '-');
  say("drain\n");
  start = monotonicMs();
  serialWaitRoom(d, start + 20000);
  say("second_wait_ms=%d\n", monotonicMs() - start);
  say("taken_after_drain=%d\n", serialWrite(d, &one, 1));
  serialClose(d, true);
  return 0;
}

int keys(int count, int32_t stallMs) {
  consoleInit();
  say("ready\n");
  sleepUntilMs(monotonicMs() + stallMs);
  for (int i = 0; i < count; ++i) {
    const int key = consoleReadKey();
    if (key == CONSOLE_CLOSED) return 1;  // as the program ends when its console closed
    say("key=%d\n", key);
  }
  consoleRestore();
  return 0;
}

int clock() {
  const double cpuStart = cpuMs();
  int32_t worst = 0;
  int32_t earliest = INT32_MAX;
  for (int i = 0; i < 20; ++i) {
    const int32_t target = monotonicMs() + 10;
    sleepUntilMs(target);
    const int32_t late = monotonicMs() - target;
    if (late > worst) worst = late;
    if (late < earliest) earliest = late;
  }
  say("worst_late_ms=%d\n", worst);
  say("earliest_ms=%d\n", earliest);
  say("cpu_ms=%.0f\n", cpuMs() - cpuStart);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setProgramName("probe");
  const std::string what = argc > 1 ? argv[1] : "";
  const int32_t arg = argc > 2 ? std::atoi(argv[2]) : 0;
  const int32_t arg2 = argc > 3 ? std::atoi(argv[3]) : 0;
  if (what == "open-twice") {
    SerialDevice* first = serialOpen(0);
    say("first=%d\n", first != nullptr ? 1 : 0);
    SerialDevice* second = serialOpen(0);
    say("second=%d\n", second != nullptr ? 1 : 0);
    serialClose(second, true);
    serialClose(first, true);
    return 0;
  }
  if (what == "open") {
    SerialDevice* d = serialOpen(0);
    say("opened=%d\n", d != nullptr ? 1 : 0);
    serialClose(d, true);
    return 0;
  }
  if (what == "roundtrip") return roundtrip(arg);
  if (what == "hold") return hold();
  if (what == "lost") return lost(arg);
  if (what == "idle") return idle(arg);
  if (what == "room") return room(arg);
  if (what == "keys") return keys(arg, arg2);
  if (what == "clock") return clock();
  say("unknown probe %s\n", what.c_str());
  return 2;
}
