#include "pacific/rover.h"

#include <gtest/gtest.h>

#include "pacific/pacific_test_support.h"

namespace {

using pacific_test::radioWithImage;

// The shipped images decode to one plan whatever their radio type: the
// channel that receives where a base transmits is the same in each.
TEST(PacificRover, TheChannelThatReceivesWhereTheBaseTransmitsInEveryRadioType) {
  struct Case {
    const char* legend;
    double baseTransmits;
    int16_t channel;
    uint16_t receiving;
  } cases[] = {
      {"a split channel's reverse pair: channel 4 receives on 465.0125", 465.0125, 4, 1u << 4},
      {"another split channel", 468.25, 8, 1u << 8},
      {"a simplex channel", 451.5, 2, 1u << 2},
      {"compared as shown, to four decimals", 451.50004, 2, 1u << 2},
      {"a tenth of a kHz off is another frequency", 451.5001, -1, 0},
      {"the base's receive frequency is not heard: no channel receives on 460.0125", 460.0125, -1, 0},
  };
  for (const char* image : {"type0", "type1", "type2", "type4"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(image) + ": " + c.legend);
      const PacificRoverChoice choice = pacificRoverChoice(radioWithImage(image), c.baseTransmits, 9600);
      EXPECT_EQ(choice.channel, c.channel);
      EXPECT_EQ(choice.receiving, c.receiving);
    }
  }
}

TEST(PacificRover, TheLowestOfSeveralAndNeverAnUnprogrammedChannel) {
  PacificRadio rover = radioWithImage("type0");
  // Channel 0 (450.0000 both ways) copied into 9 and 14; channel 5 is empty.
  for (int i = 0; i < 6; ++i) {
    rover.image[ChannelTable + 6 * 9 + i] = rover.image[ChannelTable + i];
    rover.image[ChannelTable + 6 * 14 + i] = rover.image[ChannelTable + i];
  }
  PacificRoverChoice choice = pacificRoverChoice(rover, 450.0, 9600);
  EXPECT_EQ(choice.channel, 0);
  EXPECT_EQ(choice.receiving, (1u << 0) | (1u << 9) | (1u << 14));
  // An entry with a receive triple but no transmit triple is not programmed.
  for (int i = 3; i < 6; ++i) rover.image[ChannelTable + i] = 0;
  choice = pacificRoverChoice(rover, 450.0, 9600);
  EXPECT_EQ(choice.channel, 9);
  EXPECT_EQ(choice.receiving, (1u << 9) | (1u << 14));
  // A radio type whose channels cannot be shown has none to offer.
  EXPECT_EQ(pacificRoverChoice(radioWithImage("type3"), 450.0, 9600).channel, -1);
}

TEST(PacificRover, TheBasesLinkSpeedAsTheCodeWritten) {
  const PacificRadio rover = radioWithImage("type0");
  EXPECT_EQ(pacificRoverChoice(rover, 451.5, 4800).linkSpeed, LINK_4800);
  EXPECT_EQ(pacificRoverChoice(rover, 451.5, 9600).linkSpeed, LINK_9600);
  EXPECT_EQ(pacificRoverChoice(rover, 451.5, 19200).linkSpeed, -1);
}

}  // namespace
