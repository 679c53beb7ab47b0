/*
 * Sorts raw tty bytes into data and error bytes with a three-state machine; d.state is all it
 * remembers, so a mark cut by a read resumes on the next call.
 */
#include "platform/line_marks.h"

namespace platform {

int decodeLineMarks(LineMarkDecoder& d, const uint8_t* raw, int count, SerialByte* out) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t b = raw[i];
    switch (d.state) {
      case 0:
        if (b == 0xFF)
          d.state = 1;
        else
          out[n++] = {b, false};
        break;
      case 1:
        if (b == 0x00) {
          d.state = 2;
        } else if (b == 0xFF) {
          out[n++] = {0xFF, false};
          d.state = 0;
        } else {
          // The 0xFF before it is dropped: FF 41 gives only 41 with its error flag.
          out[n++] = {b, true};
          d.state = 0;
        }
        break;
      default:
        out[n++] = {b, true};  // parity or framing error, or a break (0)
        d.state = 0;
        break;
    }
  }
  return n;
}

}  // namespace platform
