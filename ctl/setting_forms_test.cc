#include "ctl/setting_forms.h"

#include <gtest/gtest.h>

#include "family/family.h"

// Every setting a form offers is one show lists, in its order, and every
// value it offers is one set's NAME=VALUE takes.
TEST(SettingForms, OfferWhatShowListsAndSetTakes) {
  for (const RadioFamily* family : allFamilies()) {
    SCOPED_TRACE(family->name);
    const RadioFamily& table = *family;
    const std::vector<SettingForm> forms = settingForms(table);
    ASSERT_EQ(static_cast<int>(forms.size()), table.shownCount);
    for (size_t i = 0; i < forms.size(); ++i) {
      const SettingForm& form = forms[i];
      SCOPED_TRACE(form.name);
      EXPECT_EQ(form.name, table.shown[i].key);
      EXPECT_EQ(form.optional, table.shown[i].optional);
      EXPECT_FALSE(form.help.empty());
      std::vector<std::string> values = form.choices;
      if (form.kind == "whole") {
        ASSERT_LE(form.low, form.high);
        values = {std::to_string(form.low), std::to_string(form.high)};
      } else {
        ASSERT_EQ(form.kind, "choice");
        // Its values are listed here, or each radio tells its own.
        EXPECT_NE(form.choices.empty(), form.choicesFrom.empty());
      }
      for (const std::string& text : values) {
        Json value;
        EXPECT_EQ(table.value(form.name, text, value), "") << text;
        // A role goes with the group or unit it needs: judged together.
        if (form.name == "role") continue;
        EXPECT_EQ(table.checkShape(Json{{form.name, value}}), "") << text;
      }
    }
  }
}
