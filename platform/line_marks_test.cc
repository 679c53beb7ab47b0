// The driver's line-error marks, decoded in one read or split across reads.
#include "platform/line_marks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace platform {
namespace {

// Bytes as "b" (good) or "b!" (with a line error), e.g. "41 FF 00!".
std::string show(const std::vector<SerialByte>& bytes) {
  std::string out;
  // The longest piece is a space, two hex digits, "!" and the terminator: 5 bytes.
  char one[8];
  for (const SerialByte& b : bytes) {
    std::snprintf(one, sizeof one, "%s%02X%s", out.empty() ? "" : " ", b.byte, b.error ? "!" : "");
    out += one;
  }
  return out;
}

std::vector<SerialByte> decodeInReads(const std::vector<std::vector<uint8_t>>& reads) {
  // One decoder serves all reads of a case, so a mark begun in one read can finish in the next; a
  // new one per call keeps a leftover 0xFF out of the next case.
  LineMarkDecoder d;
  std::vector<SerialByte> out;
  for (const std::vector<uint8_t>& raw : reads) {
    // An empty read makes an empty buffer; with count 0 the decoder touches neither pointer.
    std::vector<SerialByte> got(raw.size());
    const int n = decodeLineMarks(d, raw.data(), static_cast<int>(raw.size()), got.data());
    EXPECT_LE(n, static_cast<int>(raw.size()));
    out.insert(out.end(), got.begin(), got.begin() + n);
  }
  return out;
}

TEST(LineMarks, Cases) {
  // Traced for {01 FF 00}, {55 02}: the first read gives 01 and leaves state 2, the second flags
  // 55 and returns to state 0, so 02 comes out plain: "01 55! 02".
  struct Case {
    const char* legend;
    std::vector<std::vector<uint8_t>> reads;
    const char* bytes;
  } cases[] = {
      {"plain bytes pass", {{0x41, 0x00, 0xFE}}, "41 00 FE"},
      {"plain error byte", {{0x41, 0xFF, 0x00, 0x42, 0x43}}, "41 42! 43"},
      {"an error byte 0xFF", {{0xFF, 0x00, 0xFF}}, "FF!"},
      {"doubled 0xFF is one data 0xFF", {{0xFF, 0xFF, 0x01}}, "FF 01"},
      {"two doubled 0xFF", {{0xFF, 0xFF, 0xFF, 0xFF}}, "FF FF"},
      {"a break", {{0x10, 0xFF, 0x00, 0x00, 0x11}}, "10 00! 11"},
      {"lone 0xFF at the end waits for the next read", {{0x41, 0xFF}}, "41"},
      {"lone 0xFF before a data byte: a damaged mark", {{0xFF, 0x41, 0x42}}, "41! 42"},
      {"doubled 0xFF split across two reads", {{0x41, 0xFF}, {0xFF, 0x42}}, "41 FF 42"},
      {"mark split after 0xFF", {{0xFF}, {0x00, 0x55}}, "55!"},
      {"mark split after 0xFF 0x00", {{0x01, 0xFF, 0x00}, {0x55, 0x02}}, "01 55! 02"},
      {"mark split over three reads", {{0xFF}, {0x00}, {0x00}}, "00!"},
      {"an empty read in between keeps the state", {{0xFF}, {}, {0xFF}}, "FF"},
  };
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the legend names the one that
  // failed.
  for (const Case& c : cases) EXPECT_EQ(show(decodeInReads(c.reads)), c.bytes) << c.legend;
}

}  // namespace
}  // namespace platform
