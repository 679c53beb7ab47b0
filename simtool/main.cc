// vantrel-sim: the simulated receiver and radios on a pseudo-terminal, in real
// time, for the program to drive as it would drive a serial port.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "simtool/realtime_layout.h"
#include "simtool/realtime_loop.h"
#include "simtool/realtime_options.h"
#include "simtool/realtime_pty.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

// Leaves through std::exit, so main's locals are not destroyed and nothing further down in main
// runs. A caller that has already published the link must take it away itself before calling this.
[[noreturn]] void fail(int status, const std::string& message) {
  std::fprintf(stderr, "vantrel-sim: %s\n", message.c_str());
  std::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sim::rt;
  SimOptions options;
  if (std::string error = parseOptions(argc, argv, options); !error.empty()) fail(2, error);
  if (options.help) {
    std::fputs(helpText().c_str(), stdout);
    return 0;
  }
  if (options.legend) {
    std::fputs(legend(options).c_str(), stdout);
    return 0;
  }

  std::FILE* trace = nullptr;
  // Opened before there is a pseudo-terminal or a link, so a path that cannot be written ends the
  // run with nothing to undo.
  if (!options.tracePath.empty()) {
    trace = std::fopen(options.tracePath.c_str(), "w");
    if (trace == nullptr)
      fail(2, "cannot write the trace to " + options.tracePath + ": " + std::strerror(errno));
  }

#ifdef __linux__
  // Byte times are about a millisecond; the default 50 us timer slack is a
  // twentieth of one, so ask for wake-ups as exact as the kernel can make them.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif

  Pty pty;
  if (std::string error = openPty(pty); !error.empty()) fail(1, "cannot open a pseudo-terminal: " + error);

  sim::World world;
  world.record(trace != nullptr);
  // The order of these two calls matters: ids follow creation, so toDevice becomes 0 and toPc 1,
  // and buildLayout fills its list of wire names on that footing.
  sim::Wire& toDevice = world.newWire();
  sim::Wire& toPc = world.newWire();
  PcSide pc;
  toPc.connect(&pc);
  Layout layout;
  if (std::string error = buildLayout(world, options, toDevice, toPc, layout); !error.empty()) fail(2, error);

  if (trace != nullptr) {
    std::fprintf(trace, "# vantrel-sim trace: ms since start, from>to, bytes in hex; line %s\n",
                 pty.slavePath.c_str());
    std::string text = legend(options);
    // Relies on legend() ending every line with a newline. For "a\nb\n" the ends found are 1 and
    // 3, and at reaches 4, the size. Without the last newline, end would be npos and end + 1 would
    // wrap to 0, starting the text again.
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      std::fprintf(trace, "# %s\n", text.substr(at, end - at).c_str());
      at = end + 1;
    }
  }

  // Caught before the line is published: a peer may signal as soon as it sees it.
  if (std::string error = catchSignals(); !error.empty()) fail(1, error);
  if (!options.linkPath.empty()) {
    if (std::string error = publishLink(options.linkPath, pty.slavePath); !error.empty()) fail(2, error);
  }
  // Set before startCommand, because a child process takes over its parent's environment as it
  // stands when it is started.
  if (options.com1) setenv("VANTREL_COM1", pty.slavePath.c_str(), 1);
  if (options.com2) setenv("VANTREL_COM2", pty.slavePath.c_str(), 1);

  pid_t child = -1;
  if (!options.command.empty()) {
    std::string error;
    child = startCommand(options.command, error);
    if (child < 0) {
      // fail() does not come back, so the removal at the end of main is never reached from here.
      if (!options.linkPath.empty()) removeLink(options.linkPath, pty.slavePath);
      fail(1, error);
    }
  } else {
    std::fprintf(stderr, "vantrel-sim: line on %s -> %s; SIGINT or SIGTERM ends it\n",
                 options.linkPath.c_str(), pty.slavePath.c_str());
  }

  PtyIo io(pty, child, options.linkPath);
  // hangupAt starts as kNever, and a negative option leaves it so. With hangupAfterMs at 1500 it
  // becomes 1,500,000,000 ns on the world's clock.
  LineRun run{world, toDevice, pc, layout, sim::kNever, trace};
  if (options.hangupAfterMs >= 0) run.hangupAt = static_cast<sim::Nanos>(options.hangupAfterMs) * sim::kMs;
  if (options.replugAfterMs >= 0) run.replugAfter = static_cast<sim::Nanos>(options.replugAfterMs) * sim::kMs;
  run.hangupOn = options.hangupOn;
  run.silentOn = options.silentOn;
  const LineStats stats = runLine(io, run);

  if (trace != nullptr) {
    std::fprintf(trace, "# end: %lld bytes from the PC, %lld to it, %lld lost\n", stats.bytesFromPc,
                 stats.bytesToPc, stats.bytesLost);
    std::fclose(trace);
  }
  // The link goes before the terminal is closed, so its name does not outlive the line it points
  // to.
  if (!options.linkPath.empty()) removeLink(options.linkPath, pty.slavePath);
  closePty(pty);
  if (!io.failure().empty()) std::fprintf(stderr, "vantrel-sim: %s\n", io.failure().c_str());
  return io.exitStatus();
}
