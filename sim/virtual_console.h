// In-process console for tests: keys from a script, text into a transcript.
// When the script runs out, readKey throws ScriptEnded, which unwinds the
// menus back to the test (a menu that asks for more keys than the test gave).
#pragma once

#include <deque>
#include <stdexcept>
#include <string>

namespace sim {

struct ScriptEnded : std::runtime_error {
  ScriptEnded() : std::runtime_error("the key script ran out") {}
};

class VirtualConsole {
 public:
  VirtualConsole();
  ~VirtualConsole();
  VirtualConsole(const VirtualConsole&) = delete;
  VirtualConsole& operator=(const VirtualConsole&) = delete;

  // Keys to hand out, one byte each ("\x1b" is ESC, "\0H" style pairs welcome).
  void type(const std::string& keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
  void typeKey(int key) { keys_.push_back(static_cast<char>(key)); }
  size_t keysLeft() const { return keys_.size(); }

  const std::string& transcript() const { return text_; }
  // The transcript from the mark on; mark() sets the mark to the end.
  std::string sinceMark() const { return text_.substr(mark_); }
  void mark() { mark_ = text_.size(); }
  void clear() {
    text_.clear();
    mark_ = 0;
  }

 private:
  static int readKey();
  static void write(const char* text, size_t length);
  std::deque<char> keys_;
  std::string text_;
  size_t mark_ = 0;
};

}  // namespace sim
