#include "receiver/daisy_chain.h"

// Placeholder until the receiver link is written: the receiver never answers.
int16_t setupDaisyChain() { return -1; }
int16_t releaseDaisyChain() { return 0; }
