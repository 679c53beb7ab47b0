#include "spread/spread_radio.h"
// Placeholder until the spread-spectrum support is written.
int16_t runSpreadRadio() { return 0; }
