// The Pacific Crest settings screen, the CHANGE PARAMETERS menu and its three
// selection menus. Menus change only the chosen settings of the record.
#pragma once

#include <cstdint>

#include "pacific/pacific_radio.h"

// Shows model, sensitivity, channel and link speed until "q" or ESC.
int16_t showPacificSettings(PacificRadio& radio);
// Until "q" or ESC with the user's consent to drop pending changes.
int16_t changePacificParameters(PacificRadio& radio);
// Offers only the programmed channels.
int16_t selectChannel(PacificRadio& radio);
// Lists High, Moderate and Low; "o" (Off) is taken as well.
int16_t selectSensitivity(PacificRadio& radio);
int16_t selectTransmissionSpeed(PacificRadio& radio);
// 1 when CHANGE PARAMETERS may be left, 0 when it stays.
int16_t confirmPacificDiscard(PacificRadio& radio);
