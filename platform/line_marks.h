// The marks a POSIX tty driver puts in the byte stream for line errors when
// PARMRK is on and ISTRIP off: 0xFF 0x00 b is a byte b received with a parity
// or framing error (0xFF 0x00 0x00 a break), 0xFF 0xFF a data byte 0xFF.
// Pure, so that a mark split across two reads is decoded the same as one read.
#pragma once

#include <cstdint>

#include "platform/serial_device.h"

namespace platform {

struct LineMarkDecoder {
  uint8_t state = 0;  // 1 after 0xFF, 2 after 0xFF 0x00
};

// Decodes count raw bytes into out (room for count entries: never more come
// out than went in) and returns how many came out. An unfinished mark at the
// end is kept for the next call. A 0xFF followed by anything but 0x00 or 0xFF
// is a damaged mark (a marking driver never sends it): the byte after it
// comes out marked as an error.
int decodeLineMarks(LineMarkDecoder& decoder, const uint8_t* raw, int count, SerialByte* out);

}  // namespace platform
