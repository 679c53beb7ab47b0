/*
 * Checks letter folding, printing and key reading against a virtual console. Each console test
 * creates its VirtualConsole first, scripts keys or an end request, then calls the free functions
 * and compares what they give with the console's record of output, errors and unread keys.
 */
#include "io/console.h"

#include <gtest/gtest.h>

#include <string>

#include "testbench/virtual_console.h"

namespace {

TEST(KeyFolding, OnlyAsciiLettersChangeCase) {
  struct Case {
    const char* legend;
    int16_t key, lower, upper;
  } cases[] = {
      {"capital letter", 'P', 'p', 'P'}, {"small letter", 's', 's', 'S'},
      {"first letter", 'A', 'a', 'A'},   {"last letter", 'Z', 'z', 'Z'},
      {"small a", 'a', 'a', 'A'},        {"small z", 'z', 'z', 'Z'},
      {"digit stays", '1', '1', '1'},    {"before A", '@', '@', '@'},
      {"after Z", '[', '[', '['},        {"before a", '`', '`', '`'},
      {"after z", '{', '{', '{'},        {"ESC stays", KEY_ESC, KEY_ESC, KEY_ESC},
      {"extended-key lead 0", 0, 0, 0},  {"scan code of Up (H)", 72, 'h', 72},
      {"high byte", 0xC4, 0xC4, 0xC4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(foldLower(c.key), c.lower) << c.legend;
    EXPECT_EQ(foldUpper(c.key), c.upper) << c.legend;
  }
}

TEST(Print, FormatsLongTextWhole) {
  sim::VirtualConsole console;
  const std::string longText(1000, 'x');
  // 1000 + 1 + 5 + 1 = 1007 characters, past the 256-byte buffer, so this takes the second
  // formatting pass.
  print("%s|%5d|", longText.c_str(), 42);
  EXPECT_EQ(console.transcript(), longText + "|   42|");
}

TEST(ReadKey, GivesBytesAsKeys) {
  sim::VirtualConsole console;
  // The length is given because the script starts with a null byte, which would otherwise end it
  // at once.
  console.type(std::string("\0H\xff", 3));
  EXPECT_EQ(readKey(), 0);
  EXPECT_EQ(readKey(), 72);
  EXPECT_EQ(readKey(), 255);
}

TEST(ReadKey, AnExtendedKeyIsOneKeyAboveEveryByte) {
  sim::VirtualConsole console;
  console.typeKey(KEY_EXTENDED);
  console.type("p");
  const int16_t key = readKey();
  EXPECT_EQ(key, KEY_EXTENDED);
  EXPECT_EQ(foldLower(key), KEY_EXTENDED) << "no letter to fold";
  EXPECT_EQ(foldUpper(key), KEY_EXTENDED);
  EXPECT_EQ(readKey(), 'p');
}

TEST(ReadKey, AfterAnEndEveryReadIsEscAndTakesNoKey) {
  struct Case {
    const char* legend;
    bool closes;
    int expectedEnd;
  } cases[] = {
      {"the console closed", true, END_CONSOLE_CLOSED},
      {"a signal asked for it", false, 15},
  };
  for (const Case& c : cases) {
    sim::VirtualConsole console;
    console.type("a");
    if (c.closes) {
      console.closeWhenScriptEnds();
      // The one scripted key has to be read first; the read after it finds the console closed.
      EXPECT_EQ(readKey(), 'a') << c.legend;
    } else {
      console.requestEnd(15);
    }
    EXPECT_EQ(readKey(), KEY_ESC) << c.legend;
    EXPECT_EQ(readKey(), KEY_ESC) << c.legend;
    EXPECT_EQ(endRequest(), c.expectedEnd) << c.legend;
    EXPECT_TRUE(endRequested()) << c.legend;
    // The signal case leaves its "a" unread, since readKey returns before asking for a key.
    EXPECT_EQ(console.keysLeft(), c.closes ? 0u : 1u) << c.legend;
    // One message for two reads: the second stops at the pending end.
    EXPECT_EQ(console.errors(), c.closes ? "console closed\n" : "") << c.legend;
  }
}

}  // namespace
