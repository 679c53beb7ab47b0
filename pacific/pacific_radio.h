#pragma once
#include <cstdint>
// Visit to a Pacific Crest radio; returns to the CONNECT TO menu.
int16_t runPacificRadio();
