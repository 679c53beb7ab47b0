// What check judges: the radios that profiles describe, as one link. The
// rules are each family's (RadioFamily::checkLink); these are their words.
#pragma once

#include <string>
#include <vector>

#include "family/values.h"

// One radio, as its profile describes it.
struct CheckedProfile {
  std::string name;   // the file name as given
  Json profile;       // the whole profile, as readAnyProfile gives it
  bool base = false;  // --base named it: the radio that transmits, where the family asks for one
};

// Something that keeps the radios from forming one link ("mismatch"), or
// that may, as far as the profiles given tell ("warning").
struct Finding {
  std::string severity;  // "mismatch" or "warning"
  std::string profile;   // the file name as given; "" for the radios as a whole
  std::string setting;   // a settings key, "transmits" or "role"
  std::string text;      // one sentence, without the profile and the setting
};

struct CheckReport {
  std::vector<Finding> findings;  // in the order of the rules, each over the radios in order
  Json radios;                    // what each profile says, briefly, in order
};

inline std::string missing(const CheckedProfile& radio, const char* key) {
  return radio.name + ": settings." + key + ": missing; check compares it";
}

inline void mismatch(CheckReport& report, const std::string& profile, const char* setting,
                     const std::string& text) {
  report.findings.push_back({"mismatch", profile, setting, text});
}

inline void warning(CheckReport& report, const std::string& profile, const char* setting,
                    const std::string& text) {
  report.findings.push_back({"warning", profile, setting, text});
}
