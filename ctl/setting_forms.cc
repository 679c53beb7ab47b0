// The settings' forms from the families' entries, so that a value offered
// here is one the menus and set take.
#include "ctl/setting_forms.h"

const std::vector<const RadioFamily*>& allFamilies() { return radioFamilies(); }

std::vector<SettingForm> settingForms(const RadioFamily& family) {
  std::vector<SettingForm> forms;
  for (const SettingInfo& info : familySettings(family)) {
    SettingForm form;
    form.name = info.name;
    // A whole number from low to high where nothing lists its values.
    form.kind = info.choices.empty() && info.choicesFrom.empty() ? "whole" : "choice";
    form.choices = info.choices;
    form.low = info.low;
    form.high = info.high;
    form.choicesFrom = info.choicesFrom;
    form.help = info.help;
    form.optional = info.optional;
    forms.push_back(form);
  }
  return forms;
}
