// The operating system's serial device, as thin as it can be: open by COM
// index, raw 8N1 at a speed, non-blocking reads and writes, a wait that hands
// the processor back, and the settings found given back at close. The OS file
// (serial_device_posix.cc, serial_device_win.cc) is chosen by the build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct SerialDevice;

// The device behind COM<index+1>: VANTREL_COM1 / VANTREL_COM2, else the
// platform's default (/dev/ttyS0, /dev/ttyS1; COM1, COM2 on Windows).
const char* serialDeviceName(int index);
// Names the device behind COM<index+1> for the rest of the run, before the
// variables and the default; nullptr or "" goes back to them.
void setSerialDeviceName(int index, const char* name);
// The platform's own name for COM<index+1>, from the OS file.
const char* defaultSerialDeviceName(int index);

// Opens the device for exclusive use (a lock, and TIOCEXCL or share mode 0),
// remembering its line settings; never as a standard stream's descriptor. On
// failure returns nullptr after one line on standard error naming the port,
// the device and the system's reason, and the machine's ports after it.
SerialDevice* serialOpen(int index);

// Raw 8N1 at baud, receiver on, no flow control, DTR and RTS raised.
// False when the speed could not be applied.
bool serialConfigure(SerialDevice* device, long baud);

// A received byte; error is set for a parity, framing or overrun error where
// the device reports them.
struct SerialByte {
  uint8_t byte;
  bool error;
};

// What already waits, up to max bytes, in one read of the device; 0 when
// none. A lost device (a USB adapter pulled out, a hang-up) is reported once
// on standard error ("COM1 (/dev/ttyUSB0): device lost") and closed at once;
// from then on it reads nothing and takes nothing, until its path opens
// again: tried at most every 500 ms by reads, writes and waits (and at once
// by a write that finds it gone), it comes back set as serialConfigure last
// set it, with nothing sent ("... device back"). On POSIX input is paced:
// once more than 8 bytes came since the last write that took any, a wait for
// input sleeps out 8 ms after the last read that got bytes; and reads take
// at most 32 KB a second, saved up to 64 KB while nobody reads (below 256
// bytes of it a read finds nothing, and a wait for input sleeps until they
// are back), so a flood costs no more than a chattering line.
int serialRead(SerialDevice* device, SerialByte* out, int max);

// Writes up to count bytes without waiting; returns how many were taken. A
// write that finds the device gone tries its path once at once, so the bytes
// reach a device that came back while nobody looked; a device still lost
// takes them all and drops them.
int serialWrite(SerialDevice* device, const uint8_t* bytes, int count);

// Blocks until a byte can be read (or, with wantWrite, one can be written) or
// untilMs comes on platform::monotonicMs(). A lost device is never polled: the
// wait sleeps, trying its path on the way, and returns when it is back.
void serialWait(SerialDevice* device, int32_t untilMs, bool wantWrite);

// Blocks until a byte can be written or untilMs comes, whatever arrives to be
// read meanwhile. A lost device as in serialWait.
void serialWaitRoom(SerialDevice* device, int32_t untilMs);

bool serialLost(const SerialDevice* device);

// When the bytes written so far will have left the line at its speed, each
// behind the ones before it, on platform::monotonicMs(): now or earlier once
// they have.
int32_t serialSentByMs(const SerialDevice* device);
// How long count bytes take on the line at its speed, in ms rounded up.
int32_t serialLineMs(const SerialDevice* device, size_t count);
// Sleeps until what was written has left the line (the OS holds none of it
// and its time on the line has passed) or untilMs comes. True when it has;
// false for a lost device, whose bytes went nowhere.
bool serialDrain(SerialDevice* device, int32_t untilMs);

// Discards what the OS still holds unread / unsent.
void serialPurgeInput(SerialDevice* device);
void serialPurgeOutput(SerialDevice* device);

// Gives the device back the line settings found at open, leaving it open.
void serialRestoreSettings(SerialDevice* device);

// With on, a signal that ends the process still gives the device back the
// settings found at open (as serialClose with restoreSettings would).
void serialRestoreOnSignal(SerialDevice* device, bool on);

// Closes the device; with restoreSettings it first gets back the line
// settings found at open.
void serialClose(SerialDevice* device, bool restoreSettings);

}  // namespace platform
