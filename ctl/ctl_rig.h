// Shared by vantrelctl's in-process tests: the whole program run on a
// virtual line (the receiver on COM1 with radios on its ports, or one radio
// straight on it), with its two streams kept, and the files the runs read
// and write.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/ctl.h"
#include "sim/receiver_model.h"
#include "testbench/virtual_line.h"

namespace ctl_test {

// The system's serial devices as the tests see them: /dev/ttyS0 and
// /dev/ttyS1 unless a run names COM1 another.
inline std::string& namedDevice() {
  static std::string name;
  return name;
}
inline const char* fakeDeviceName(int index) {
  if (index == 0 && !namedDevice().empty()) return namedDevice().c_str();
  return index == 0 ? "/dev/ttyS0" : "/dev/ttyS1";
}
inline void fakeNameDevice(int index, const char* name) {
  if (index == 0) namedDevice() = name != nullptr ? name : "";
}
inline std::vector<CtlSerialPort> fakePorts() {
  return {{"/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "/dev/ttyUSB0", "FT232R USB UART", "A1"},
          {"/dev/ttyS0", "", ""}};
}

struct Rig {
  sim::VirtualLine line;
  sim::ReceiverModel* receiver = nullptr;
  std::ostringstream out;
  std::ostringstream err;
  bool errIsTerminal = false;
  std::ostream* results = &out;  // where standard output goes

  // With the receiver on COM1, the PC on its port pcPort; without it a test
  // plugs one radio there itself.
  explicit Rig(bool withReceiver = false, char pcPort = 'A') {
    sim::ReceiverOptions o;
    o.pcPort = pcPort;
    if (withReceiver) receiver = &line.plug<sim::ReceiverModel>(0, o);
  }

  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "vantrelctl");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    out.str("");
    err.str("");
    return runCtl(static_cast<int>(argv.size()), argv.data(),
                  {*results, err, errIsTerminal, "9.8.7", fakeDeviceName, fakeNameDevice, fakePorts});
  }

  // No port is chained any more and the last thing the receiver heard
  // switched the chain off.
  void expectChainReleased(const std::string& legend) const {
    ASSERT_NE(receiver, nullptr);
    for (char port = 'A'; port <= 'D'; ++port) EXPECT_EQ(receiver->chainedTo(port), 0) << legend;
    ASSERT_FALSE(receiver->heard().empty()) << legend;
    EXPECT_EQ(receiver->heard().back(), "$PZRVS,DSY,OFF\n\r") << legend;
  }
};

inline std::vector<std::string> with(std::vector<std::string> conn, std::initializer_list<std::string> more) {
  conn.insert(conn.end(), more);
  return conn;
}

inline const std::vector<std::string> PACIFIC_D = {"--radio", "pacific", "--radio-port", "D"};
inline const std::vector<std::string> SPREAD_C = {"--radio", "spread", "--radio-port", "C"};

// A file of this run's own: test binaries of several checkouts may run at
// once on one machine.
inline std::string tempPath(const std::string& name) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vantrelctl_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

inline void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// While it lives, files this process writes take no byte past limit (the
// write fails, EFBIG, with SIGXFSZ ignored): a disk that fills in the middle
// of a run.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &was_);
    rlimit now = was_;
    now.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &now);
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &was_);
    std::signal(SIGXFSZ, signal_);
  }

 private:
  rlimit was_{};
  void (*signal_)(int) = nullptr;
};

}  // namespace ctl_test
