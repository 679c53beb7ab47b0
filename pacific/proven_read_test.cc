// The memory image read against radios that repeat a reply, miss a request
// or answer late, singly and at random: a reply names no address, so every
// byte kept must have been proven by two reads, and a read that cannot prove
// one fails. Never is a byte kept that the radio does not hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pacific/pacific_radio.h"
#include "pacific/pacific_test_support.h"
#include "port/com_port.h"
#include "sim/pacific_model.h"

namespace {

using Fault = sim::ReadFault;

struct Radio : pacific_test::Bench {
  PacificRadio record{};
  explicit Radio(sim::PacificOptions options) : pacific_test::Bench(std::move(options)) { softwareBreak(); }

  // The read's result, and whether the image is the radio's (or all zero
  // after a failed read).
  struct Outcome {
    int16_t result;
    bool right;
    int32_t ms;
    bool slow;
  };
  Outcome read() {
    EXPECT_EQ(probeRadio(record), 0);
    std::memset(record.image, 0xEE, sizeof record.image);
    bool slow = false;
    const int32_t start = line.nowMs();
    const int16_t result = readPacificImage(record, [&slow](int, int, bool s) { slow = slow || s; });
    const int32_t ms = line.nowMs() - start;
    bool right = true;
    for (int a = 0; a < PACIFIC_IMAGE_SIZE; ++a) {
      const uint8_t expected = result == 0 && a >= 6 ? radio.memory()[a] : 0;
      if (record.image[a] != expected) right = false;
    }
    return {result, right, ms, slow};
  }
};

sim::PacificOptions withFaults(const char* image, std::vector<Fault> faults, int32_t answerMs = 2) {
  sim::PacificOptions o;
  o.image = sim::pacificImageByName(image);
  o.readFaults = std::move(faults);
  o.answerDelayMs = answerMs;
  return o;
}

// What each fault did to the reads before: the byte of another address shown
// and written. Each must now read right.
TEST(ProvenRead, RepeatsAndMissesThatShiftedTheReadAreCaught) {
  const struct {
    const char* legend;
    std::vector<Fault> faults;
    int32_t answerMs;
  } cases[] = {
      {"a reply said again 333 ms later, the last reply 120 ms late",
       {{Fault::Repeat, 60, 1, 333}, {Fault::Late, 167, 1, 120}},
       30},
      {"a reply said again 50 ms later, the next request missed",
       {{Fault::Repeat, 141, 1, 50}, {Fault::Miss, 142, 1, 0}},
       2},
      {"the same on the way down", {{Fault::Repeat, 143, 1, 50}, {Fault::Miss, 142, 1, 0}}, 2},
      {"the last reply said again, then a stale copy in the careful read and a missed request",
       {{Fault::Repeat, 167, 1, 5}, {Fault::Repeat, 141, 2, 250}, {Fault::Miss, 142, 2, 0}},
       2},
      {"a stale copy and a missed request in both passes",
       {{Fault::Repeat, 141, 1, 50},
        {Fault::Miss, 142, 1, 0},
        {Fault::Repeat, 143, 2, 50},
        {Fault::Miss, 142, 2, 0}},
       2},
      {"two replies each said twice back to back",
       {{Fault::Repeat, 10, 1, 0}, {Fault::Repeat, 141, 1, 0}},
       2},
      {"one reply said twice 10 ms apart", {{Fault::Repeat, 12, 1, 10}}, 2},
      {"every read of one address missed once", {{Fault::Miss, 100, 1, 0}, {Fault::Miss, 100, 3, 0}}, 2},
  };
  for (const auto& c : cases) {
    for (const char* image : {"type0", "type1", "type2", "type4"}) {
      Radio r(withFaults(image, c.faults, c.answerMs));
      const Radio::Outcome got = r.read();
      EXPECT_EQ(got.result, 0) << c.legend << ", " << image;
      EXPECT_TRUE(got.right) << c.legend << ", " << image;
    }
  }
}

// Radios that repeat or queue every reply: read right, in bounded time: no
// slower than the careful read before the proof (every reply twice 29 s,
// one in twenty twice 28 s, in turn at 600 ms 306 s, at 450 ms with every
// reply twice 233 s) where two reads of each address allow it, else today's
// figures with a tenth to spare. Two reads of a radio that answers in turn at
// 450 ms take 2 x 162 x 0.45 s at the least.
TEST(ProvenRead, RadiosThatRepeatOrQueueAreReadRightInBoundedTime) {
  const struct {
    const char* legend;
    int repeat;
    bool queue;
    int32_t delay;
    int32_t mostMs;
  } cases[] = {
      {"every reply twice", 1, false, 0, 29000},
      {"one reply in twenty twice", 20, false, 0, 28000},
      {"one reply in seven twice, 100 ms late", 7, false, 100, 60000},
      {"every reply twice, 300 ms late", 1, false, 300, 134000},
      {"answers in turn, 200 ms each", 0, true, 198, 77000},
      {"answers in turn, 450 ms each", 0, true, 448, 168000},
      {"answers in turn, 600 ms each", 0, true, 598, 306000},
      {"answers in turn, 450 ms each, every reply twice", 1, true, 448, 233000},
      {"answers in turn, 160 ms each, one in five twice", 5, true, 158, 82000},
  };
  for (const auto& c : cases) {
    sim::PacificOptions o;
    o.faults.repeatReplies = c.repeat;
    o.faults.queueReplies = c.queue;
    o.faults.replyDelayMs = c.delay;
    Radio r(o);
    const Radio::Outcome got = r.read();
    EXPECT_EQ(got.result, 0) << c.legend;
    EXPECT_TRUE(got.right) << c.legend;
    EXPECT_LE(got.ms, c.mostMs) << c.legend;
    // A read that went careful says so.
    EXPECT_EQ(got.slow, c.repeat > 0 || c.delay >= 500) << c.legend;
  }
}

// A busy machine can delay the read's first answer (the radio's, or the
// program's look at it); that one late answer says nothing of the radio's
// pace. Its later answers, in step and as prompt as ever, are taken as they
// come: the read stays quick and costs at most the windows of a few resends.
TEST(ProvenRead, OneLateFirstAnswerLeavesTheReadQuick) {
  const sim::Nanos exchange = 9 * sim::kByteTime + 2 * sim::kMs;
  const int32_t clean = READ_FLUSH_MS + static_cast<int32_t>(2 * 162 * exchange / sim::kMs) + 200;
  for (const int32_t lateMs : {10, 20, 40, 60, 100, 130, 300}) {
    for (const int address : {6, 7, 100}) {
      Radio r(withFaults("type2", {{Fault::Late, address, 1, lateMs}}));
      const Radio::Outcome got = r.read();
      EXPECT_EQ(got.result, 0) << lateMs << " ms late at " << address;
      EXPECT_TRUE(got.right) << lateMs << " ms late at " << address;
      EXPECT_FALSE(got.slow) << lateMs << " ms late at " << address;
      EXPECT_LE(got.ms, clean + lateMs + 2 * READ_WINDOW_MAX_MS) << lateMs << " ms late at " << address;
    }
  }
}

// A radio that answers only the second copy of each request learns its
// lateness from the copy it answered, not the window from the first.
TEST(ProvenRead, ARadioThatAnswersOnlySecondCopiesIsReadAtTheLinesPace) {
  sim::PacificOptions o;
  o.secondCopyOnly = true;
  Radio r(o);
  const Radio::Outcome got = r.read();
  EXPECT_EQ(got.result, 0);
  EXPECT_TRUE(got.right);
  // Two copies a read: a window and two exchanges, twice 162 times.
  EXPECT_LE(got.ms, READ_FLUSH_MS + 2 * 162 * (READ_REPLY_WINDOW_MS + 60 + 30));
  EXPECT_LE(r.record.readWindowMs, READ_REPLY_WINDOW_MS + READ_WINDOW_MARGIN_MS + 20);
}

// A radio whose reads meet faults at random, drawn from its seed: a few
// percent of each fault, and now and then a radio that is bad at it.
sim::PacificOptions randomRadio(uint32_t seed, bool noise, bool misses) {
  sim::PacificOptions o;
  o.image = sim::pacificImageByName(sim::kPacificImageNames[seed % 5]);
  sim::RandomReadFaults& f = o.randomReadFaults;
  f.seed = seed * 2654435761u;
  const uint32_t mix = f.seed >> 8;
  f.missPercent = misses ? static_cast<int>(mix % 7) : 0;
  f.latePercent = static_cast<int>((mix >> 3) % 9);
  f.lateMaxMs = static_cast<int32_t>((mix >> 7) % 400);
  f.repeatPercent = static_cast<int>((mix >> 11) % 9);
  f.repeatGapMaxMs = static_cast<int32_t>((mix >> 15) % 500);
  f.garblePercent = static_cast<int>((mix >> 19) % 4);
  o.faults.queueReplies = (mix >> 22) % 8 == 0;
  o.faults.replyDelayMs = o.faults.queueReplies ? static_cast<int32_t>((mix >> 25) % 200) : 0;
  o.faults.noiseBytes = noise ? 2 : 0;
  return o;
}

// Reads the random radio of seed: its outcome, and a failure naming each
// byte kept that the radio does not hold.
Radio::Outcome readRandomRadio(uint32_t seed, bool noise, bool misses) {
  const sim::PacificOptions o = randomRadio(seed, noise, misses);
  Radio r(o);
  const Radio::Outcome got = r.read();
  if (!got.right) {
    const sim::RandomReadFaults& f = o.randomReadFaults;
    std::ostringstream diff;
    for (int a = 6; a < PACIFIC_IMAGE_SIZE; ++a)
      if (r.record.image[a] != r.radio.memory()[a])
        diff << " " << a << ":" << int{r.record.image[a]} << "!=" << int{r.radio.memory()[a]};
    ADD_FAILURE() << "seed " << seed << ": a byte kept that the radio does not hold:" << diff.str()
                  << " miss " << f.missPercent << " late " << f.latePercent << "/" << f.lateMaxMs
                  << " repeat " << f.repeatPercent << "/" << f.repeatGapMaxMs << " garble " << f.garblePercent
                  << " queue " << o.faults.queueReplies << " noise " << o.faults.noiseBytes;
  }
  return got;
}

// VANTREL_RANDOM_SEEDS=FIRST-LAST reads other radios than the usual ones.
std::pair<uint32_t, uint32_t> randomSeeds() {
  const char* range = std::getenv("VANTREL_RANDOM_SEEDS");
  unsigned first = 0;
  unsigned last = 0;
  if (range != nullptr && std::sscanf(range, "%u-%u", &first, &last) == 2 && first >= 1 && first <= last)
    return {first, last};
  return {1, 4000};
}

// Thousands of radios whose reads meet faults at random: each read is right
// or fails; none keeps a byte the radio does not hold.
void readRandomRadios(bool noise, bool misses) {
  int failed = 0;
  int wrong = 0;
  const auto [firstSeed, lastSeed] = randomSeeds();
  const int radios = static_cast<int>(lastSeed - firstSeed + 1);
  for (uint32_t seed = firstSeed; seed <= lastSeed; ++seed) {
    const Radio::Outcome got = readRandomRadio(seed, noise, misses);
    if (got.result != 0) ++failed;
    if (!got.right) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  // Most radios are read: the faults are few.
  EXPECT_LT(failed, radios / 4);
  std::printf("%d random radios: %d read errors, %d wrong images\n", radios, failed, wrong);
}

// Radios that once had a byte kept on two stale replies: a reply to the
// address before, taken while the read was one behind, and a repeat from
// far back that came before the request had even gone out; both said the
// same byte (often 0, which many addresses hold).
TEST(ProvenRead, RandomRadiosThatOnceKeptAWrongByteAreReadRightOrNotAtAll) {
  const struct {
    uint32_t seed;
    bool noise;
  } cases[] = {{29407, false}, {10010, true}, {10910, true}, {14808, true}};
  for (const auto& c : cases) {
    const Radio::Outcome got = readRandomRadio(c.seed, c.noise, true);
    EXPECT_TRUE(got.right) << "seed " << c.seed;
  }
}

TEST(ProvenRead, RandomRadiosThatRepeatAndAreLateAreReadRightOrNotAtAll) {
  readRandomRadios(false, false);
  readRandomRadios(true, false);
}

TEST(ProvenRead, RandomRadiosThatAlsoMissRequestsAreReadRightOrNotAtAll) {
  readRandomRadios(false, true);
  readRandomRadios(true, true);
}

}  // namespace

namespace {

// Junk before every reply costs its bytes' time on the line, and nothing
// more: such a radio answers every request once, in step.
TEST(ProvenRead, JunkBeforeEveryReplyCostsOnlyItsTime) {
  const struct {
    const char* legend;
    int noise;
    int chatter;
  } cases[] = {{"noise", 6, 0}, {"chatter", 0, 20}};
  for (const auto& c : cases) {
    sim::PacificOptions o;
    o.faults.noiseBytes = c.noise;
    o.faults.chatterBytes = c.chatter;
    Radio r(o);
    const Radio::Outcome got = r.read();
    EXPECT_EQ(got.result, 0) << c.legend;
    EXPECT_TRUE(got.right) << c.legend;
    EXPECT_FALSE(got.slow) << c.legend;
    const sim::Nanos exchange = (9 + c.noise + c.chatter) * sim::kByteTime + 2 * sim::kMs;
    EXPECT_LE(got.ms, READ_FLUSH_MS + static_cast<int32_t>(2 * 162 * exchange / sim::kMs) + 200) << c.legend;
  }
}

}  // namespace
