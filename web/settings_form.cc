/*
 * Builds the settings JSON afresh on each call by walking the family tables.
 */
#include "web/settings_form.h"

#include "ctl/options.h"
#include "ctl/setting_forms.h"

Json familyForms() {
  Json families = Json::array();
  for (const RadioFamily* family : allFamilies()) {
    Json settings = Json::array();
    for (const SettingForm& form : settingForms(*family)) {
      Json one{{"name", form.name}, {"kind", form.kind}, {"help", form.help}, {"optional", form.optional}};
      // A reader must look at kind first: "whole" carries low and high and no choices, while other
      // kinds carry choices and no bounds.
      if (form.kind == "whole") {
        one["low"] = form.low;
        one["high"] = form.high;
      } else {
        one["choices"] = form.choices;
      }
      if (!form.choicesFrom.empty()) one["choices-from"] = form.choicesFrom;
      settings.push_back(one);
    }
    families.push_back({{"name", family->name}, {"settings", settings}});
  }
  return families;
}

bool familyKnown(const std::string& name) { return findFamily(name) != nullptr; }
