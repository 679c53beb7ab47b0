// The families' table as a front end sees it: each entry found by its name,
// the menus' and the scan's orders, and the settings a front end may offer
// taken by the family's own set.
#include "family/family.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(FamilyTable, EachEntryIsFoundByItsNameAndKeepsItsOwnKeys) {
  std::set<std::string> names;
  std::set<char> keys;
  for (const RadioFamily* family : radioFamilies()) {
    EXPECT_EQ(findFamily(family->name), family);
    EXPECT_TRUE(names.insert(family->name).second) << family->name;
    EXPECT_TRUE(keys.insert(family->menuKey).second) << family->name;
    // CONNECT TO's line offers the key, in capitals.
    EXPECT_EQ(std::string(family->menuLine).substr(0, 3),
              std::string("(") + static_cast<char>(family->menuKey - 'a' + 'A') + ")");
  }
  EXPECT_EQ(findFamily("auto"), nullptr);
  EXPECT_EQ(findFamily(""), nullptr);
}

TEST(FamilyTable, TheMenusAndTheScanTakeTheirOwnOrders) {
  ASSERT_EQ(familyNames(), (std::vector<std::string>{"pacific", "spread"}));
  // The spread-spectrum wake-up's bytes are data to a Pacific Crest radio:
  // it goes first, and the break's guard silence comes after it.
  const std::vector<const RadioFamily*> scan = familiesInScanOrder();
  ASSERT_EQ(scan.size(), 2u);
  EXPECT_STREQ(scan[0]->name, "spread");
  EXPECT_STREQ(scan[1]->name, "pacific");
}

TEST(FamilyTable, AVisitHoldsItsFamilysOwnRecord) {
  for (const RadioFamily* family : radioFamilies()) {
    Visit visit = startVisit(*family);
    EXPECT_TRUE(visit.state.has_value()) << family->name;
    EXPECT_FALSE(visit.foundInSetup);
    // A fresh record reads as nothing held, and a copy is a visit of its own.
    std::vector<std::string> notes;
    Visit copy = visit;
    EXPECT_EQ(family->settings(copy, notes), family->settings(visit, notes)) << family->name;
  }
}

// Each offered value as set takes it: a range by both ends, the others as
// they stand; set's check of the kind then takes what it made. (ctl's
// SettingForms test looks at the same through the forms.)
TEST(FamilySettings, EveryOfferedChoiceIsTakenBySet) {
  for (const RadioFamily* family : radioFamilies()) {
    const std::vector<SettingInfo> settings = familySettings(*family);
    ASSERT_FALSE(settings.empty()) << family->name;
    for (const SettingInfo& s : settings) {
      EXPECT_FALSE(s.help.empty()) << s.name;
      // A channel: each radio's table tells its own.
      if (!s.choicesFrom.empty()) {
        EXPECT_TRUE(s.choices.empty()) << s.name;
        continue;
      }
      std::vector<std::string> texts = s.choices;
      if (texts.empty()) {
        ASSERT_LE(s.low, s.high) << s.name;
        texts = {std::to_string(s.low), std::to_string(s.high)};
      }
      for (const std::string& text : texts) {
        Json value;
        EXPECT_EQ(family->value(s.name, text, value), "") << family->name << " " << s.name << "=" << text;
        // A role, its group and unit are judged together.
        if (s.name == "role" || s.name == "group" || s.name == "unit") continue;
        EXPECT_EQ(family->checkShape(Json{{s.name, value}}), "")
            << family->name << " " << s.name << "=" << text;
      }
    }
  }
}

TEST(FamilySettings, AValueOutsideTheChoicesIsRefused) {
  const RadioFamily& spread = *findFamily("spread");
  Json value;
  EXPECT_NE(spread.value("pps", "maybe", value), "");
  const RadioFamily& pacific = *findFamily("pacific");
  EXPECT_NE(pacific.checkShape(Json{{"link-speed", 1200}}), "");
  EXPECT_NE(pacific.checkShape(Json{{"sensitivity", "loud"}}), "");
}

}  // namespace
