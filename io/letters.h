// The menus' letter folding, which the engines' rules use too.
#pragma once

#include <cstdint>

// "A"-"Z" to "a"-"z"; every other code unchanged.
int16_t foldLower(int16_t key);
// "a"-"z" to "A"-"Z"; every other code unchanged.
int16_t foldUpper(int16_t key);
