/*
 * Lists each wanted setting a radio lacks or holds differently, with null under "holds" when it is
 * missing, and picks a family's table.
 */
#include "ctl/family.h"

Json settingsDiffering(const Json& want, const Json& have, const char* name) {
  Json out = Json::array();
  for (const auto& [key, value] : want.items())
    if (!have.contains(key) || have[key] != value)
      out.push_back({{name, key}, {"wanted", value}, {"holds", have.contains(key) ? have[key] : Json()}});
  return out;
}

const RadioFamily& radioFamily(Family family) {
  return family == Family::Pacific ? pacificFamily : spreadFamily;
}
