#include "platform/text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

// The length of the UTF-8 sequence that starts text[at], and its code point;
// 0 where the bytes are no UTF-8 (a stray continuation byte, an overlong
// form, a surrogate, past U+10FFFF, cut short).
size_t utf8Sequence(const std::string& text, size_t at, uint32_t& code) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  uint32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3Fu);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string escapedText(const std::string& text) {
  std::string out;
  char escaped[12];
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\\') {
      out += "\\\\";
      ++at;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += text[at++];
    } else if (byte < 0x80) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
      ++at;
    } else if (uint32_t code = 0; const size_t length = utf8Sequence(text, at, code)) {
      // The C1 controls (CSI among them) act on a terminal as ESC does.
      if (code <= 0x9F) {
        std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(code));
        out += escaped;
      } else {
        out.append(text, at, length);
      }
      at += length;
    } else {
      // A byte that is no UTF-8 is shown as the byte it is.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
      ++at;
    }
  }
  return out;
}

}  // namespace platform
