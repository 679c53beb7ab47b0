/*
 * Points the program's console calls at the one live VirtualConsole, through a file-level pointer
 * because the static callbacks receive no object.
 */
#include "sim/virtual_console.h"

#include "io/console.h"

namespace sim {

namespace {
VirtualConsole* active = nullptr;
}  // namespace

VirtualConsole::VirtualConsole() {
  active = this;
  setConsoleSeam({&VirtualConsole::readKey, &VirtualConsole::write});
}

VirtualConsole::~VirtualConsole() {
  resetConsoleSeam();
  active = nullptr;
}

int VirtualConsole::readKey() {
  if (active->keys_.empty()) throw ScriptEnded();
  // Without the cast, bytes from 128 up would come out negative where char is signed.
  const unsigned char key = static_cast<unsigned char>(active->keys_.front());
  active->keys_.pop_front();
  return key;
}

void VirtualConsole::write(const char* text, size_t length) { active->text_.append(text, length); }

}  // namespace sim
