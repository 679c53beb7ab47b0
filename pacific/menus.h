// The Pacific Crest settings screen, the CHANGE PARAMETERS menu and its three
// selection menus. Menus change only the chosen settings of the record.
#pragma once

#include <cstdint>

#include "io/outcome.h"
#include "pacific/pacific_radio.h"

// Visit to a Pacific Crest radio: wake-up, image read, the settings screen,
// leaving its set-up mode; returns to the CONNECT TO menu, or PassFailed
// after a failed programming pass.
Outcome runPacificRadio();

// Shows model, sensitivity, channel and link speed until "q" or ESC, or until
// a programming pass fails.
Outcome showPacificSettings(PacificRadio& radio);
// Until "q" or ESC with the user's consent to drop pending changes, or until a
// programming pass fails.
Outcome changePacificParameters(PacificRadio& radio);
// Offers only the programmed channels.
void selectChannel(PacificRadio& radio);
// Lists High, Moderate and Low; "o" (Off) is taken as well.
void selectSensitivity(PacificRadio& radio);
void selectTransmissionSpeed(PacificRadio& radio);
// 1 when CHANGE PARAMETERS may be left, 0 when it stays.
int16_t confirmPacificDiscard(PacificRadio& radio);
// The Accept key: programs pending changes. When the radio does not confirm
// them it tells the radio to leave its set-up mode and gives PassFailed: the
// program then ends.
Outcome acceptPacificChanges(PacificRadio& radio);
