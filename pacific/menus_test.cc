/*
 * Checks the text, keys and stored choices of the settings screen, the CHANGE PARAMETERS menu and
 * its selection menus. Each screen test queues keys on a virtual console, runs one screen function
 * to its end and compares the whole transcript, so a redraw too many or too few fails as surely as
 * a wrong word. The expected text is put together from the builders and menu constants at the top.
 * Two sets of values in the radio record matter throughout: the image bytes, which the settings
 * screen shows, and the chosen values, which the menus edit. beginPacificEdit copies the first
 * into the second, so it runs before a test that enters the change menu directly.
 */
#include "pacific/menus.h"

#include <gtest/gtest.h>

#include <string>

#include "io/console.h"
#include "pacific/pacific_test_support.h"
#include "pacific/programming.h"
#include "testbench/virtual_console.h"

namespace {

using pacific_test::radioWithImage;

// The key lines are appended directly, so lines must end with a newline of its own.
std::string settingsScreen(const std::string& lines) { return "\n\n" + lines + "(C) change\n(Q) back"; }

std::string changeMenu(const std::string& lines) {
  return "\n\nCHANGE PARAMETERS\n" + lines + "(A) Accept\n(Q) back";
}

// Each key is the channel number as one hex digit, so B is channel 11 and F is 15. Channels 5, 9
// and 14 have no row because this image does not program them; other tests press 5 for that
// reason.
const char* const kSelectType0 =
    "\n\nSELECT CHANNEL\n"
    "(0) (tx=450.0000 rx=450.0000)\n"
    "(1) (tx=450.1250 rx=450.1250)\n"
    "(2) (tx=451.5000 rx=451.5000)\n"
    "(3) (tx=455.0250 rx=455.0250)\n"
    "(4) (tx=460.0125 rx=465.0125)\n"
    "(6) (tx=461.0375 rx=461.0375)\n"
    "(7) (tx=462.5500 rx=462.5500)\n"
    "(8) (tx=463.2500 rx=468.2500)\n"
    "(A) (tx=464.5000 rx=464.5000)\n"
    "(B) (tx=466.7625 rx=466.7625)\n"
    "(C) (tx=467.7250 rx=467.7250)\n"
    "(D) (tx=469.9875 rx=469.9875)\n"
    "(F) (tx=458.3375 rx=458.3375)\n";

const char* const kSelectSensitivity = "\n\nSELECT SENSITIVITY\n(H) High\n(M) Moderate\n(L) Low\n";
const char* const kSelectSpeed = "\n\nSELECT TRANSMISSION SPEED\n(4) 4800 baud\n(9) 9600 baud\n";

// The rows cover radio types 0 to 4. The type4 row also pins that a channel above 9 is shown in
// decimal here, as 10, where the selection menu would offer it as A.
TEST(PacificSettingsScreen, ShowsEveryShippedImage) {
  const struct {
    const char* image;
    const char* lines;
  } cases[] = {
      {"type0",
       "Model RFM96W\nSensitivity Moderate\nChannel 2 (tx=451.5000 rx=451.5000)\nLink speed 9600 baud\n"},
      {"type1",
       "Model RDDR96\nSensitivity High\nChannel 0 (tx=450.0125 rx=450.0125)\nLink speed 4800 baud\n"},
      {"type2", "Model RFM96S\nSensitivity Low\nChannel 4 (tx=460.0125 rx=465.0125)\nLink speed 9600 baud\n"},
      {"type3", "Model Generic\nSensitivity High\nChannel 0 (tx=0.0000 rx=0.0000)\nLink speed 9600 baud\n"},
      {"type4",
       "Model TM32\nSensitivity Moderate\nChannel 10 (tx=464.5000 rx=464.5000)\nLink speed 9600 baud\n"},
  };
  for (const auto& c : cases) {
    sim::VirtualConsole console;
    PacificRadio radio = radioWithImage(c.image);
    // The explicit length 3 is needed: built from the bare literal, the string would end at the
    // NUL and the Q that leaves the screen would never be typed.
    console.type(std::string("x\0Q", 3));  // an unknown key and a NUL redraw
    EXPECT_EQ(showPacificSettings(radio), Outcome::Back);
    const std::string screen = settingsScreen(c.lines);
    EXPECT_EQ(console.transcript(), screen + screen + screen) << c.image;
  }
}

TEST(PacificSettingsScreen, EscLeavesAndCurrentValuesComeFromTheImage) {
  sim::VirtualConsole console;
  PacificRadio radio = radioWithImage("type0");
  radio.image[CurrentChannel] = 5;      // not programmed
  // The name is looked up with the low two bits, and 7 & 3 = 3 gives Off.
  radio.image[CurrentSensitivity] = 7;  // low bits 3
  radio.image[CurrentLinkSpeed] = 2;
  radio.chosenChannel = 11;  // chosen values play no part here
  console.type("\x1b");
  showPacificSettings(radio);
  EXPECT_EQ(console.transcript(),
            settingsScreen(
                "Model RFM96W\nSensitivity Off\nChannel 5 (tx=0.0000 rx=0.0000)\nLink speed 4800 baud\n"));
}

TEST(PacificSettingsScreen, ChannelOutsideTheTableShowsAsUnprogrammed) {
  sim::VirtualConsole console;
  PacificRadio radio = radioWithImage("type0");
  // The table has channels 0 to 15. A number beyond it is still shown as stored, with both
  // frequencies 0.
  radio.image[CurrentChannel] = 200;
  console.type("cqq");  // nothing changed: CHANGE PARAMETERS is left silently
  showPacificSettings(radio);
  const std::string settings = settingsScreen(
      "Model RFM96W\nSensitivity Moderate\nChannel 200 (tx=0.0000 rx=0.0000)\nLink speed 9600 baud\n");
  EXPECT_EQ(
      console.transcript(),
      settings +
          changeMenu(
              "(S) Sensitivity Moderate\n(C) Channel 200 (tx=0.0000 rx=0.0000)\n(L) Link speed 9600 baud\n") +
          settings);
}

TEST(PacificChangeParameters, PickAChannelThenDropIt) {
  sim::VirtualConsole console;
  PacificRadio radio = radioWithImage("type0");
  // c: SELECT CHANNEL; x (no digit) and 5 (not programmed) redraw; B takes 11.
  // Q asks; the answers n, ESC and z keep the menu with 11; q, Y leave.
  console.type("cx5BQnQ");
  // Together the queued keys make four attempts to leave: Q n, Q ESC, q z and q Y.
  console.typeKey(KEY_ESC);
  console.type("QzqY");
  beginPacificEdit(radio);
  changePacificParameters(radio);
  const std::string current = changeMenu(
      "(S) Sensitivity Moderate\n(C) Channel 2 (tx=451.5000 rx=451.5000)\n(L) Link speed 9600 baud\n");
  const std::string picked = changeMenu(
      "(S) Sensitivity Moderate\n(C) Channel 11 (tx=466.7625 rx=466.7625)\n(L) Link speed 9600 baud\n");
  const std::string ask = "\nIgnore changes (y/n)?";
  // The channel list is drawn three times: on entry, after x and after 5. The first three
  // questions are each followed by the menu again; the fourth is answered Y, so nothing is drawn
  // after it.
  EXPECT_EQ(console.transcript(), current + kSelectType0 + kSelectType0 + kSelectType0 + picked + ask +
                                      picked + ask + picked + ask + picked + ask);
  EXPECT_EQ(radio.chosenChannel, 11);
  EXPECT_EQ(radio.image[CurrentChannel], 2);  // only a programming pass changes the image
}

TEST(PacificChangeParameters, DroppedEditsDoNotComeBack) {
  sim::VirtualConsole console;
  PacificRadio radio = radioWithImage("type0");
  // Opens the menu, picks channel 3, leaves and consents to drop it, then opens the menu again.
  // The second visit must start from the image's channel 2, and its q must leave without a
  // question because nothing is pending any more.
  console.type(
      "c"
      "c3"
      "qy"
      "c"
      "q"
      "q");
  showPacificSettings(radio);
  const std::string current = changeMenu(
      "(S) Sensitivity Moderate\n(C) Channel 2 (tx=451.5000 rx=451.5000)\n(L) Link speed 9600 baud\n");
  const std::string picked = changeMenu(
      "(S) Sensitivity Moderate\n(C) Channel 3 (tx=455.0250 rx=455.0250)\n(L) Link speed 9600 baud\n");
  const std::string settings = settingsScreen(
      "Model RFM96W\nSensitivity Moderate\nChannel 2 (tx=451.5000 rx=451.5000)\nLink speed 9600 baud\n");
  EXPECT_EQ(console.transcript(), settings + current + kSelectType0 + picked + "\nIgnore changes (y/n)?" +
                                      settings + current + settings);
}

TEST(PacificSelectChannel, TypeThreeListsNothingAndOnlyEscLeaves) {
  sim::VirtualConsole console;
  PacificRadio radio = radioWithImage("type3");
  // Key 0 would store the value already here, so the four draws, not the final 0, show that it was
  // refused. An accepted f would have left 15.
  radio.chosenChannel = 0;
  console.type("0fq\x1b");
  selectChannel(radio);
  const std::string empty = "\n\nSELECT CHANNEL\n";
  EXPECT_EQ(console.transcript(), empty + empty + empty + empty);
  EXPECT_EQ(radio.chosenChannel, 0);
}

TEST(PacificSelectChannel, EscKeepsTheChoice) {
  sim::VirtualConsole console;
  PacificRadio radio = radioWithImage("type0");
  // No key in the menu can produce 200, so finding it afterwards shows that ESC neither stores nor
  // clamps the choice.
  radio.chosenChannel = 200;
  console.type("\x1b");
  selectChannel(radio);
  EXPECT_EQ(console.transcript(), kSelectType0);
  EXPECT_EQ(radio.chosenChannel, 200);
}

// The two small menus: sensitivity lists three but takes "O" (off) too, the
// speed takes its two digits only. Each row: the menu, the keys, how often the
// menu is drawn and the choice left (starting from 1 and from 0).
TEST(PacificSelectSensitivityAndSpeed, TakeTheirOwnKeysOnly) {
  const struct {
    bool sensitivity;  // else the transmission speed
    const char* keys;
    int draws;
    int16_t chosen;
  } cases[] = {
      {true, "h", 1, 0},  {true, "M", 1, 1},    {true, "l", 1, 2},     {true, "o", 1, 3},
      {true, "O", 1, 3},  {true, "x4o", 3, 3},  {true, "\x1b", 1, 1},  {false, "4", 1, 2},
      {false, "9", 1, 3}, {false, "8a9", 3, 3}, {false, "\x1b", 1, 0},
  };
  for (const auto& c : cases) {
    sim::VirtualConsole console;
    PacificRadio radio = radioWithImage("type0");
    // The two starting values differ, which lets the last check notice a menu that writes to the
    // other field. Speed 0 is also neither of the codes the keys store, 2 for 4800 and 3 for 9600.
    radio.chosenSensitivity = 1;
    radio.chosenLinkSpeed = 0;
    console.type(c.keys);
    c.sensitivity ? selectSensitivity(radio) : selectTransmissionSpeed(radio);
    std::string expected;
    for (int i = 0; i < c.draws; ++i) expected += c.sensitivity ? kSelectSensitivity : kSelectSpeed;
    const char* menu = c.sensitivity ? "sensitivity " : "speed ";
    EXPECT_EQ(console.transcript(), expected) << menu << c.keys;
    EXPECT_EQ(c.sensitivity ? radio.chosenSensitivity : radio.chosenLinkSpeed, c.chosen) << menu << c.keys;
    EXPECT_EQ(c.sensitivity ? radio.chosenLinkSpeed : radio.chosenSensitivity, c.sensitivity ? 0 : 1)
        << menu << c.keys << ": the other choice stays";
  }
}

TEST(PacificChangeParameters, SensitivityAndSpeedShowAsChosen) {
  sim::VirtualConsole console;
  PacificRadio radio = radioWithImage("type0");
  // Sets Off, then 4800, so the second redraw must show both edits together. ESC then asks the
  // same question as Q, and y leaves.
  console.type(
      "so"
      "l4"
      "\x1b"
      "y");
  beginPacificEdit(radio);
  changePacificParameters(radio);
  EXPECT_EQ(
      console.transcript(),
      changeMenu(
          "(S) Sensitivity Moderate\n(C) Channel 2 (tx=451.5000 rx=451.5000)\n(L) Link speed 9600 baud\n") +
          kSelectSensitivity +
          changeMenu(
              "(S) Sensitivity Off\n(C) Channel 2 (tx=451.5000 rx=451.5000)\n(L) Link speed 9600 baud\n") +
          kSelectSpeed +
          changeMenu(
              "(S) Sensitivity Off\n(C) Channel 2 (tx=451.5000 rx=451.5000)\n(L) Link speed 4800 baud\n") +
          "\nIgnore changes (y/n)?");
}

// Values are compared as the user sees them, not as raw codes. Sensitivity 5 & 3 = 1 is Moderate,
// just like 1. Only the 4800 code reads as 4800, so speed codes 0 and 1 count as 9600 and equal a
// chosen 3. The channel is compared by number, even outside the table.
TEST(PacificChanges, PendingByNameByIndexAndByBaud) {
  const struct {
    const char* legend;
    uint8_t sensitivity, channel, speed;  // in the image
    int16_t chosenS, chosenC, chosenL;    // picked
    bool pending;
  } cases[] = {
      {"all equal", 1, 2, 3, 1, 2, 3, false},
      {"sensitivity 5 shows as Moderate like 1", 1, 2, 3, 5, 2, 3, false},
      {"image sensitivity 7 is Off like chosen 3", 7, 2, 3, 3, 2, 3, false},
      {"Moderate to Off", 1, 2, 3, 3, 2, 3, true},
      {"another channel", 1, 2, 3, 1, 11, 3, true},
      {"channel 200 kept", 1, 200, 3, 1, 200, 3, false},
      {"9 chosen over speed code 0: both 9600", 1, 2, 0, 1, 2, 3, false},
      {"9 chosen over speed code 1", 1, 2, 1, 1, 2, 3, false},
      {"4800 chosen over 9600", 1, 2, 3, 1, 2, 2, true},
      {"9600 chosen over 4800", 1, 2, 2, 1, 2, 3, true},
  };
  for (const auto& c : cases) {
    PacificRadio radio{};
    radio.image[CurrentSensitivity] = c.sensitivity;
    radio.image[CurrentChannel] = c.channel;
    radio.image[CurrentLinkSpeed] = c.speed;
    radio.chosenSensitivity = c.chosenS;
    radio.chosenChannel = c.chosenC;
    radio.chosenLinkSpeed = c.chosenL;
    EXPECT_EQ(pacificChangesPending(radio), c.pending) << c.legend;
  }
}

TEST(PacificChanges, IgnoreQuestionTakesOnlyY) {
  const struct {
    int key;
    int16_t result;
  } cases[] = {{'y', 1}, {'Y', 1}, {'n', 0}, {'N', 0}, {KEY_ESC, 0}, {'q', 0}, {0, 0}};
  for (const auto& c : cases) {
    sim::VirtualConsole console;
    PacificRadio radio = radioWithImage("type0");
    beginPacificEdit(radio);
    // Differs from the image's channel 2, so a change is pending; without it the function would
    // return 1 and never ask.
    radio.chosenChannel = 3;
    console.typeKey(c.key);
    EXPECT_EQ(confirmPacificDiscard(radio), c.result) << c.key;
    EXPECT_EQ(console.transcript(), "\nIgnore changes (y/n)?");
  }
  sim::VirtualConsole console;
  PacificRadio radio = radioWithImage("type0");
  beginPacificEdit(radio);
  EXPECT_EQ(confirmPacificDiscard(radio), 1);  // nothing pending: no question, no key
  EXPECT_EQ(console.transcript(), "");
}

TEST(PacificChanges, AcceptWithNothingChangedSendsNothing) {
  pacific_test::InSetup bench("type0");
  // Stops the test here if the probe failed, since an empty list of sent frames would then prove
  // nothing.
  ASSERT_TRUE(bench.probeOk);
  // Must come before beginPacificEdit, which copies this byte into the chosen speed. Pressing 9
  // later makes the chosen code 3 against 0 in the image, yet both read as 9600.
  bench.record.image[CurrentLinkSpeed] = 0;  // "9" over code 0 changes nothing shown
  // a; 9 chosen; a; picking the current channel; a; leave.
  bench.console.type(
      "a"
      "l9a"
      "c2a"
      "q");
  beginPacificEdit(bench.record);
  changePacificParameters(bench.record);
  const std::string menu = changeMenu(
      "(S) Sensitivity Moderate\n(C) Channel 2 (tx=451.5000 rx=451.5000)\n(L) Link speed 9600 baud\n");
  // Each a only redraws the menu, which accounts for the pairs: the opening draw and the first a,
  // the return from the speed menu and the second a, the return from the channel list and the
  // third a.
  EXPECT_EQ(bench.console.transcript(),
            menu + menu + kSelectSpeed + menu + menu + kSelectType0 + menu + menu);
  EXPECT_EQ(bench.sentSinceStart(), std::vector<std::string>{});
  // The line's clock has not moved either, so Accept did not wait for a reply.
  EXPECT_EQ(bench.line.nowMs(), bench.start);
}

}  // namespace
