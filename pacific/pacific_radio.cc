#include "pacific/pacific_radio.h"
// Placeholder until the Pacific Crest support is written.
int16_t runPacificRadio() { return 0; }
