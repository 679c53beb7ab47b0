// Text that did not come from the program, as it may go to a terminal: what
// would act on the terminal (the C0 and C1 controls, DEL) and bytes that are
// no UTF-8 are written out as escapes, the backslash doubled so that no
// escape is ambiguous. Letters beyond ASCII stay as they are.
#pragma once

#include <string>

namespace platform {

// "\x1B" for a C0 control or DEL, "\u009B" for a C1 control, "\xFF" for a
// byte that is no UTF-8, "\\" for the backslash.
std::string escapedText(const std::string& text);

}  // namespace platform
