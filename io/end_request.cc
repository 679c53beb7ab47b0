/*
 * Answers whether an end is wanted by calling one replaceable function, the platform's until
 * another source is set.
 */
#include "io/end_request.h"

#include "platform/console.h"

static_assert(END_CONSOLE_CLOSED == platform::CONSOLE_CLOSED);

namespace {

int (*source)() = platform::pendingEnd;

}  // namespace

int endRequest() { return source(); }

bool endRequested() { return source() != 0; }

void setEndSource(int (*pendingEnd)()) { source = pendingEnd; }
void resetEndSource() { source = platform::pendingEnd; }
