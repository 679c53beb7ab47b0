// The simulator's side of the serial device: a pseudo-terminal whose slave is
// the port the program opens, the command run on it, and the signals that end
// or are passed on to it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <utility>
#include <vector>

#include "simtool/realtime_loop.h"

namespace sim::rt {

struct Pty {
  int master = -1;
  // Held open for the simulator's whole life: with no slave open a master
  // reports a hang-up at every poll, and the raw mode set here would be lost.
  int slave = -1;
  std::string slavePath;
};

// Opens a pty with its slave in raw mode (no echo, no translation, no signal
// characters, 8 bits) at 9600 baud, or at another speed (B38400, the speed
// a tty driver starts a new device at). Returns "" or the reason.
std::string openPty(Pty& pty, speed_t speed = B9600);
void closePty(Pty& pty);

// Publishes the slave under path as a symbolic link; an old link there is
// replaced, anything else is left alone and reported. Returns "" or the reason.
std::string publishLink(const std::string& path, const std::string& target);
// Removes the link if it still points at target.
void removeLink(const std::string& path, const std::string& target);

// "" when the tty fd runs at 9600 baud, 8N1, raw (no echo, no line editing,
// no signal characters, no translation either way), without RTS/CTS or
// XON/XOFF; otherwise what differs, e.g. "4800 baud, 7E1, XON/XOFF".
std::string settingsProblem(int fd);

// SIGTERM, SIGHUP, SIGINT, SIGCHLD and SIGUSR1 wake the loop from here on.
// Returns "" or the reason.
std::string catchSignals();

// Starts command with the environment as it is now; -1 and the reason when
// fork fails. A command that cannot be executed ends with status 127 after
// one line on standard error.
pid_t startCommand(const std::vector<std::string>& command, std::string& error);

// The loop's view of the pty, the clock and the signals. With a child the
// loop ends when the child has ended; without one on SIGTERM, SIGHUP or
// SIGINT. Stop signals sent to the simulator by another process are passed
// on to the child; those from the terminal reached the child by themselves.
class PtyIo : public LineIo {
 public:
  // linkPath: the published link, removed when the line hangs up ("" none).
  PtyIo(Pty& pty, pid_t child, std::string linkPath = "");

  Nanos now() override;
  void wait(Nanos until, std::vector<uint8_t>& fromPc) override;
  size_t toPc(const uint8_t* bytes, size_t count) override;
  void hangUp() override;
  // A new pty, published under the same link. It comes up raw (so nothing is
  // echoed before the program opens it) but at 38400 baud, as a re-plugged
  // adapter comes up at its driver's defaults: the program must set it.
  bool plugIn() override;
  std::string lineSettingsProblem() override;
  bool finished() override { return finished_; }
  int takeUsr1() override { return std::exchange(usr1_, 0); }

  // The status to exit with: the child's, 128 + the signal that ended it, or 0
  // (1 when the line could not be waited on any more: failure() says why).
  int exitStatus() const { return exitStatus_; }
  const std::string& failure() const { return failure_; }

 private:
  void takeSignals();

  Pty& pty_;
  pid_t child_;
  std::string linkPath_;
  long long start_;
  bool finished_ = false;
  bool masterBroken_ = false;
  int exitStatus_ = 0;
  int usr1_ = 0;
  std::string failure_;
};

}  // namespace sim::rt
