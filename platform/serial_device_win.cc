// The serial device on the Windows API. The handle is opened for overlapped
// I/O so that no call ever blocks; writes are staged in a buffer of our own
// and handed to the driver one batch at a time.
//
// One overlapped read is out at a time, with read time-outs that make it
// return at once with everything that has arrived, or, when nothing has,
// complete at the first byte (see readTimeouts). So one call takes what is
// there, and the same read, left pending, is what serialWait sleeps on in
// WaitForMultipleObjects beside the write in flight: the driver wakes us when
// a byte arrives, at no processor cost and with no polling delay.
// WaitCommEvent would do the same on Windows, but Wine carries it out by
// polling at full speed (measured: 0.57 s of processor per second of waiting)
// while its overlapped read sleeps. Reads are paced as on POSIX
// (platform/serial_pace.h): on a chattering line no read is made before it is
// due, so the program wakes once a pause, not once a byte.
//
// What a read costs under Wine (8.0, measured): every overlapped read of a
// COM port asks the Wine server for the port's time-outs (two calls), once
// more when it finds fewer bytes than it asked for; a read left pending costs
// about 60 us with its wake-up, one that ends at once about 25 us, a write
// about 18 us and a Sleep(1) about 15 us. Only the first byte after a write
// wakes the program through a pending read; the rest of a reply is taken a
// millisecond apart (READ_GAP_MS) by reads of just the bytes the driver holds.
// Sleeping or blocking in a synchronous handle would cost less there, but a
// synchronous write blocks for good on a line that takes no more bytes.
//
// A lost device (a USB adapter pulled out) is closed at once, and reads,
// writes and waits open the same COM name again, at most every REOPEN_MS,
// setting the line as it was; a write that finds the device gone tries at
// once, as it may have been pulled and put back while nobody looked. Windows reports line errors per port,
// not per byte (ClearCommError), so no byte comes marked as received with an error.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial_device.h"
#include "platform/serial_pace.h"
#include "platform/serial_ports.h"
#include "platform/serial_reopen.h"

namespace platform {

namespace {

constexpr DWORD RECEIVE_QUEUE = 4096;
constexpr DWORD TRANSMIT_QUEUE = 2048;
constexpr int STAGE_SIZE = 2048;
constexpr int READ_SIZE = 4096;
// How long a read made the Windows way waits for its first byte before it
// ends empty and is made again.
constexpr DWORD READ_PARK_MS = 1000;
// Under Wine a read costs about four calls into the Wine server, so reads
// that the pace holds back are held longer than on POSIX: a line that goes on
// chattering is read every WIDEST_MS once the pace has widened, and a flood
// once the credit holds FLOOD_READ_BYTES. What came in time is still read a
// millisecond before a wait's end (paceWaitEndMs).
constexpr int32_t WIDEST_MS = 32;
constexpr int FLOOD_READ_BYTES = 4 * PACE_BYTES;
// After a read that got bytes no read is left waiting for the next byte
// before the next millisecond (at 9600 baud a byte takes 1.04 ms): a wait
// sleeps until then and the next byte of the reply, come meanwhile, is taken
// at once, where a read left waiting for it would cost the wait's wake-up on
// top (under Wine, twice the calls into its server). Bytes the driver holds
// already are read at any time; the first byte after a write wakes the
// program at once.
constexpr int32_t READ_GAP_MS = 1;

// The event an overlapped operation signals, with the low bit set: that
// keeps its completion from being queued to a completion port (we use none).
// Under Wine each read or write that completes at once would otherwise also
// be a call into the Wine server to queue it.
HANDLE untracked(HANDLE event) { return reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | 1); }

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
  DCB original{};  // read at the first open; a port without it is never opened
  bool lost = false;
  int32_t lostAtMs = 0;     // the loss, then each try to open it again
  long configuredBaud = 0;  // the last serialConfigure that held; 0 none
  bool restoreOnAbnormalEnd = false;

  // The read in flight, and the bytes it brought that are not handed out
  // yet; a read goes out only once they are, into the same buffer, which
  // stays put while the read is pending.
  HANDLE readEvent = nullptr;
  OVERLAPPED readOv{};
  bool readPending = false;
  uint8_t readBuffer[READ_SIZE];
  int heldAt = 0;
  int heldCount = 0;
  // The read time-outs are the Windows ones (readTimeouts), learned from the
  // first read that came back empty at once.
  bool windowsTimeouts = false;
  ReadPace pace;
  bool lookNow = false;  // a wait ended for held-back input to be read

  // The batch the driver is sending (must stay put until it completes) and
  // the bytes taken since, which go out as the next batch.
  HANDLE writeEvent = nullptr;
  OVERLAPPED writeOv{};
  bool writePending = false;
  uint8_t inFlight[STAGE_SIZE];
  uint8_t staged[STAGE_SIZE];
  int stagedCount = 0;
  int64_t sentByUs = 0;  // what was written has left the line by then
};

namespace {

// Devices whose settings an abnormal end must still give back (Ctrl-C, a
// closed console window, a crash); read by the console's control handler,
// which runs on a thread of its own.
struct RestoreSlot {
  HANDLE handle;
  DCB found;
};
RestoreSlot restoreSlots[2] = {{INVALID_HANDLE_VALUE, {}}, {INVALID_HANDLE_VALUE, {}}};

void restoreAtAbnormalEnd() {
  for (RestoreSlot& slot : restoreSlots)
    if (slot.handle != INVALID_HANDLE_VALUE) SetCommState(slot.handle, &slot.found);
}

// Waits for an overlapped operation that was cancelled or aborted, so that its
// buffer and OVERLAPPED may be reused or freed.
void settle(SerialDevice* d, OVERLAPPED* ov) {
  DWORD done = 0;
  GetOverlappedResult(d->handle, ov, &done, TRUE);
}

void dropRestoreSlot(HANDLE handle) {
  for (RestoreSlot& slot : restoreSlots)
    if (slot.handle == handle) slot.handle = INVALID_HANDLE_VALUE;
}

void takeRestoreSlot(const SerialDevice* d) {
  dropRestoreSlot(d->handle);
  for (RestoreSlot& slot : restoreSlots)
    if (slot.handle == INVALID_HANDLE_VALUE) {
      slot.found = d->original;
      slot.handle = d->handle;
      break;
    }
  setSignalCleanup(restoreAtAbnormalEnd);
}

// Closes the handle at once, so the system can give a re-plugged adapter its
// COM name back; what was in flight is called off first.
void markLost(SerialDevice* d) {
  if (d->lost) return;
  d->lost = true;
  d->lostAtMs = monotonicMs();
  d->stagedCount = 0;
  d->heldCount = 0;
  if (d->handle != INVALID_HANDLE_VALUE) {
    dropRestoreSlot(d->handle);
    CancelIo(d->handle);
    if (d->readPending) settle(d, &d->readOv);
    if (d->writePending) settle(d, &d->writeOv);
    CloseHandle(d->handle);
    d->handle = INVALID_HANDLE_VALUE;
  }
  d->readPending = d->writePending = false;
  reportError("%s: device lost", portWords(d->index, d->name).c_str());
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
  d->writeOv.hEvent = untracked(d->writeEvent);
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

// A read aborted while the port still answers was stopped by a purge or by a
// line error the driver stopped on; any other failure means the device is
// gone. True when it is.
bool onReadFailure(SerialDevice* d, DWORD err) {
  if (err == ERROR_OPERATION_ABORTED && bytesWaiting(d) >= 0) return false;
  markLost(d);
  return true;
}

// Read time-outs that make a read return at once with what has arrived, or,
// when nothing has, complete at the first byte. Windows does that for an
// interval and a total multiplier of MAXDWORD and a total constant below it
// (the read then ends empty after READ_PARK_MS); Wine (8.0) waits there until
// the whole buffer is full, but does it for an interval of MAXDWORD alone,
// which on Windows returns at once with nothing. Reads start the Wine way;
// one that comes back empty at once on a port that still answers shows the
// Windows rule, kept from then on.
COMMTIMEOUTS readTimeouts(bool windows) {
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  if (windows) {
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = READ_PARK_MS;
  }
  return t;
}

// When input may end a wait again: as the pace has it, held longer on a
// chattering or flooded line.
int32_t inputDueMs(SerialDevice* d, int32_t nowMs) {
  int32_t due = paceInputDueMs(d->pace, nowMs);
  const auto later = [&due](int32_t ms) {
    if (ms - due > 0) due = ms;
  };
  const ReadPace& pace = d->pace;
  if (pace.sinceWrite > PACE_BURST_BYTES && pace.pauseMs >= PACE_WIDEST_MS)
    later(pace.lastReadMs + WIDEST_MS);
  if (pace.credit < FLOOD_READ_BYTES)
    later(nowMs + ((FLOOD_READ_BYTES - pace.credit) * PACE_MS + PACE_BYTES - 1) / PACE_BYTES);
  return due;
}

// When a read may be left waiting for the next byte (READ_GAP_MS).
int32_t waitingReadDueMs(const SerialDevice* d, int32_t nowMs) {
  const ReadPace& pace = d->pace;
  const int32_t due = pace.lastReadMs + READ_GAP_MS;
  return pace.sinceWrite > 0 && due - nowMs > 0 ? due : nowMs;
}

// A read came back with got bytes (at once: ReadFile itself returned them).
void readDone(SerialDevice* d, DWORD got, bool atOnce) {
  if (got > 0) {
    d->heldAt = 0;
    d->heldCount = static_cast<int>(got);
    paceRead(d->pace, d->heldCount, monotonicMs());
    return;
  }
  // Empty: a device gone, a read made the Windows way that waited its
  // time out, or the Windows rule shown by a read that did not wait.
  if (bytesWaiting(d) < 0) {
    markLost(d);
    return;
  }
  if (atOnce && !d->windowsTimeouts) {
    d->windowsTimeouts = true;
    COMMTIMEOUTS t = readTimeouts(true);
    SetCommTimeouts(d->handle, &t);
  }
}

// Brings in the read in flight once the driver has completed it.
void collectRead(SerialDevice* d) {
  if (!d->readPending) return;
  DWORD got = 0;
  if (GetOverlappedResult(d->handle, &d->readOv, &got, FALSE)) {
    d->readPending = false;
    readDone(d, got, false);
    return;
  }
  const DWORD err = GetLastError();
  if (err == ERROR_IO_INCOMPLETE) return;
  d->readPending = false;
  onReadFailure(d, err);
}

// One read of what has arrived, as far as the credit goes; left pending
// when nothing has and mayWait. Only with nothing held and no read out. A
// read of just the bytes the driver holds ends with them (one of more would,
// under Wine, ask the driver's time-outs a second time, two calls into its
// server).
void startRead(SerialDevice* d, bool mayWait) {
  const int credit = paceCredit(d->pace, monotonicMs());
  if (credit <= 0) return;
  const long waiting = bytesWaiting(d);
  if (waiting < 0) {
    markLost(d);
    return;
  }
  if (waiting == 0 && !mayWait) return;
  long want = credit < READ_SIZE ? credit : READ_SIZE;
  if (waiting > 0 && waiting < want) want = waiting;
  d->readOv = OVERLAPPED{};
  d->readOv.hEvent = untracked(d->readEvent);
  DWORD got = 0;
  if (ReadFile(d->handle, d->readBuffer, static_cast<DWORD>(want), &got, &d->readOv)) {
    readDone(d, got, true);
    return;
  }
  if (GetLastError() == ERROR_IO_PENDING) {
    d->readPending = true;
    return;
  }
  onReadFailure(d, GetLastError());
}

void cancelRead(SerialDevice* d) {
  if (!d->readPending) return;
  CancelIoEx(d->handle, &d->readOv);  // only this read: a write may be in flight
  settle(d, &d->readOv);
  d->readPending = false;
}

void freeDevice(SerialDevice* d) {
  if (d->handle != INVALID_HANDLE_VALUE) CloseHandle(d->handle);
  for (HANDLE e : {d->readEvent, d->writeEvent})
    if (e != nullptr) CloseHandle(e);
  delete d;
}

}  // namespace

const char* defaultSerialDeviceName(int index) { return portLabel(index); }

namespace {

// Share mode 0: no other program may hold the port while we do.
HANDLE openHandle(const std::string& name) {
  return CreateFileA(devicePath(name.c_str()).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// Reads by readTimeouts; no write time-outs: writes are overlapped and waited
// for by nobody but serialWait.
void prepareHandle(HANDLE handle, bool windowsTimeouts) {
  SetupComm(handle, RECEIVE_QUEUE, TRANSMIT_QUEUE);
  COMMTIMEOUTS timeouts = readTimeouts(windowsTimeouts);
  SetCommTimeouts(handle, &timeouts);
  PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
}

bool applyLine(SerialDevice* d, long baud);

// Opens a lost device's COM name again now; sends nothing, waits for
// nothing, and sets the line as it was. True when the device is back.
bool openAgain(SerialDevice* d) {
  const HANDLE handle = openHandle(d->name);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DCB now{};
  now.DCBlength = sizeof(DCB);
  if (!GetCommState(handle, &now)) {
    CloseHandle(handle);
    return false;
  }
  prepareHandle(handle, d->windowsTimeouts);
  d->handle = handle;
  d->lost = false;
  if (d->configuredBaud > 0) applyLine(d, d->configuredBaud);
  if (d->restoreOnAbnormalEnd) takeRestoreSlot(d);
  reportError("%s: device back", portWords(d->index, d->name).c_str());
  return true;
}

// openAgain once REOPEN_MS have passed since the loss or the last try.
bool reopen(SerialDevice* d) { return reopenDue(d->lostAtMs) && openAgain(d); }

}  // namespace

SerialDevice* serialOpen(int index) {
  auto* d = new SerialDevice;
  d->index = index == 0 ? 0 : 1;
  d->name = serialDeviceName(d->index);
  d->handle = openHandle(d->name);
  if (d->handle == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    const char* hint = "";
    if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION)
      hint = " (the port is in use by another program)";
    else if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
      hint = portsChosenWithOption() ? " (--port may name another port, e.g. COM7)"
                                     : " (VANTREL_COM1 / VANTREL_COM2 may name another port, e.g. COM7)";
    reportError("cannot open %s: %s%s", portWords(d->index, d->name).c_str(), systemMessage(err).c_str(),
                hint);
    reportSerialPorts(d->name);
    freeDevice(d);
    return nullptr;
  }
  d->original.DCBlength = sizeof(DCB);
  if (!GetCommState(d->handle, &d->original)) {
    reportError("cannot open %s: not a serial port: %s", portWords(d->index, d->name).c_str(),
                systemMessage(GetLastError()).c_str());
    reportSerialPorts(d->name);
    freeDevice(d);
    return nullptr;
  }
  d->readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  d->writeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (d->readEvent == nullptr || d->writeEvent == nullptr) {
    reportError("cannot open %s: %s", portWords(d->index, d->name).c_str(),
                systemMessage(GetLastError()).c_str());
    freeDevice(d);
    return nullptr;
  }
  prepareHandle(d->handle, false);
  paceStart(d->pace, monotonicMs());
  return d;
}

namespace {

bool applyLine(SerialDevice* d, long baud) {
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

}  // namespace

bool serialLineSet(SerialDevice* d, long baud) { return applyLine(d, baud); }

void serialLineKept(SerialDevice* d, long baud) { d->configuredBaud = baud; }

int serialRead(SerialDevice* d, SerialByte* out, int max) {
  if (d == nullptr || max <= 0 || (d->lost && !reopen(d))) return 0;
  pumpWrites(d);
  collectRead(d);
  if (d->lost) return 0;
  // Held back, input is read when due or when a wait ended for it.
  const int32_t now = monotonicMs();
  if (d->heldCount == 0 && !d->readPending && (d->lookNow || inputDueMs(d, now) - now <= 0))
    startRead(d, d->lookNow || waitingReadDueMs(d, now) - now <= 0);
  d->lookNow = false;
  if (d->lost) return 0;
  // Windows reports line errors per port, not per byte (ClearCommError), so
  // no single byte can be blamed: every byte comes without an error mark.
  const int n = max < d->heldCount ? max : d->heldCount;
  for (int i = 0; i < n; ++i) out[i] = SerialByte{d->readBuffer[d->heldAt + i], false};
  d->heldAt += n;
  d->heldCount -= n;
  return n;
}

namespace {

// Stages what fits behind the batch in flight and moves the send side on.
// How many bytes were taken; 0 when the device was found lost on the way.
int stage(SerialDevice* d, const uint8_t* bytes, int count) {
  pumpWrites(d);
  if (d->lost) return 0;
  const int room = STAGE_SIZE - d->stagedCount;
  const int taken = count < room ? count : room;
  std::memcpy(d->staged + d->stagedCount, bytes, static_cast<size_t>(taken));
  d->stagedCount += taken;
  d->sentByUs = sentByAfterWrite(d->sentByUs, serialLineBaud(d), static_cast<size_t>(taken));
  pumpWrites(d);
  return d->lost ? 0 : taken;
}

}  // namespace

int serialWrite(SerialDevice* d, const uint8_t* bytes, int count) {
  if (d == nullptr || count <= 0) return 0;
  // The first bytes after a re-plug must not be lost to the next wait.
  if (d->lost && !reopen(d)) return count;
  const int taken = stage(d, bytes, count);
  if (taken > 0) paceWrote(d->pace);
  if (!d->lost) return taken;
  // Lost while nobody looked (the program waited on its keys), the device
  // may be back under its name already: these bytes open the next exchange
  // and go to it. Still gone, they are dropped as on any lost line.
  if (!openAgain(d)) return count;
  const int again = stage(d, bytes, count);
  return d->lost ? count : again;
}

namespace {

// Sleeps in WaitForMultipleObjects until a byte can be read (wantRead) or
// written (wantWrite), or untilMs comes. Held back, input does not end the
// wait before it is due; the wait then ends for the caller to read it.
void waitFor(SerialDevice* d, int32_t untilMs, bool wantRead, bool wantWrite) {
  if (d == nullptr) {
    sleepUntilMs(untilMs);
    return;
  }
  for (;;) {
    if (d->lost) {
      // Never waited on: sleep, trying the path again on the way; back, or
      // woken early, the caller looks at the line again.
      if (!sleepUntilReopenDue(d->lostAtMs, untilMs) || reopen(d)) return;
      continue;
    }
    pumpWrites(d);
    collectRead(d);
    if (d->lost) continue;
    if (wantWrite && d->stagedCount < STAGE_SIZE) return;
    if (wantRead && d->heldCount > 0) return;
    const int32_t now = monotonicMs();
    if (now - untilMs >= 0) return;
    int32_t endMs = untilMs;
    bool onRead = false;
    if (wantRead) {
      const int32_t due = inputDueMs(d, now);
      if (due - now > 0) {
        endMs = paceWaitEndMs(due, untilMs, now);
      } else if (d->readPending) {
        onRead = true;
      } else {
        const int32_t gapDue = waitingReadDueMs(d, now);
        startRead(d, gapDue - now <= 0);
        if (d->lost) continue;
        if (d->heldCount > 0) return;
        onRead = d->readPending;
        // Nothing yet, and no read left waiting before the gap is out.
        if (!onRead && gapDue - now > 0) endMs = paceWaitEndMs(gapDue, untilMs, now);
      }
    }
    HANDLE handles[2];
    DWORD n = 0;
    if (onRead) handles[n++] = d->readEvent;
    if (d->writePending) handles[n++] = d->writeEvent;
    if (n == 0) {
      sleepUntilMs(endMs);
    } else if (WaitForMultipleObjects(n, handles, FALSE, static_cast<DWORD>(endMs - now)) != WAIT_TIMEOUT) {
      continue;  // a finished batch frees room or starts the next; a read came back
    }
    // The time came: the caller's, or the held-back input's (the gap's).
    if (wantRead) d->lookNow = true;
    return;
  }
}

}  // namespace

void serialWait(SerialDevice* d, int32_t untilMs, bool wantWrite) { waitFor(d, untilMs, true, wantWrite); }

void serialWaitRoom(SerialDevice* d, int32_t untilMs) { waitFor(d, untilMs, false, true); }

bool serialLost(const SerialDevice* d) { return d != nullptr && d->lost; }

long serialLineBaud(const SerialDevice* d) {
  if (d->configuredBaud > 0) return d->configuredBaud;
  return d->original.BaudRate > 0 ? static_cast<long>(d->original.BaudRate) : 9600;
}

int32_t serialSentByMs(const SerialDevice* d) { return d != nullptr ? sentByMs(d->sentByUs) : monotonicMs(); }

// Staged bytes, a batch in flight and the driver's own queue (cbOutQue) are
// all still to go; the bytes' own time covers the UART's FIFO and a USB
// adapter's buffer, which no call tells of. One byte time more for the
// rounding.
bool serialDrain(SerialDevice* d, int32_t untilMs) {
  if (d == nullptr) return true;
  for (;;) {
    pumpWrites(d);
    if (d->lost) return false;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(d->handle, &errors, &status)) {
      markLost(d);
      return false;
    }
    const bool held = d->stagedCount > 0 || d->writePending || status.cbOutQue > 0;
    const int32_t now = monotonicMs();
    const int32_t dueMs = serialSentByMs(d) + serialLineMs(d, 1);
    if (!held && now - dueMs >= 0) return true;
    if (now - untilMs >= 0) return false;
    int32_t next = now - dueMs < 0 ? dueMs : now + serialLineMs(d, status.cbOutQue > 0 ? status.cbOutQue : 1);
    if (next - untilMs > 0) next = untilMs;
    if (d->writePending)
      WaitForSingleObject(d->writeEvent, static_cast<DWORD>(next - now));
    else
      sleepUntilMs(next);
  }
}

void serialPurgeInput(SerialDevice* d) {
  if (d == nullptr || d->lost) return;
  cancelRead(d);
  d->heldCount = 0;
  PurgeComm(d->handle, PURGE_RXABORT | PURGE_RXCLEAR);
}

void serialPurgeOutput(SerialDevice* d) {
  if (d == nullptr || d->lost) return;
  d->stagedCount = 0;
  PurgeComm(d->handle, PURGE_TXABORT | PURGE_TXCLEAR);
  if (d->writePending) {
    settle(d, &d->writeOv);
    d->writePending = false;
  }
}

void serialRestoreSettings(SerialDevice* d) {
  if (d == nullptr || d->lost) return;
  SetCommState(d->handle, &d->original);
  d->configuredBaud = 0;
}

void serialRestoreOnSignal(SerialDevice* d, bool on) {
  if (d == nullptr) return;
  d->restoreOnAbnormalEnd = on;
  if (d->lost) return;
  if (on)
    takeRestoreSlot(d);
  else
    dropRestoreSlot(d->handle);
}

void serialClose(SerialDevice* d, bool restoreSettings) {
  if (d == nullptr) return;
  serialRestoreOnSignal(d, false);
  if (!d->lost) {
    serialPurgeInput(d);
    serialPurgeOutput(d);
    if (restoreSettings) serialRestoreSettings(d);
  }
  freeDevice(d);
}

}  // namespace platform
