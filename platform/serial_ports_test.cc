// The port listing over a made-up /dev and /sys.
#include "platform/serial_ports.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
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

TEST_F(FakeMachine, NothingThereSaysSo) {
  tty("ttyS0", "/devices/platform/serial8250");
  file("/sys/class/tty/ttyS0/type", "0\n");
  EXPECT_TRUE(listSerialPortsUnder(root).empty());
  EXPECT_EQ(serialPortLines({}), std::vector<std::string>{"no serial ports found on this machine"});
  EXPECT_TRUE(listSerialPortsUnder(root + "/missing").empty());
}

}  // namespace
}  // namespace platform
