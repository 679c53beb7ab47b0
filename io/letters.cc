/*
 * Folds ASCII letters by their distance of 32, whatever the locale.
 */
#include "io/letters.h"

int16_t foldLower(int16_t key) { return (key >= 'A' && key <= 'Z') ? static_cast<int16_t>(key + 32) : key; }

int16_t foldUpper(int16_t key) { return (key >= 'a' && key <= 'z') ? static_cast<int16_t>(key - 32) : key; }
