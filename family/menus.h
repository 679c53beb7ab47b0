// The menus' visit of each family: what CONNECT TO runs on the family's key
// (RadioFamily::menuKey).
#pragma once

#include "family/family.h"
#include "io/outcome.h"

// The menus' visit of family: entered with nothing, it returns when the user
// backs out (see io/outcome.h); nullptr for a family the menus do not visit.
using MenusVisit = Outcome (*)();
MenusVisit menusVisit(const RadioFamily& family);
