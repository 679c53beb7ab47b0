// The port listing over a made-up /dev and /sys.
#include "platform/serial_ports.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/serial_ports_posix.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class FakeMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vantrel-ports-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  void TearDown() override { fs::remove_all(root); }

  void file(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(root + path).parent_path());
    std::ofstream(root + path) << text;
  }
  void link(const std::string& path, const std::string& target) {
    fs::create_directories(fs::path(root + path).parent_path());
    fs::create_symlink(target, root + path);
  }
  // A tty node and its sysfs entry, its device in the given sysfs folder.
  void tty(const std::string& name, const std::string& deviceDir) {
    file("/dev/" + name, "");
    fs::create_directories(root + "/sys" + deviceDir);
    link("/sys/class/tty/" + name + "/device", "../../.." + deviceDir);
  }

  std::string root;
};

TEST_F(FakeMachine, ByIdNamesFirstThenNodesWithHardware) {
  // An FTDI adapter with a by-id name, a CDC modem without one, two UARTs of
  // which only ttyS1 has hardware, and a ttyS10 to sort after ttyS2.
  tty("ttyUSB0", "/devices/pci0/usb1/1-1/1-1:1.0/ttyUSB0");
  file("/sys/devices/pci0/usb1/1-1/product", "FT232R USB UART\n");
  link("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0", "../../ttyUSB0");
  tty("ttyACM0", "/devices/pci0/usb1/1-2/1-2:1.0");
  file("/sys/devices/pci0/usb1/1-2/product", "GNSS receiver\n");
  for (const char* n : {"ttyS0", "ttyS1", "ttyS2", "ttyS10"}) tty(n, "/devices/platform/serial8250");
  file("/sys/class/tty/ttyS0/type", "0\n");
  file("/sys/class/tty/ttyS1/type", "4\n");
  file("/sys/class/tty/ttyS2/type", "4\n");
  file("/sys/class/tty/ttyS10/type", "4\n");
  file("/dev/ttyUSB", "");  // no number: not a port
  file("/dev/tty1", "");

  const std::vector<SerialPortInfo> ports = listSerialPortsUnder(root);
  std::vector<std::string> shown;
  for (const SerialPortInfo& p : ports) shown.push_back(p.name + "|" + p.device + "|" + p.description);
  EXPECT_EQ(shown,
            (std::vector<std::string>{
                "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0|/dev/ttyUSB0|FT232R USB UART",
                "/dev/ttyACM0||GNSS receiver",
                "/dev/ttyS1||",
                "/dev/ttyS2||",
                "/dev/ttyS10||",
            }));
  EXPECT_EQ(serialPortLines(ports),
            (std::vector<std::string>{
                "serial ports on this machine:",
                "  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0 (/dev/ttyUSB0, FT232R USB UART)",
                "  /dev/ttyACM0 (GNSS receiver)",
                "  /dev/ttyS1",
                "  /dev/ttyS2",
                "  /dev/ttyS10",
                "choose one with VANTREL_COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0 "
                "(VANTREL_COM2 for /2)",
            }));
}

// The port suggested is one that may work: never the one that just failed,
// by its name or by the node behind it.
TEST(SerialPortLines, SuggestAPortOtherThanTheOneThatFailed) {
  const std::vector<SerialPortInfo> ports = {{"/dev/serial/by-id/usb-A", "/dev/ttyUSB0", ""},
                                             {"/dev/ttyS1", "", ""}};
  struct Case {
    const char* failed;
    const char* choose;  // the last line, or "" for none
  } cases[] = {
      {"", "choose one with VANTREL_COM1=/dev/serial/by-id/usb-A (VANTREL_COM2 for /2)"},
      {"/dev/serial/by-id/usb-A", "choose one with VANTREL_COM1=/dev/ttyS1 (VANTREL_COM2 for /2)"},
      {"/dev/ttyUSB0", "choose one with VANTREL_COM1=/dev/ttyS1 (VANTREL_COM2 for /2)"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = serialPortLines(ports, c.failed);
    EXPECT_EQ(lines.back(), c.choose) << c.failed;
  }
  const std::vector<std::string> only = serialPortLines({{"COM3", "", ""}}, "COM3");
  EXPECT_EQ(only, (std::vector<std::string>{"serial ports on this machine:", "  COM3"}))
      << "no port to suggest but the one that failed";
}

// "Permission denied", then a port this user may not open either, would send
// the user round in circles: only a port they may open is suggested, and the
// listing says which they may not.
TEST(SerialPortLines, SuggestOnlyAPortThisUserMayOpen) {
  const std::vector<SerialPortInfo> ports = {{"/dev/ttyS0", "", "", false},
                                             {"/dev/ttyUSB1", "", "FT232R USB UART", false},
                                             {"/dev/ttyACM0", "", "", true}};
  EXPECT_EQ(
      serialPortLines(ports, "/dev/ttyUSB0"),
      (std::vector<std::string>{"serial ports on this machine:", "  /dev/ttyS0 (no right to open it)",
                                "  /dev/ttyUSB1 (FT232R USB UART, no right to open it)", "  /dev/ttyACM0",
                                "choose one with VANTREL_COM1=/dev/ttyACM0 (VANTREL_COM2 for /2)"}));
  const std::vector<std::string> none = serialPortLines({ports[0], ports[1]}, "/dev/ttyUSB0");
  EXPECT_EQ(none.back(), "  /dev/ttyUSB1 (FT232R USB UART, no right to open it)") << "nothing to suggest";
}

// In a child as the unprivileged user nobody: 0 when the listing over root
// marks exactly the node nobody may open.
int listingMarksWhatNobodyMayOpen(const char* root) {
  const std::vector<SerialPortInfo> ports = listSerialPortsUnder(root);
  return ports.size() == 2 && ports[0].name == "/dev/ttyS1" && !ports[0].mayOpen &&
                 ports[1].name == "/dev/ttyS2" && ports[1].mayOpen
             ? 0
             : 1;
}

TEST_F(FakeMachine, ThePortsThisUserMayNotOpenAreMarked) {
  for (const char* n : {"ttyS1", "ttyS2"}) {
    tty(n, "/devices/platform/serial8250");
    file(std::string("/sys/class/tty/") + n + "/type", "4\n");
  }
  ASSERT_EQ(chmod((root + "/dev/ttyS1").c_str(), 0600), 0);
  ASSERT_EQ(chmod((root + "/dev/ttyS2").c_str(), 0666), 0);
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  // As root every right holds, so the question is asked as nobody.
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    _exit(listingMarksWhatNobodyMayOpen(root.c_str()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(FakeMachine, NothingThereSaysSo) {
  tty("ttyS0", "/devices/platform/serial8250");
  file("/sys/class/tty/ttyS0/type", "0\n");
  EXPECT_TRUE(listSerialPortsUnder(root).empty());
  EXPECT_EQ(serialPortLines({}), std::vector<std::string>{"no serial ports found on this machine"});
  EXPECT_TRUE(listSerialPortsUnder(root + "/missing").empty());
}

}  // namespace
}  // namespace platform
