#include "web/qr.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The lines read back into modules, the quiet zone with them: each
// character two modules, upper and lower.
QrModules readBack(const std::vector<std::string>& lines) {
  QrModules rows;
  for (const std::string& line : lines) {
    std::vector<bool> upper, lower;
    for (size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        upper.push_back(false);
        lower.push_back(false);
        ++i;
        continue;
      }
      const std::string c = line.substr(i, 3);
      EXPECT_TRUE(c == "\u2588" || c == "\u2580" || c == "\u2584") << line;
      upper.push_back(c != "\u2584");
      lower.push_back(c != "\u2580");
      i += 3;
    }
    rows.push_back(upper);
    rows.push_back(lower);
  }
  return rows;
}

}  // namespace

TEST(WebQr, TwoRowsALineInsideAQuietZone) {
  // An odd size: the last line's lower half is the quiet zone's.
  const QrModules modules{{true, false, true}, {false, true, false}, {true, true, false}};
  const std::vector<std::string> lines = qrLines(modules);
  ASSERT_EQ(lines.size(), 6u);  // (3 + 2 * 4) rows, two a line
  EXPECT_EQ(lines[0], std::string(11, ' '));
  EXPECT_EQ(lines[1], std::string(11, ' '));
  EXPECT_EQ(lines[2], "    \u2580\u2584\u2580    ");  // rows 0 and 1
  EXPECT_EQ(lines[3], "    \u2580\u2580     ");       // row 2, and the zone below
  const QrModules back = readBack(lines);
  ASSERT_EQ(back.size(), 12u);
  for (size_t y = 0; y < 11; ++y)
    for (size_t x = 0; x < 11; ++x) {
      const bool inside = y >= 4 && y < 7 && x >= 4 && x < 7;
      EXPECT_EQ(back[y][x], inside && modules[y - 4][x - 4]) << y << "," << x;
    }
}

TEST(WebQr, ThePairingAddressAsACode) {
  const std::string url = "https://192.168.4.1:8470/?code=3f0c9d1e8a7b6c5d4e3f2a1b";
  const QrModules modules = qrEncode(url);
  if (!qrBuiltIn()) {
    EXPECT_TRUE(modules.empty());
    EXPECT_EQ(qrTerminalText(url), "");
    return;
  }
  // A version's size, square.
  const size_t size = modules.size();
  ASSERT_GE(size, 21u);
  EXPECT_EQ((size - 17) % 4, 0u);
  for (const auto& row : modules) ASSERT_EQ(row.size(), size);
  // The finder patterns in three corners, each with its light separator:
  // dark ring, light ring, dark 3 x 3 core.
  auto finderAt = [&](size_t top, size_t left) {
    for (size_t y = 0; y < 7; ++y)
      for (size_t x = 0; x < 7; ++x) {
        const size_t ring = std::max(y > 3 ? y - 3 : 3 - y, x > 3 ? x - 3 : 3 - x);
        if (modules[top + y][left + x] != (ring != 2)) return false;
      }
    return true;
  };
  EXPECT_TRUE(finderAt(0, 0));
  EXPECT_TRUE(finderAt(0, size - 7));
  EXPECT_TRUE(finderAt(size - 7, 0));
  EXPECT_FALSE(finderAt(size - 7, size - 7));
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_FALSE(modules[7][i]) << i;
    EXPECT_FALSE(modules[i][7]) << i;
    EXPECT_FALSE(modules[7][size - 1 - i]) << i;
    EXPECT_FALSE(modules[size - 8][i]) << i;
  }
  // The timing pattern between them: dark and light by turns.
  for (size_t i = 8; i < size - 8; ++i) {
    EXPECT_EQ(modules[6][i], i % 2 == 0) << i;
    EXPECT_EQ(modules[i][6], i % 2 == 0) << i;
  }
  // Drawn with its quiet zone, coloured dark on light line by line.
  const QrModules back = readBack(qrLines(modules));
  ASSERT_EQ(back.size(), (size + 8 + 1) / 2 * 2);
  for (size_t y = 0; y < back.size(); ++y)
    for (size_t x = 0; x < size + 8; ++x) {
      const bool inside = y >= 4 && y < size + 4 && x >= 4 && x < size + 4;
      ASSERT_EQ(back[y][x], inside && modules[y - 4][x - 4]) << y << "," << x;
    }
  const std::string text = qrTerminalText(url);
  std::istringstream lines(text);
  std::string line;
  size_t count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_EQ(line.rfind("\x1b[30;47;107m", 0), 0u);
    EXPECT_EQ(line.substr(line.size() - 4), "\x1b[0m");
  }
  EXPECT_EQ(count, (size + 9) / 2);
  EXPECT_EQ(qrEncode(std::string(8000, 'x')), QrModules()) << "too long for any code";
}
