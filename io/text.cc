/*
 * Passes text on to the platform's escaping, under io's name.
 */
#include "io/text.h"

#include "platform/text.h"

std::string escapedText(const std::string& text) { return platform::escapedText(text); }
