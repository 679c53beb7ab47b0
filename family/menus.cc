// A new family adds its menus' visit here, beside its entry in families.cc.
#include "family/menus.h"

#include <string>

#include "pacific/menus.h"
#include "spread/menus.h"

namespace {

struct FamilyMenus {
  const char* family;
  MenusVisit visit;
};

constexpr FamilyMenus visits[] = {{"pacific", runPacificRadio}, {"spread", runSpreadRadio}};

}  // namespace

MenusVisit menusVisit(const RadioFamily& family) {
  for (const FamilyMenus& menus : visits)
    if (std::string(family.name) == menus.family) return menus.visit;
  return nullptr;
}
