/*
 * Feeds the program scripted keys and collects what it prints, by installing four static functions
 * as the console's seam. These functions carry no object, so they reach the console through one
 * file-wide pointer, set on construction and cleared on destruction; two consoles must not
 * overlap.
 */
#include "testbench/virtual_console.h"

#include "io/console.h"
#include "testbench/virtual_line.h"

namespace sim {

namespace {
VirtualConsole* active = nullptr;
}  // namespace

VirtualConsole::VirtualConsole() {
  active = this;
  setConsoleSeam({&VirtualConsole::readKey, &VirtualConsole::write, &VirtualConsole::writeError,
                  &VirtualConsole::pendingEnd});
}

VirtualConsole::~VirtualConsole() {
  resetConsoleSeam();
  active = nullptr;
}

int VirtualConsole::readKey() {
  // A user who types nothing more while time passes: the line's scheduled
  // events (a signal) still come.
  while (active->keys_.empty() && active->end_ == 0 && !active->closeAtEnd_ &&
         VirtualLine::current() != nullptr && VirtualLine::current()->runNextEvent()) {
  }
  // An end asked for comes before the script: keys still queued are not handed out.
  if (active->end_ != 0) return -1;
  if (active->keys_.empty()) {
    if (!active->closeAtEnd_) throw ScriptEnded();
    active->end_ = END_CONSOLE_CLOSED;
    writeError("console closed");
    return -1;
  }
  const int key = active->keys_.front();
  active->keys_.pop_front();
  return key;
}

void VirtualConsole::write(const char* text, size_t length) { active->text_.append(text, length); }

void VirtualConsole::writeError(const char* line) {
  active->errors_ += line;
  active->errors_ += '\n';
}

int VirtualConsole::pendingEnd() { return active->end_; }

}  // namespace sim
