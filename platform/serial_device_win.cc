// The serial device on the Windows API. The handle is opened for overlapped
// I/O so that no call ever blocks: reads return what the driver holds (read
// time-outs MAXDWORD, 0, 0), writes are staged in a buffer of our own and
// handed to the driver one batch at a time, and serialWait sleeps in
// WaitForMultipleObjects on a pending WaitCommEvent (EV_RXCHAR) and on the
// write in flight. That wait is woken by the driver itself when a byte comes,
// so it costs no processor time and adds no polling delay. Drivers that do not
// support WaitCommEvent get a 1 ms sleep between looks at the input queue (with
// the system timer at 1 ms resolution, see clock_win.cc): still no busy turn.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial_device.h"

namespace platform {

namespace {

constexpr DWORD RECEIVE_QUEUE = 4096;
constexpr DWORD TRANSMIT_QUEUE = 2048;
constexpr int STAGE_SIZE = 2048;

// The system's text for an error code, without the trailing line break and
// full stop, so that it reads like the rest of our messages.
std::string systemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message;
  if (n > 0 && text != nullptr) message.assign(text, n);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\r' || message.back() == '\n' || message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) {
    char fallback[40];
    std::snprintf(fallback, sizeof fallback, "system error %lu", static_cast<unsigned long>(code));
    message = fallback;
  }
  return message;
}

// "COM7" becomes "\\.\COM7" (the only form that reaches COM10 and above); a
// name that already is a path is used as it stands.
std::string devicePath(const char* name) {
  if (std::strchr(name, '\\') != nullptr || std::strchr(name, '/') != nullptr) return name;
  return std::string("\\\\.\\") + name;
}

}  // namespace

struct SerialDevice {
  HANDLE handle = INVALID_HANDLE_VALUE;
  int index = 0;
  std::string name;
  DCB original{};
  bool haveOriginal = false;
  bool lost = false;
  bool commEvents = true;  // false once the driver refused WaitCommEvent
  int idleWakes = 0;       // WaitCommEvent completions in a row that brought no byte

  HANDLE readEvent = nullptr;

  HANDLE waitEvent = nullptr;
  OVERLAPPED waitOv{};
  DWORD waitMask = 0;
  bool waitPending = false;

  // The batch the driver is sending (must stay put until it completes) and
  // the bytes taken since, which go out as the next batch.
  HANDLE writeEvent = nullptr;
  OVERLAPPED writeOv{};
  bool writePending = false;
  uint8_t inFlight[STAGE_SIZE];
  uint8_t staged[STAGE_SIZE];
  int stagedCount = 0;
};

namespace {

const char* portLabel(int index) { return index == 0 ? "COM1" : "COM2"; }

void markLost(SerialDevice* d) {
  if (d->lost) return;
  d->lost = true;
  d->stagedCount = 0;
  reportError("%s (%s): device lost", portLabel(d->index), d->name.c_str());
}

// Waits for an overlapped operation that was cancelled or aborted, so that its
// buffer and OVERLAPPED may be reused or freed.
void settle(SerialDevice* d, OVERLAPPED* ov) {
  DWORD done = 0;
  GetOverlappedResult(d->handle, ov, &done, TRUE);
}

// Moves the send side on: collects a finished batch and starts the next one.
void pumpWrites(SerialDevice* d) {
  if (d->lost) return;
  if (d->writePending) {
    DWORD done = 0;
    if (!GetOverlappedResult(d->handle, &d->writeOv, &done, FALSE)) {
      const DWORD err = GetLastError();
      if (err == ERROR_IO_INCOMPLETE) return;
      d->writePending = false;
      // A purge aborts the batch on purpose; anything else is a lost device.
      if (err != ERROR_OPERATION_ABORTED) {
        markLost(d);
        return;
      }
    }
    d->writePending = false;
  }
  if (d->stagedCount == 0) return;
  const int count = d->stagedCount;
  std::memcpy(d->inFlight, d->staged, static_cast<size_t>(count));
  d->stagedCount = 0;
  d->writeOv = OVERLAPPED{};
  d->writeOv.hEvent = d->writeEvent;
  DWORD written = 0;
  if (WriteFile(d->handle, d->inFlight, static_cast<DWORD>(count), &written, &d->writeOv)) return;
  if (GetLastError() == ERROR_IO_PENDING) {
    d->writePending = true;
    return;
  }
  markLost(d);
}

// Bytes waiting in the driver's receive queue; -1 when the device is gone.
long bytesWaiting(SerialDevice* d) {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(d->handle, &errors, &status)) return -1;
  return static_cast<long>(status.cbInQue);
}

void cancelCommWait(SerialDevice* d) {
  if (!d->waitPending) return;
  // A new mask completes the pending WaitCommEvent at once.
  SetCommMask(d->handle, 0);
  settle(d, &d->waitOv);
  d->waitPending = false;
}

void freeDevice(SerialDevice* d) {
  if (d->handle != INVALID_HANDLE_VALUE) CloseHandle(d->handle);
  for (HANDLE e : {d->readEvent, d->waitEvent, d->writeEvent})
    if (e != nullptr) CloseHandle(e);
  delete d;
}

}  // namespace

const char* serialDeviceName(int index) {
  const char* variable = index == 0 ? "VANTREL_COM1" : "VANTREL_COM2";
  const char* named = std::getenv(variable);
  if (named != nullptr && named[0] != '\0') return named;
  return portLabel(index);
}

SerialDevice* serialOpen(int index) {
  auto* d = new SerialDevice;
  d->index = index == 0 ? 0 : 1;
  d->name = serialDeviceName(d->index);
  const std::string path = devicePath(d->name.c_str());
  // Share mode 0: no other program may hold the port while we do.
  d->handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
  if (d->handle == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    const char* hint = "";
    if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION)
      hint = " (the port is in use by another program)";
    else if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
      hint = " (no such port on this computer; VANTREL_COM1 / VANTREL_COM2 may name another, e.g. COM7)";
    reportError("cannot open %s (%s): %s%s", portLabel(d->index), d->name.c_str(), systemMessage(err).c_str(),
                hint);
    freeDevice(d);
    return nullptr;
  }
  d->original.DCBlength = sizeof(DCB);
  d->haveOriginal = GetCommState(d->handle, &d->original) != 0;
  if (!d->haveOriginal) {
    const DWORD err = GetLastError();
    reportError("cannot open %s (%s): not a serial port: %s", portLabel(d->index), d->name.c_str(),
                systemMessage(err).c_str());
    freeDevice(d);
    return nullptr;
  }
  d->readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  d->waitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  d->writeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (d->readEvent == nullptr || d->waitEvent == nullptr || d->writeEvent == nullptr) {
    reportError("cannot open %s (%s): %s", portLabel(d->index), d->name.c_str(),
                systemMessage(GetLastError()).c_str());
    freeDevice(d);
    return nullptr;
  }
  SetupComm(d->handle, RECEIVE_QUEUE, TRANSMIT_QUEUE);
  // Reads return at once with whatever has arrived; writes have no time-out
  // (they are overlapped, so nothing waits on them but serialWait).
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  SetCommTimeouts(d->handle, &timeouts);
  PurgeComm(d->handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  SetCommMask(d->handle, EV_RXCHAR);
  return d;
}

bool serialConfigure(SerialDevice* d, long baud) {
  if (d == nullptr || d->lost) return false;
  DCB dcb = d->original;
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  // A line error must not stall every later read until it is cleared.
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(d->handle, &dcb)) return false;
  // The driver may round or refuse a speed; only what it now runs counts.
  DCB now{};
  now.DCBlength = sizeof(DCB);
  if (!GetCommState(d->handle, &now)) return false;
  return now.BaudRate == static_cast<DWORD>(baud) && now.ByteSize == 8 && now.Parity == NOPARITY &&
         now.StopBits == ONESTOPBIT;
}

int serialRead(SerialDevice* d, SerialByte* out, int max) {
  if (d == nullptr || d->lost || max <= 0) return 0;
  pumpWrites(d);
  if (d->lost) return 0;
  // Windows reports line errors per port, not per byte (ClearCommError), so
  // no single byte can be blamed: every byte comes without an error mark.
  uint8_t buffer[256];
  int total = 0;
  while (total < max) {
    const DWORD want = static_cast<DWORD>(max - total < 256 ? max - total : 256);
    OVERLAPPED ov{};
    ov.hEvent = d->readEvent;
    DWORD got = 0;
    if (!ReadFile(d->handle, buffer, want, &got, &ov)) {
      const DWORD err = GetLastError();
      if (err == ERROR_IO_PENDING) {
        // The time-outs make reads return at once; a driver that holds the
        // read anyway gets a moment, then the read is called off.
        if (WaitForSingleObject(d->readEvent, 20) != WAIT_OBJECT_0) CancelIo(d->handle);
        if (!GetOverlappedResult(d->handle, &ov, &got, TRUE) && GetLastError() != ERROR_OPERATION_ABORTED) {
          markLost(d);
          return total;
        }
      } else if (err == ERROR_OPERATION_ABORTED && bytesWaiting(d) >= 0) {
        continue;  // an abort on a line error, now cleared
      } else {
        markLost(d);
        return total;
      }
    }
    for (DWORD i = 0; i < got; ++i) out[total++] = SerialByte{buffer[i], false};
    if (got < want) break;
  }
  return total;
}

int serialWrite(SerialDevice* d, const uint8_t* bytes, int count) {
  if (d == nullptr || count <= 0) return 0;
  if (d->lost) return count;
  pumpWrites(d);
  if (d->lost) return count;
  const int room = STAGE_SIZE - d->stagedCount;
  const int taken = count < room ? count : room;
  std::memcpy(d->staged + d->stagedCount, bytes, static_cast<size_t>(taken));
  d->stagedCount += taken;
  pumpWrites(d);
  return d->lost ? count : taken;
}

void serialWait(SerialDevice* d, int32_t untilMs, bool wantWrite) {
  if (d == nullptr || d->lost) {
    sleepUntilMs(untilMs);
    return;
  }
  for (;;) {
    pumpWrites(d);
    if (d->lost) break;
    if (wantWrite && d->stagedCount < STAGE_SIZE) return;
    const long waiting = bytesWaiting(d);
    if (waiting < 0) {
      markLost(d);
      break;
    }
    if (waiting > 0) {
      d->idleWakes = 0;
      return;
    }
    const int32_t now = monotonicMs();
    if (now >= untilMs) return;
    const DWORD timeout = static_cast<DWORD>(untilMs - now);

    if (d->commEvents && !d->waitPending) {
      d->waitOv = OVERLAPPED{};
      d->waitOv.hEvent = d->waitEvent;
      d->waitMask = 0;
      if (WaitCommEvent(d->handle, &d->waitMask, &d->waitOv)) {
        // Already happened. An event left from bytes read since is harmless
        // once; a driver that keeps answering at once must not make a spin.
        if (++d->idleWakes > 2) d->commEvents = false;
        continue;
      }
      const DWORD err = GetLastError();
      if (err == ERROR_IO_PENDING)
        d->waitPending = true;
      else if (bytesWaiting(d) >= 0)
        d->commEvents = false;  // the driver works but cannot signal input
      else {
        markLost(d);
        break;
      }
    }

    HANDLE handles[2];
    DWORD n = 0;
    if (d->waitPending) handles[n++] = d->waitEvent;
    if (d->writePending) handles[n++] = d->writeEvent;
    if (!d->commEvents) {
      // No input event from this driver: look again in 1 ms.
      if (n == 0)
        Sleep(1);
      else
        WaitForMultipleObjects(n, handles, FALSE, 1);
      continue;
    }
    const DWORD r = WaitForMultipleObjects(n, handles, FALSE, timeout);
    if (r == WAIT_TIMEOUT) return;
    if (d->waitPending && HasOverlappedIoCompleted(&d->waitOv)) {
      DWORD done = 0;
      const BOOL ok = GetOverlappedResult(d->handle, &d->waitOv, &done, FALSE);
      d->waitPending = false;
      if (!ok && bytesWaiting(d) < 0) {
        markLost(d);
        break;
      }
    }
    // Loop: a finished batch frees room, a byte shows in the queue.
  }
  // Lost on the way: the rest of the wait is silence.
  sleepUntilMs(untilMs);
}

bool serialLost(const SerialDevice* d) { return d != nullptr && d->lost; }

void serialPurge(SerialDevice* d) {
  if (d == nullptr || d->lost) return;
  d->stagedCount = 0;
  PurgeComm(d->handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  if (d->writePending) {
    settle(d, &d->writeOv);
    d->writePending = false;
  }
}

void serialClose(SerialDevice* d, bool restoreSettings) {
  if (d == nullptr) return;
  if (!d->lost) {
    cancelCommWait(d);
    serialPurge(d);
    if (restoreSettings && d->haveOriginal) SetCommState(d->handle, &d->original);
  } else {
    CancelIo(d->handle);
    if (d->waitPending) settle(d, &d->waitOv);
    if (d->writePending) settle(d, &d->writeOv);
  }
  freeDevice(d);
}

}  // namespace platform
