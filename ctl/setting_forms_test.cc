#include "ctl/setting_forms.h"

#include <gtest/gtest.h>

#include <algorithm>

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
        Json settings{{form.name, value}};
        // A value that needs a companion (a repeater's group, a unit) says
        // which; with a value of the companion's range that fits, it is taken.
        for (std::string reason = table.checkShape(settings); !reason.empty();
             reason = table.checkShape(settings)) {
          const std::string companion = reason.substr(0, reason.find(':'));
          const auto other = std::find_if(forms.begin(), forms.end(),
                                          [&](const SettingForm& f) { return f.name == companion; });
          ASSERT_TRUE(other != forms.end()) << text << ": " << reason;
          ASSERT_EQ(other->kind, "whole") << companion;
          long long fits = other->low;
          for (; fits <= other->high; ++fits) {
            settings[companion] = fits;
            if (table.checkShape(settings).rfind(companion + ":", 0) != 0) break;
          }
          ASSERT_LE(fits, other->high) << text << ": no " << companion << " fits";
        }
      }
    }
  }
}
