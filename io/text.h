// Text that did not come from the program as it may go to a terminal.
#pragma once

#include <string>

// The controls (C0, C1, DEL), bytes that are no UTF-8 and the backslash
// escaped ("\x1B", "\u009B", "\xFF", "\\"). Every message on standard error
// is escaped so already.
std::string escapedText(const std::string& text);
