// libFuzzer target: what a user hands vantrelctl before any radio is read.
// Whatever the input, a profile is taken or refused with a reason, never by
// an exception, and what it takes can be shown.
//
// Input: the text of a profile, read for each family; each of its lines is
// also given to set as NAME=VALUE.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/options.h"
#include "ctl/profile.h"
#include "family/family.h"

namespace {

// Every value of a taken request shows as text; what shows it must not throw.
void showAll(const RadioFamily& family, const Json& request) {
  for (const auto& [key, value] : request.items()) (void)family.settingText(key, value);
  (void)request.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (const RadioFamily* each : radioFamilies()) {
    const RadioFamily& family = *each;
    Json settings;
    if (parseProfile(text, family, settings).empty()) {
      if (!settings.is_object()) std::abort();  // a profile's settings are an object
      showAll(family, settings);
    }
    Json request;
    if (parseAssignments(family, lines, request).empty()) showAll(family, request);
  }
  return 0;
}
