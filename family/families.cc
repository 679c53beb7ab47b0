// The array of families: a new family adds its entry here (each entry
// carries its own place in the menus and in a scan).
#include <algorithm>

#include "family/family.h"
#include "pacific/family.h"
#include "spread/family.h"

namespace {

const RadioFamily* const families[] = {&pacificFamily, &spreadFamily};

}  // namespace

std::span<const RadioFamily* const> registeredFamilies() { return families; }
