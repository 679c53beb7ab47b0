// The one serial port of the program. Every build links exactly one back-end
// that defines the four operations; nothing above this header knows which.
#pragma once

#include <cstdint>

struct ComPort {
  int16_t port = -1;    // -1 closed, 0 the first serial port (COM1), 1 the second
  int16_t baud = 9600;  // the speed last given to open

  // Opens portIndex (0 COM1, 1 COM2) at baud, 8N1, no flow control.
  // Reports no failure: a port that does not work shows itself as silence.
  void open(int16_t portIndex, int16_t baud);
  // Releases the port; does nothing when it is closed.
  void close();
  // Sends the low 8 bits; nothing on a closed port.
  void putByte(int16_t byte);
  // The next received byte 0-255, or -1 at once when none waits or closed.
  int16_t getByte();
};

extern ComPort comPort;

// Closes the global port; registered with the at-exit list at start-up.
void exitHook();
