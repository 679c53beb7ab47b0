#pragma once
#include <cstdint>
// Visit to a spread-spectrum radio; returns to the CONNECT TO menu.
int16_t runSpreadRadio();
