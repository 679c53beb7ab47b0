/*
 * Runs the simulated radio in a small world of its own and checks what comes back over the cable
 * and when. A bench joins the radio to a byte collector; each test queues bytes at set times, runs
 * the clock past the expected answers, then compares the bytes heard, their arrival times or the
 * radio's two memory copies. Time only moves when a test sends or runs, so steps must be written
 * in rising order of time. Most expected values follow from the type0 image, the default.
 */
#include "sim/pacific_model.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using sim::kMs;

struct Collector : sim::Endpoint {
  void deliver(uint8_t byte, sim::Nanos at) override { heard.push_back({byte, at}); }
  std::vector<std::pair<uint8_t, sim::Nanos>> heard;
  std::string text() const {
    std::string out;
    for (auto [b, at] : heard) out += static_cast<char>(b);
    return out;
  }
};

// The radio on a cable of its own, fed with bytes at given times.
struct Bench {
  sim::World world;
  Collector pc;
  sim::PacificModel* radio;
  sim::Wire* toRadio;
  explicit Bench(const sim::PacificOptions& options = {}) {
    // The order is forced: the cable needs the radio, and the radio can only be attached once the
    // cable has given it a wire to answer on.
    radio = &world.add<sim::PacificModel>(options);
    sim::Wire* fromRadio = nullptr;
    std::tie(toRadio, fromRadio) = sim::cable(world, pc, *radio);
    radio->attach(world, *fromRadio);
  }
  void send(int32_t ms, const std::string& bytes) {
    // The clock is moved on before the bytes are queued, so they start at ms. They have not
    // arrived when this returns; a later send or runTo carries them across.
    world.runUntil(ms * kMs);
    for (char c : bytes) toRadio->send(static_cast<uint8_t>(c));
  }
  void sendFrame(int32_t ms, std::vector<uint8_t> frame) {
    unsigned sum = 0;
    for (uint8_t b : frame) sum += b;
    // Makes the frame add up to 0 modulo 256: 01 02 sums to 3 and gets FD. A sum of 0 gives 0x100,
    // which the cast turns into 0.
    frame.push_back(static_cast<uint8_t>(0x100 - (sum & 0xFF)));
    // Built from iterators so that zero bytes inside the frame are kept.
    send(ms, std::string(frame.begin(), frame.end()));
  }
  void runTo(int32_t ms) { world.runUntil(ms * kMs); }
};

TEST(PacificModelBreak, PlusesBetweenGuardSilences) {
  // The guard time is the default 1000 ms. At 900 ms the silence since the start is too short. In
  // the two-group case the first group has already opened set-up mode by 3333 ms, so the second is
  // noise and "OK" comes once. In the last case the "+" at 1500 ms cancels the break, and about
  // 1.5 s of silence then lets the group at 3000 ms count.
  const struct {
    const char* legend;
    std::vector<std::pair<int32_t, std::string>> script;
    bool setup;
  } cases[] = {
      {"1111 ms silence, +++, silence", {{1111, "+++"}}, true},
      {"the program's two groups", {{1111, "+++"}, {3333, "+++"}}, true},
      {"too little silence before", {{900, "+++"}}, false},
      {"a byte inside the silence after", {{1111, "+++"}, {1900, "x"}}, false},
      {"four pluses", {{1111, "++++"}}, false},
      {"pluses too far apart", {{1111, "++"}, {2200, "+"}}, false},
      {"spoilt first group, good second group", {{1111, "+++"}, {1500, "+"}, {3000, "+++"}}, true},
  };
  for (const auto& c : cases) {
    // A fresh bench per case, so that neither the mode nor the clock carries over.
    Bench bench;
    for (const auto& [ms, bytes] : c.script) bench.send(ms, bytes);
    bench.runTo(8000);
    EXPECT_EQ(bench.radio->inSetup(), c.setup) << c.legend;
    EXPECT_EQ(bench.pc.text(), c.setup ? "OK\r\n" : "") << c.legend;
  }
}

TEST(PacificModelBreak, AnswerComesWhenTheSilenceAfterHasPassed) {
  Bench bench;
  bench.send(1111, "+++");
  bench.runTo(5000);
  // Stops the test here on a wrong count, since the next check reads the first entry.
  ASSERT_EQ(bench.pc.heard.size(), 4u);
  // Third "+" arrives 3 byte times after 1111 ms; the answer starts a guard
  // time later and its first byte takes one byte time.
  EXPECT_EQ(bench.pc.heard[0].second, 1111 * kMs + 4 * sim::kByteTime + 1000 * kMs);
}

TEST(PacificModelFrames, OnlyInSetupAndStoredOnlyOnStore) {
  Bench bench;
  bench.sendFrame(10, {0x01, 0x02});  // data mode: not answered
  bench.runTo(1100);
  EXPECT_EQ(bench.pc.heard.size(), 0u);
  bench.send(1200, "+++");
  bench.runTo(2500);
  // Drops the break's "OK" so that the later comparison sees frame replies only.
  bench.pc.heard.clear();

  bench.sendFrame(2600, {0x01, 0x03, 0x07});       // SetChannel 7
  bench.sendFrame(2700, {0x01, 0x21, 0x01, 142});  // reads back the working copy
  bench.runTo(2800);
  EXPECT_EQ(bench.radio->memory()[142], 2);
  EXPECT_EQ(bench.radio->working()[142], 7);
  bench.sendFrame(2900, {0x01, 0x1D, 0x00});  // LeaveSetup without storing
  bench.runTo(3000);
  EXPECT_FALSE(bench.radio->inSetup());
  EXPECT_EQ(bench.radio->working()[142], 2);
  std::vector<uint8_t> got;
  for (auto [b, at] : bench.pc.heard) got.push_back(b);
  // Three replies in turn: channel 7 set, 7 read back, and set-up left. Each ends in its own
  // checksum, such as 01 + 83 + 07 = 8B, which needs 75.
  EXPECT_EQ(got,
            (std::vector<uint8_t>{0x01, 0x83, 0x07, 0x75, 0x01, 0xA1, 0x07, 0x57, 0x01, 0x9D, 0x00, 0x62}));

  // More than a second after the last frame, so the guard silence holds; set-up mode is back at
  // about 5103 ms, ahead of the next frame.
  bench.send(4100, "+++");
  bench.sendFrame(5500, {0x01, 0x20, 0x01, 151, 0x03});  // WriteMemory sensitivity Off
  bench.runTo(5590);
  EXPECT_EQ(bench.radio->memory()[151], 1);
  EXPECT_EQ(bench.radio->working()[151], 3);
  // Taken once the write's answer is in, so only the store's four reply bytes can raise the count.
  const size_t before = bench.pc.heard.size();
  bench.sendFrame(5600, {0x01, 0x1E});  // StoreSettings: kept at once, answered 250 ms later
  bench.runTo(5700);
  EXPECT_EQ(bench.radio->memory()[151], 3);
  EXPECT_EQ(bench.pc.heard.size(), before);
  bench.runTo(6000);
  EXPECT_EQ(bench.pc.heard.size(), before + 4);
  // A store keeps the whole working copy, so the old channel here shows that the 7 dropped on
  // leaving did not come back.
  EXPECT_EQ(bench.radio->memory()[142], 2);
}

TEST(PacificModelFrames, RefusedWritesAreAnsweredButChangeNothingAndSilentOnesTheOtherWay) {
  sim::PacificOptions options;
  options.refuseCommands = {0x03, 0x20};
  options.silentCommands = {0x05};
  Bench bench(options);
  bench.send(1200, "+++");
  bench.runTo(2500);
  bench.pc.heard.clear();
  bench.sendFrame(2600, {0x01, 0x03, 0x07});             // SetChannel 7: refused
  bench.sendFrame(2700, {0x01, 0x05, 0x02});             // SetLinkSpeed 4800: taken, not answered
  bench.sendFrame(2800, {0x01, 0x20, 0x01, 151, 0x03});  // WriteMemory: refused
  bench.runTo(2900);
  std::vector<uint8_t> got;
  for (auto [b, at] : bench.pc.heard) got.push_back(b);
  // Only the two refused writes are answered, each with the byte that was sent rather than the
  // value still held.
  EXPECT_EQ(got, (std::vector<uint8_t>{0x01, 0x83, 0x07, 0x75, 0x01, 0xA0, 0x03, 0x5C}));
  EXPECT_EQ(bench.radio->working()[142], 2);
  // The image starts with 3, so 2 proves that the unanswered command was carried out.
  EXPECT_EQ(bench.radio->working()[143], 2);
  EXPECT_EQ(bench.radio->working()[151], 1);
}

TEST(PacificModelFrames, PowerUpProbeOnlyJustAfterSwitchingOn) {
  sim::PacificOptions options;
  // The power-up window is open from 1000 to 3000 ms.
  options.faults.offUntilMs = 1000;
  options.powerUpWindowMs = 2000;
  Bench bench(options);
  bench.sendFrame(500, {0x01, 0x22, 0x00});  // off: deaf
  bench.runTo(900);
  EXPECT_TRUE(bench.pc.heard.empty());
  bench.sendFrame(3500, {0x01, 0x22, 0x00});  // on for 2.5 s: too late
  bench.runTo(3600);
  EXPECT_TRUE(bench.pc.heard.empty());

  // A new radio is needed because the first one's window has closed. Its four bytes are one reply,
  // with no "OK", as set-up mode was not entered through the break.
  Bench fresh(options);
  fresh.sendFrame(1200, {0x01, 0x22, 0x00});
  fresh.runTo(1300);
  EXPECT_TRUE(fresh.radio->inSetup());
  EXPECT_EQ(fresh.pc.heard.size(), 4u);
}

TEST(PacificModelFrames, ResynchronisesAfterJunkAndPartialFrames) {
  Bench bench;
  bench.send(1111, "+++");
  bench.runTo(2500);
  bench.pc.heard.clear();
  // The Probe follows within 50 ms, so the cut frame is not timed out. The radio takes 01 03 01 02
  // for a SetChannel, finds the checksum wrong and moves on byte by byte until it reaches the real
  // Probe.
  bench.send(2600, std::string("\x01\x03", 2));  // a frame cut short
  bench.sendFrame(2610, {0x01, 0x02});           // Probe behind it
  // 7F starts no frame, and 01 01 names no known command, so each extra 01 is skipped until 01 02
  // lines up.
  bench.send(2700, std::string("\x7F\x01\x01", 3));
  bench.sendFrame(2701, {0x01, 0x02});
  bench.runTo(2800);
  // Two Probes answered with four bytes each.
  EXPECT_EQ(bench.pc.heard.size(), 8u);
}

// The replies the PC hears to ReadMemory requests of the given addresses sent
// at the given times: (memory byte, when its reply's first byte arrived).
std::vector<std::pair<int, sim::Nanos>> readReplies(const sim::PacificOptions& options,
                                                    const std::vector<std::pair<int32_t, int>>& requests,
                                                    int32_t untilMs) {
  // Requests must be in rising order and later than 2500 ms, by when the break is complete and its
  // answer cleared away.
  Bench bench(options);
  bench.send(1111, "+++");
  bench.runTo(2500);
  bench.pc.heard.clear();
  for (auto [ms, address] : requests) bench.sendFrame(ms, {0x01, 0x21, 0x01, static_cast<uint8_t>(address)});
  bench.runTo(untilMs);
  std::vector<std::pair<int, sim::Nanos>> replies;
  // Steps through whole four-byte replies and ignores an incomplete tail. Options that add noise,
  // chatter or echo would break this stride.
  for (size_t i = 0; i + 3 < bench.pc.heard.size(); i += 4) {
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(bench.pc.heard[i].first, 0x01);
    EXPECT_EQ(bench.pc.heard[i + 1].first, 0xA1);
    replies.push_back({bench.pc.heard[i + 2].first, bench.pc.heard[i].second});
  }
  return replies;
}

TEST(PacificModelFaults, RepeatsAndQueuedAnswers) {
  const uint8_t* m = sim::pacificImageByName("type0");
  const sim::Nanos byte = sim::kByteTime;
  // Request i's last byte arrives 5 byte times after it was sent; the answer
  // starts answerDelayMs (2) later, each reply byte taking a byte time.
  const sim::Nanos request = 5 * byte;
  {
    sim::PacificOptions o;
    o.faults.repeatReplies = 1;
    const auto got = readReplies(o, {{3000, 6}, {3100, 7}}, 3300);
    ASSERT_EQ(got.size(), 4u) << "each reply twice";
    EXPECT_EQ(got[0].first, m[6]);
    EXPECT_EQ(got[1].first, m[6]);
    EXPECT_EQ(got[1].second - got[0].second, 4 * byte) << "the copy straight behind the reply";
    EXPECT_EQ(got[2].first, m[7]);
    EXPECT_EQ(got[3].first, m[7]);
  }
  {
    sim::PacificOptions o;
    o.faults.repeatReplies = 3;
    std::vector<std::pair<int32_t, int>> requests;
    // Addresses 10 to 15 hold six different bytes, so a repeated reply cannot be mistaken for the
    // next one. At 50 ms apart, each exchange is over before the next begins.
    for (int i = 0; i < 6; ++i) requests.push_back({3000 + 50 * i, 10 + i});
    const auto got = readReplies(o, requests, 3500);
    std::vector<int> values;
    for (auto [v, at] : got) values.push_back(v);
    EXPECT_EQ(values, (std::vector<int>{m[10], m[11], m[12], m[12], m[13], m[14], m[15], m[15]}))
        << "the third and sixth replies twice";
  }
  {
    // Four copies 150 ms apart to a radio that takes 450 ms a reply and
    // answers them in turn: 450, 900, 1350 and 1800 ms after the first.
    sim::PacificOptions o;
    o.faults.queueReplies = true;
    // Together with the default 2 ms answer delay this makes 450 ms a reply.
    o.faults.replyDelayMs = 448;
    const auto got = readReplies(o, {{3000, 20}, {3150, 20}, {3300, 20}, {3450, 20}}, 6000);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i].second, 3000 * kMs + request + static_cast<sim::Nanos>(i + 1) * 450 * kMs + byte) << i;
  }
  {
    // The same radio without the queue answers each copy on its own schedule.
    sim::PacificOptions o;
    o.faults.replyDelayMs = 448;
    const auto got = readReplies(o, {{3000, 20}, {3150, 20}}, 6000);
    ASSERT_EQ(got.size(), 2u);
    // Both answers are late by the same amount, so the 150 ms between the requests is kept.
    EXPECT_EQ(got[1].second - got[0].second, 150 * kMs);
  }
}

TEST(PacificImages, ShippedImagesHoldTheirSettings) {
  const struct {
    const char* name;
    uint8_t model, type, channel, link, sensitivity;
  } cases[] = {{"type0", 40, 0, 2, 3, 1},
               {"type1", 5, 1, 0, 2, 0},
               {"type2", 20, 2, 4, 3, 2},
               {"type3", 100, 3, 0, 3, 0},
               {"type4", 72, 4, 10, 3, 1}};
  for (const auto& c : cases) {
    // The offsets are written out as numbers rather than shared with the model, so a shifted
    // memory map fails here.
    const uint8_t* m = sim::pacificImageByName(c.name);
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(m[10], c.model) << c.name;
    EXPECT_EQ(m[160], c.type) << c.name;
    EXPECT_EQ(m[142], c.channel) << c.name;
    EXPECT_EQ(m[143], c.link) << c.name;
    EXPECT_EQ(m[151], c.sensitivity) << c.name;
  }
  EXPECT_EQ(sim::pacificImageByName("type5"), nullptr);
  EXPECT_EQ(sim::pacificImageByName(nullptr), nullptr);
  for (const char* name : sim::kPacificImageNames) EXPECT_NE(sim::pacificImageByName(name), nullptr);
}

}  // namespace
