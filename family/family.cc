/*
 * Both functions only forward to the family's own table entry, so each visit starts with a fresh
 * record.
 */
#include "family/family.h"

Visit startVisit(const RadioFamily& family) { return Visit{family.newState(), false}; }

std::vector<SettingInfo> familySettings(const RadioFamily& family) { return family.settingsInfo(); }
