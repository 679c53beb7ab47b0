// In-process console for tests: keys from a script, text into a transcript.
// When the script runs out, time passes to the virtual line's next scheduled
// event (VirtualLine::at) while one is left; then readKey throws ScriptEnded,
// which unwinds the menus back to the test (a menu that asks for more keys
// than the test gave), or, after closeWhenScriptEnds(), the console closes as
// a pipe of keys does.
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

  // Keys to hand out, one byte each ("\x1b" is ESC).
  void type(const std::string& keys) {
    for (char c : keys) keys_.push_back(static_cast<unsigned char>(c));
  }
  // One key of any code (KEY_EXTENDED for a cursor or function key).
  void typeKey(int key) { keys_.push_back(key); }
  size_t keysLeft() const { return keys_.size(); }

  // The script's end is the console's end: readKey reports it closed, and
  // "console closed" goes to the error transcript, as the platform says it.
  void closeWhenScriptEnds() { closeAtEnd_ = true; }
  // A signal asking for the end (its number), as the platform's handlers
  // note it; the first end asked for counts.
  void requestEnd(int signal) {
    if (end_ == 0) end_ = signal;
  }

  const std::string& transcript() const { return text_; }
  // Standard error, one "\n"-ended line per message.
  const std::string& errors() const { return errors_; }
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
  static void writeError(const char* line);
  static int pendingEnd();
  std::deque<int> keys_;
  std::string text_;
  std::string errors_;
  size_t mark_ = 0;
  bool closeAtEnd_ = false;
  int end_ = 0;
};

}  // namespace sim
