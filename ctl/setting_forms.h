// What each radio family's settings take, for a front end that builds its
// form from them instead of knowing the families: a setting's name, the
// kind of value, the values offered, a line of help. The values are the
// ones set's NAME=VALUE takes; each family's entry gives them
// (familySettings(), family/family.h).
#pragma once

#include <string>
#include <vector>

#include "family/family.h"

struct SettingForm {
  std::string name;
  // "choice": one of choices; "whole": a whole number from low to high.
  std::string kind;
  std::vector<std::string> choices;
  long long low = 0;
  long long high = 0;
  // Where a radio's read tells its own choices (a details key of show, each
  // entry's "number" the value), or "".
  std::string choicesFrom;
  std::string help;
  // Only some values of other settings take it (show leaves it out then).
  bool optional = false;
};

// Every family vantrelctl drives, in the order of its help.
const std::vector<const RadioFamily*>& allFamilies();

// The family's settings in the order show lists them.
std::vector<SettingForm> settingForms(const RadioFamily& family);
