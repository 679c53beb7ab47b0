// The test builds' array of families: the released two, and the trial
// family. Linked into the trial's tests in place of family/families.cc and
// family/menus.cc; nothing else changes.
#include "family/family.h"
#include "family/menus.h"
#include "pacific/family.h"
#include "pacific/menus.h"
#include "spread/family.h"
#include "spread/menus.h"
#include "tests/trial/trial_family.h"

namespace {

const RadioFamily* const families[] = {&pacificFamily, &spreadFamily, &trialFamily};

}  // namespace

std::span<const RadioFamily* const> registeredFamilies() { return families; }

MenusVisit menusVisit(const RadioFamily& family) {
  if (&family == &pacificFamily) return runPacificRadio;
  if (&family == &spreadFamily) return runSpreadRadio;
  if (&family == &trialFamily) return runTrialRadio;
  return nullptr;
}
