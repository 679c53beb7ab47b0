#include "radio/protocol.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/com_port.h"
#include "sim/virtual_line.h"

namespace {

// Answers every complete 01 02 FD with the worked reply 01 82 05 78.
class ProbeAnswerer : public sim::LineDevice {
 public:
  void deliver(uint8_t byte, sim::Nanos) override {
    heard.push_back(byte);
    if (heard.size() >= 3 && heard[heard.size() - 3] == 1 && heard[heard.size() - 2] == 2 &&
        heard.back() == 0xFD)
      for (uint8_t b : {0x01, 0x82, 0x05, 0x78}) out_->send(b);
  }
  std::vector<uint8_t> heard;
};

TEST(RadioTransact, WorkedProbeFrameGetsItsReply) {
  sim::VirtualLine line;
  line.plug<ProbeAnswerer>(0);
  comPort.open(0, 9600);
  RadioFrame frame{};
  ASSERT_EQ(radioTransact(2, 1000, 0, frame), 0);
  EXPECT_EQ(sim::VirtualLine::bytes(line.sent()), (std::vector<uint8_t>{0x01, 0x02, 0xFD}));
  EXPECT_EQ(frame.reply[2], 0x05);
  // Three bytes out, four back, each a byte time long.
  EXPECT_EQ(line.nowMs(), static_cast<int32_t>(7 * sim::kByteTime / sim::kMs));
}

}  // namespace
