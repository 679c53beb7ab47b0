// What reaches a terminal from outside the program: every control and every
// byte that is no UTF-8 escaped, letters of every script kept.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row pairs an input with the exact text escapedText must return, from plain ASCII through
// controls to malformed UTF-8 and valid letters. One loop runs them all through the function and
// compares whole strings.
TEST(EscapedText, HostileStringsAndTheLettersThatStay) {
  const struct {
    const char* legend;
    // A std::string, so that the NUL row can hold a zero byte: it passes its length, 4, while a
    // bare literal would end after the a.
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "RFM96W 451.5000", "RFM96W 451.5000"},
      {"ESC and a line break", "\x1b[2J\nx", "\\x1B[2J\\x0Ax"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
      {"the backslash", "a\\x1B", "a\\\\x1B"},
      {"CSI as UTF-8",
       "\xc2\x9b"
       "31mRED",
       "\\u009B31mRED"},
      {"the ends of the C1 controls", "\xc2\x80\xc2\x9f", "\\u0080\\u009F"},
      {"CSI as a raw byte",
       "\x9b"
       "31m",
       "\\x9B31m"},
      {"0xFF", "\xff.json", "\\xFF.json"},
      {"a lead byte cut short", "ab\xc3", "ab\\xC3"},
      {"an overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
      {"an overlong ESC", "\xe0\x80\x9b", "\\xE0\\x80\\x9B"},
      {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"letters beyond ASCII", "Z\xc3\xbcrich \xc2\xa0\xe6\x9d\xb1 \xf0\x9f\x93\xa1",
       "Z\xc3\xbcrich \xc2\xa0\xe6\x9d\xb1 \xf0\x9f\x93\xa1"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the legend tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(platform::escapedText(c.text), c.shown) << c.legend;
}

}  // namespace
