// The one serial port of the program. Every build links exactly one back-end
// that defines the four operations; nothing above this header knows which.
#pragma once

#include <cstdint>
#include <functional>

// The speed every session opens the port at: the receiver and a radio cabled
// straight to the PC both talk at 9600 baud.
constexpr int16_t SESSION_BAUD = 9600;

struct ComPort {
  int16_t port = -1;            // -1 closed, 0 the first serial port (COM1), 1 the second
  int16_t baud = SESSION_BAUD;  // the speed last given to open

  // Opens portIndex (0 COM1, 1 COM2) at baud, 8N1, no flow control.
  // Reports no failure: a port that does not work shows itself as silence.
  void open(int16_t portIndex, int16_t baud);
  // Releases the port; does nothing when it is closed.
  void close();
  // Sends the low 8 bits; nothing on a closed port.
  void putByte(int16_t byte);
  // Sends count bytes back to back, as count putByte calls would, in one
  // write to the device (a request the far end answers once it is whole);
  // nothing on a closed port or for a count of 0 or less.
  void putBytes(const uint8_t* bytes, int count);
  // The next received byte 0-255, or -1 at once when none waits or closed.
  int16_t getByte();
  // True when the last open found a device to talk to. The menus never ask:
  // for them a port that does not work is silence.
  bool ready() const;
  // True while the device behind the open port is lost (an adapter pulled
  // out): what is put meanwhile never reaches the line.
  bool lost() const;
};

extern ComPort comPort;

// Sees every byte the port puts on the line and every byte it hands up, the
// ones open sends and throws away included; for a trace of the traffic.
struct PortTap {
  std::function<void(uint8_t byte)> sent;
  std::function<void(uint8_t byte)> received;
};
// nullptr removes it.
void setPortTap(const PortTap* tap);
// Called by the back-ends.
void tapSent(uint8_t byte);
void tapReceived(uint8_t byte);

// Closes the global port; registered with the at-exit list at start-up.
void exitHook();
