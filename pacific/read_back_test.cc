// After a Pacific Crest pass the three settings are read back: the screen
// shows what the radio keeps, and one line names what it did not take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pacific/pacific_test_support.h"
#include "pacific/programming.h"

namespace {

using pacific_test::framesOnly;
using pacific_test::InSetup;

TEST(PacificReadBack, TheSettingsTheRadioDidNotTakeAreNamedAndShownAsItKeepsThem) {
  const struct {
    const char* legend;
    std::vector<int> refused;
    int silentOnAddress;
    int32_t replyDelayMs;
    const char* line;  // after "Programming...", or ""
    uint8_t image[3];  // channel, link speed, sensitivity after the pass
  } cases[] = {
      {"all taken", {}, -1, 0, "", {11, 2, 2}},
      {"channel refused", {0x03}, -1, 0, "\nThe radio did not take: channel", {2, 2, 2}},
      {"all refused, named in the pass's order",
       {0x03, 0x05, 0x20},
       -1,
       0,
       "\nThe radio did not take: channel, link speed, sensitivity",
       {2, 3, 1}},
      {"late replies: the read back still right",
       {0x20},
       -1,
       300,
       "\nThe radio did not take: sensitivity",
       {11, 2, 1}},
      // The channel cannot be read back: the value the radio confirmed stays.
      {"channel not readable", {0x03}, 142, 0, "", {11, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    sim::PacificOptions options;
    options.refuseCommands = c.refused;
    options.silentOnAddress = c.silentOnAddress;
    options.faults.replyDelayMs = c.replyDelayMs;
    InSetup bench("type0", options);  // channel 2, 9600 (3), Moderate (1)
    ASSERT_TRUE(bench.probeOk);
    beginPacificEdit(bench.record);
    bench.record.chosenChannel = 11;
    bench.record.chosenLinkSpeed = LINK_4800;
    bench.record.chosenSensitivity = 2;
    EXPECT_EQ(acceptPacificChanges(bench.record), Outcome::Back);
    EXPECT_EQ(bench.console.transcript(), std::string("\nProgramming...") + c.line);
    EXPECT_EQ(bench.record.image[CurrentChannel], c.image[0]);
    EXPECT_EQ(bench.record.image[CurrentLinkSpeed], c.image[1]);
    EXPECT_EQ(bench.record.image[CurrentSensitivity], c.image[2]);
    // After StoreSettings, one ReadMemory each (five for one never answered).
    const std::vector<std::string> frames = framesOnly(bench.sentSinceStart());
    ASSERT_GE(frames.size(), 7u);
    EXPECT_EQ(frames[3], "01 1E E1");
    EXPECT_EQ(frames[4], "01 21 01 8E 4F");
    EXPECT_EQ(frames.back(), "01 21 01 97 46");
  }
}

TEST(PacificReadBack, NoLineBeforeTheCommunicationError) {
  sim::PacificOptions options;
  options.refuseCommands = {0x03};
  options.silentCommands = {0x1E};  // StoreSettings
  InSetup bench("type0", options);
  beginPacificEdit(bench.record);
  bench.record.chosenChannel = 11;
  EXPECT_EQ(acceptPacificChanges(bench.record), Outcome::PassFailed);
  EXPECT_EQ(bench.console.transcript(), "\nProgramming...\nCommunication error. Exiting.");
}

}  // namespace
