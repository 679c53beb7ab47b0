// The trial family's table entry and its menus' visit (see trial_radio.h).
#pragma once

#include "family/family.h"
#include "io/outcome.h"

extern const RadioFamily trialFamily;

// CONNECT TO's "t": the level shown, changed and programmed.
Outcome runTrialRadio();
