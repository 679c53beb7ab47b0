// ComPort over a recording BIOS: this file defines the service entry itself,
// so every call the back-end makes is seen with its registers and blocks.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "port/com_port.h"

namespace {

using Block = std::array<uint8_t, platform::BIOS_CONFIG_SIZE>;
using Area = std::array<uint8_t, 24>;

// Checks the back-end's register use and block handling by answering its BIOS calls from a script.
// The fixture points the shared bios pointer at its recorder; each call from ComPort then lands in
// platform::biosSerial, which logs the registers, acts on the recorder's state for that port and
// answers through the same registers. Tests set up that state first and afterwards compare the
// log, the blocks and the bytes sent. The pointer has to be set before the first call. The
// back-end's two configuration areas are static and outlive a test, so the check of their load
// contents runs in a fresh process.
struct Incoming {
  uint8_t status;
  uint8_t byte;
};

// A BIOS that keeps a block per port, hands out scripted received bytes and
// writes down every call.
struct RecordingBios {
  std::vector<std::string> calls;  // the registers as handed in
  std::vector<Area> areas;         // the 24 bytes at DS:BX, for 1Eh and 20h calls
  // Letters stand in for addresses, which differ from run to run, so a logged call can be compared
  // as fixed text and still shows whether two calls used the same area.
  std::map<const uint8_t*, char> areaNames;
  // What 1Eh hands out and 20h overwrites, by port; a test fills it to choose what open will read.
  Block blocks[2] = {};
  bool answersRead = true;  // false: 1Eh leaves the area untouched
  // The bytes waiting on each port: 22h reports how many, 02h takes the front one.
  std::deque<Incoming> incoming[2];
  std::vector<uint8_t> sent[2];

  std::string name(const uint8_t* p) {
    if (p == nullptr) return "-";
    // The size is taken before the insertion, so the first pointer seen becomes a and the second
    // b; a pointer already known keeps its letter, as try_emplace leaves an existing entry alone.
    auto [it, added] = areaNames.try_emplace(p, static_cast<char>('a' + areaNames.size()));
    return std::string(1, it->second);
  }
};

// Not owned. Null between tests, so that a stray call fails the assertion in biosSerial.
RecordingBios* bios = nullptr;

}  // namespace

// A failed ASSERT or FAIL returns from this function only; the calling ComPort method carries on
// with the registers as they then stand.
void platform::biosSerial(BiosRegisters& regs) {
  ASSERT_NE(bios, nullptr) << "BIOS call outside a test";
  char text[80];
  std::snprintf(text, sizeof text, "AH=%02X AL=%02X BX=%04X CX=%04X DX=%04X DS:BX=%s", regs.ah, regs.al,
                regs.bx, regs.cx, regs.dx, bios->name(regs.dsBx).c_str());
  bios->calls.push_back(text);
  // The two configuration calls carry the port in CX, the others in DX. For 19h CX is the byte
  // count, so a five-byte send would look like port 5 if CX were read there.
  const int port = (regs.ah == 0x1E || regs.ah == 0x20) ? regs.cx : regs.dx;
  // The port indexes arrays of two below, so it is checked before any of them is touched.
  ASSERT_TRUE(port == 0 || port == 1) << text;
  if (regs.dsBx != nullptr) {
    Area area;
    // Taken before the function acts, so for 1Eh this is the area as it was before the read filled
    // it. A block handed in must have at least 24 bytes behind its pointer.
    std::memcpy(area.data(), regs.dsBx, area.size());
    bios->areas.push_back(area);
  }
  // AH carries the function in and the status out: it is saved before being cleared, and zero
  // stays as the good status unless 02h puts a scripted one there.
  const uint8_t function = regs.ah;
  regs.ah = 0;
  switch (function) {
    case 0x01:
      bios->sent[port].push_back(regs.al);
      break;
    case 0x02:
      // getByte must ask 22h first and stop at a count of zero, so a receive on an empty queue
      // means that order was broken.
      ASSERT_FALSE(bios->incoming[port].empty()) << "02h with nothing waiting";
      regs.ah = bios->incoming[port].front().status;
      regs.al = bios->incoming[port].front().byte;
      bios->incoming[port].pop_front();
      break;
    case 0x19:
      for (int i = 0; i < regs.cx; ++i) bios->sent[port].push_back(regs.dsBx[i]);
      break;
    case 0x1E:
      // Only 14 bytes are copied, which lets a test see that the rest of the 24-byte area is left
      // alone.
      if (bios->answersRead) std::memcpy(regs.dsBx, bios->blocks[port].data(), platform::BIOS_CONFIG_SIZE);
      break;
    case 0x20:
      std::memcpy(bios->blocks[port].data(), regs.dsBx, platform::BIOS_CONFIG_SIZE);
      break;
    case 0x22:
      regs.bx = static_cast<uint16_t>(bios->incoming[port].size());
      break;
    default:
      FAIL() << "unexpected function " << text;
  }
}

namespace {

// Gives every byte a value that tells its position: counting(0xA0) runs from A0 to AD, so a byte
// moved or replaced shows up.
Block counting(uint8_t from) {
  Block b;
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(from + i);
  return b;
}

Block firstBlockBytes(const Area& area) {
  Block b;
  std::memcpy(b.data(), area.data(), b.size());
  return b;
}

class ComPortBios : public ::testing::Test {
 protected:
  void SetUp() override { bios = &recorder; }
  void TearDown() override { bios = nullptr; }

  // The block the last 20h was handed.
  Block written() const { return firstBlockBytes(recorder.areas.back()); }

  RecordingBios recorder;
  // A port of its own rather than the global comPort, so each test starts with it closed; the
  // static areas behind open are still shared.
  ComPort com;
};

TEST_F(ComPortBios, OpenReadsTheBlockPatchesItAndWritesItBack) {
  recorder.blocks[1] = counting(0xA0);
  com.open(1, 9600);

  // Read into one area, written from another; no byte sent, no other call.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{
                                "AH=1E AL=00 BX=0000 CX=0001 DX=0000 DS:BX=a",
                                "AH=20 AL=00 BX=0000 CX=0001 DX=0000 DS:BX=b",
                            }));
  // From A0 to AD, bytes 0, 1, 2, 6 and 13 are replaced by 1, the port, the speed code, 0 and 9;
  // the other nine come through as read.
  EXPECT_EQ(written(), (Block{1, 1, 7, 0xA3, 0xA4, 0xA5, 0, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 9}));
  EXPECT_EQ(recorder.blocks[1], written());
  EXPECT_EQ(com.port, 1);
  EXPECT_EQ(com.baud, 9600);

  // Past the 14 bytes both areas keep their load contents: blanks and a zero.
  const std::string tail(9, ' ');
  // 24 bytes less the 14 of the block and the closing zero leave the nine blanks expected here.
  for (const Area& area : recorder.areas) {
    EXPECT_EQ(std::string(area.begin() + 14, area.end() - 1), tail);
    EXPECT_EQ(area.back(), 0);
  }
}

TEST_F(ComPortBios, SpeedCodeFollowsTheBaud) {
  struct Case {
    int16_t baud;
    uint8_t code;
    const char* legend;
  };
  const Case cases[] = {
      {4800, 6, "4800 by name"},
      {19200, 8, "19200 by name"},
      {9600, 7, "the program's own speed"},
      {1200, 7, "a speed without a code runs as 9600"},
      {0, 7, "nonsense speed"},
      {-19200, 7, "sign matters: not 19200"},
  };
  for (const Case& c : cases) {
    com.open(0, c.baud);
    EXPECT_EQ(written()[2], c.code) << c.legend;
    EXPECT_EQ(com.baud, c.baud) << c.legend;
  }
}

TEST_F(ComPortBios, ForcedBytesWhateverWasReadTheRestCopied) {
  struct Case {
    Block read;
    const char* legend;
  };
  const Case cases[] = {
      {counting(0x10), "distinct values in every byte"},
      {Block{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "all ones"},
      {Block{}, "all zeros"},
      {Block{1, 0, 7, 3, 4, 5, 0, 7, 8, 9, 10, 11, 12, 9}, "already as written"},
  };
  for (const Case& c : cases) {
    recorder.blocks[0] = c.read;
    com.open(0, 19200);
    // Starting from the bytes read means that any change outside the five forced positions fails
    // the comparison.
    Block expected = c.read;
    expected[0] = 1;
    expected[1] = 0;
    expected[2] = 8;
    expected[6] = 0;
    expected[13] = 9;
    EXPECT_EQ(written(), expected) << c.legend;
  }
}

TEST_F(ComPortBios, SilentReadReusesWhatTheAreaHolds) {
  recorder.blocks[0] = counting(0x40);
  com.open(0, 9600);
  recorder.blocks[0] = counting(0x80);  // never seen: the next read does not answer
  recorder.answersRead = false;
  com.open(0, 4800);
  // Byte 3 is 43 and not 83 because the first open's read is still in the area, while the speed
  // code 6 follows the new baud.
  EXPECT_EQ(written(), (Block{1, 0, 6, 0x43, 0x44, 0x45, 0, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 9}));
}

// Ends the process with 0 when an open whose 1Eh does not answer writes the
// areas' load contents, patched.
void openWithSilentReadAndExit() {
  RecordingBios fresh;
  fresh.answersRead = false;
  bios = &fresh;
  ComPort com;
  com.open(1, 9600);
  const Block expected{1, 1, 7, ' ', ' ', ' ', 0, ' ', ' ', ' ', ' ', ' ', ' ', 9};
  // The result leaves the child process as its exit code, which is what EXPECT_EXIT looks at.
  std::exit(firstBlockBytes(fresh.areas.back()) == expected ? 0 : 1);
}

// Re-run in a fresh process, so the areas are as loaded.
TEST(ComPortBiosAtLoad, FirstOpenWithSilentReadWritesPatchedBlanks) {
  // The threadsafe style starts the test program anew for the statement; a bare fork would inherit
  // areas already filled by earlier opens.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(openWithSilentReadAndExit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ComPortBios, ByteCallsUseDxOfTheOpenPort) {
  com.open(1, 9600);
  recorder.calls.clear();

  com.putByte(0x41);
  com.putByte(0x1FF);  // low 8 bits only
  EXPECT_EQ(recorder.sent[1], (std::vector<uint8_t>{0x41, 0xFF}));

  recorder.incoming[1] = {{0, 0x55}, {0, 0xFF}};
  EXPECT_EQ(com.getByte(), 0x55);
  EXPECT_EQ(com.getByte(), 255);  // not -1
  EXPECT_EQ(com.getByte(), -1);

  // Two sends, then a status and a receive for each of the two bytes, and a lone status for the
  // last getByte, which found nothing waiting.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{
                                "AH=01 AL=41 BX=0000 CX=0000 DX=0001 DS:BX=-",
                                "AH=01 AL=FF BX=0000 CX=0000 DX=0001 DS:BX=-",
                                "AH=22 AL=00 BX=0000 CX=0000 DX=0001 DS:BX=-",
                                "AH=02 AL=00 BX=0000 CX=0000 DX=0001 DS:BX=-",
                                "AH=22 AL=00 BX=0000 CX=0000 DX=0001 DS:BX=-",
                                "AH=02 AL=00 BX=0000 CX=0000 DX=0001 DS:BX=-",
                                "AH=22 AL=00 BX=0000 CX=0000 DX=0001 DS:BX=-",
                            }));
}

TEST_F(ComPortBios, PutBytesIsOneBlockSendPerBlockOnDxOfTheOpenPort) {
  com.open(1, 9600);
  recorder.calls.clear();
  const uint8_t request[5] = {0x01, 0x21, 0x01, 0x06, 0xD7};
  com.putBytes(request, 5);
  EXPECT_EQ(recorder.sent[1], (std::vector<uint8_t>{0x01, 0x21, 0x01, 0x06, 0xD7}));
  ASSERT_EQ(recorder.calls.size(), 1u);
  // The first 39 characters stop short of the area's letter, since which buffer putBytes sends
  // from does not matter here.
  EXPECT_EQ(recorder.calls[0].substr(0, 39), "AH=19 AL=00 BX=0000 CX=0005 DX=0001 DS:");

  // Longer than a block: block after block, every byte once, in order.
  std::vector<uint8_t> many(150);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint8_t>(i);
  recorder.calls.clear();
  recorder.sent[1].clear();
  com.putBytes(many.data(), static_cast<int>(many.size()));
  EXPECT_EQ(recorder.sent[1], many);
  // 150 bytes go as 64, 64 and 22.
  EXPECT_EQ(recorder.calls.size(), 3u);

  recorder.calls.clear();
  com.putBytes(request, 0);
  com.close();
  com.putBytes(request, 5);
  EXPECT_TRUE(recorder.calls.empty()) << "nothing to send, or a closed port: no call";
}

TEST_F(ComPortBios, ByteWithBadStatusIsDropped) {
  com.open(0, 9600);
  // Any status other than zero drops its byte. Each getByte takes one byte off the queue and does
  // not go on to the next, so three calls are needed to reach 33.
  recorder.incoming[0] = {{0x0E, 0x31}, {0x80, 0x32}, {0, 0x33}};
  EXPECT_EQ(com.getByte(), -1) << "line error";
  EXPECT_EQ(com.getByte(), -1) << "time-out bit";
  EXPECT_EQ(com.getByte(), 0x33) << "the next good byte still comes";
  EXPECT_TRUE(recorder.incoming[0].empty());
}

TEST_F(ComPortBios, ClosedPortMakesNoCall) {
  EXPECT_EQ(com.getByte(), -1);
  com.putByte(0x41);
  com.close();
  EXPECT_TRUE(recorder.calls.empty());

  com.open(0, 9600);
  recorder.calls.clear();
  recorder.incoming[0] = {{0, 0x41}};
  com.close();
  EXPECT_EQ(com.port, -1);
  com.close();
  EXPECT_EQ(com.getByte(), -1);
  com.putByte(0x42);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_TRUE(recorder.sent[0].empty());
  EXPECT_EQ(com.baud, 9600);
}

TEST_F(ComPortBios, SecondOpenOnTheOtherPortLeavesTheFirstAlone) {
  recorder.blocks[0] = counting(0x20);
  recorder.blocks[1] = counting(0x60);
  com.open(0, 4800);
  // A copy, so the later comparison shows whether opening port 1 wrote to port 0's block.
  const Block first = recorder.blocks[0];
  recorder.calls.clear();

  com.open(1, 19200);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{
                                "AH=1E AL=00 BX=0000 CX=0001 DX=0000 DS:BX=a",
                                "AH=20 AL=00 BX=0000 CX=0001 DX=0000 DS:BX=b",
                            }));
  EXPECT_EQ(recorder.blocks[0], first);
  EXPECT_EQ(recorder.blocks[1], (Block{1, 1, 8, 0x63, 0x64, 0x65, 0, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 9}));

  recorder.incoming[0] = {{0, 0x10}};
  recorder.incoming[1] = {{0, 0x11}};
  com.putByte(0x12);
  EXPECT_EQ(com.getByte(), 0x11);
  EXPECT_TRUE(recorder.sent[0].empty());
  EXPECT_EQ(recorder.sent[1], (std::vector<uint8_t>{0x12}));
  // Port 0's byte is still queued: after the second open, getByte asks only port 1.
  EXPECT_EQ(recorder.incoming[0].size(), 1u);
}

TEST_F(ComPortBios, ExitHookClosesTheGlobalPortWithoutACall) {
  comPort.open(0, 9600);
  // Drops the calls made by open, so the empty log at the end speaks for the two exitHook calls
  // alone.
  recorder.calls.clear();
  exitHook();
  EXPECT_EQ(comPort.port, -1);
  exitHook();
  EXPECT_TRUE(recorder.calls.empty());
}

}  // namespace
