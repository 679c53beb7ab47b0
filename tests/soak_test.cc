// Soak on the virtual line: thousands of programming passes of each radio
// family, each against a radio with its own random faults (seeded, so a
// failure names the pass and can be replayed). After every pass the
// program's record must agree with what the simulated radio holds: nothing
// counts as written that the radio did not take.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pacific/pacific_radio.h"
#include "pacific/pacific_test_support.h"
#include "pacific/programming.h"
#include "port/com_port.h"
#include "sim/pacific_model.h"
#include "sim/spread_model.h"
#include "spread/programming.h"
#include "spread/spread_radio.h"
#include "spread/test_bench.h"
#include "testbench/virtual_console.h"
#include "testbench/virtual_line.h"

namespace {

// Well over the thousand a release needs; the virtual line makes them cheap.
constexpr int kPasses = 5000;
constexpr uint32_t kSeed = 20260415;

template <typename T>
T pick(std::mt19937& rng, std::initializer_list<T> values) {
  std::uniform_int_distribution<size_t> d(0, values.size() - 1);
  return *(values.begin() + static_cast<std::ptrdiff_t>(d(rng)));
}

int between(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

bool chance(std::mt19937& rng, double p) { return std::bernoulli_distribution(p)(rng); }

// Line faults that leave a radio reachable most of the time; which of them a
// pass gets is random. Reply delays stay clear of the 1000 ms windows'
// edges, so each reply is plainly in time or plainly late.
sim::Faults randomFaults(std::mt19937& rng) {
  sim::Faults f;
  f.badChecksumFirst = chance(rng, 0.2);
  f.echo = chance(rng, 0.2);
  f.noiseBytes = chance(rng, 0.3) ? between(rng, 1, 6) : 0;
  f.chatterBytes = chance(rng, 0.2) ? between(rng, 1, 40) : 0;
  f.replyDelayMs = pick(rng, {0, 0, 0, 30, 400, 900});
  return f;
}

std::string describe(const sim::Faults& f) {
  std::ostringstream out;
  out << "badChecksumFirst=" << f.badChecksumFirst << " echo=" << f.echo << " noise=" << f.noiseBytes
      << " chatter=" << f.chatterBytes << " delay=" << f.replyDelayMs;
  return out.str();
}

// --- Pacific Crest -------------------------------------------------------

constexpr int kPacificSettings[] = {CurrentChannel, CurrentLinkSpeed, CurrentSensitivity};

TEST(Soak, PacificProgrammingPassesAgreeWithTheRadio) {
  std::mt19937 rng(kSeed);
  int started = 0;
  int succeeded = 0;
  int attempts = 0;
  while (started < kPasses) {
    ASSERT_LT(++attempts, 4 * kPasses) << "too few radios woke up to make the passes";
    sim::PacificOptions options;
    options.faults = randomFaults(rng);
    options.storeDelayMs = pick(rng, {250, 250, 4000, 5200});
    if (chance(rng, 0.15)) options.silentCommands = {pick(rng, {3, 5, 32, 30})};
    options.dropOutAfterReplies = chance(rng, 0.2) ? between(rng, 1, 7) : -1;
    const char* image = sim::kPacificImageNames[between(rng, 0, 4)];
    const int channel = between(rng, 0, 15);
    const int speed = pick(rng, {LINK_4800, LINK_9600});
    const int sensitivity = between(rng, 0, 3);

    std::ostringstream legend;
    legend << "pass attempt " << attempts << " (seed " << kSeed << "): image " << image << ", "
           << describe(options.faults) << " store=" << options.storeDelayMs
           << " silent=" << (options.silentCommands.empty() ? -1 : options.silentCommands[0])
           << " dropOut=" << options.dropOutAfterReplies << "; chosen channel " << channel << " speed "
           << speed << " sensitivity " << sensitivity;
    SCOPED_TRACE(legend.str());

    pacific_test::InSetup bench(image, options);
    if (!bench.probeOk) continue;  // never got to a pass
    ++started;
    PacificRadio& record = bench.record;
    beginPacificEdit(record);
    record.chosenChannel = static_cast<int16_t>(channel);
    record.chosenLinkSpeed = static_cast<int16_t>(speed);
    record.chosenSensitivity = static_cast<int16_t>(sensitivity);
    uint8_t before[PACIFIC_IMAGE_SIZE];
    std::memcpy(before, record.image, sizeof before);
    const uint8_t wanted[] = {static_cast<uint8_t>(channel), static_cast<uint8_t>(speed),
                              static_cast<uint8_t>(sensitivity)};

    const int32_t start = bench.line.nowMs();
    const int16_t result = programPacificRadio(record);
    const int32_t took = bench.line.nowMs() - start;
    // Four pauses, three command windows and the store window at most.
    EXPECT_LE(took, 4 * PROGRAM_PAUSE_MS + 3 * COMMAND_WINDOW_MS + STORE_WINDOW_MS + 10);
    ASSERT_TRUE(result == 0 || result == -1) << result;
    bench.line.advanceMs(6000);  // let every late answer and store finish

    if (result == 0) {
      ++succeeded;
      // Confirmed: the radio stored every value, and the image shows them.
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(record.image[kPacificSettings[i]], wanted[i]) << "address " << kPacificSettings[i];
        EXPECT_EQ(bench.radio.memory()[kPacificSettings[i]], wanted[i]) << "address " << kPacificSettings[i];
      }
    } else {
      // Not confirmed: the image shows what the radio held before. The radio
      // itself may have taken some or all of it; never anything else.
      EXPECT_EQ(0, std::memcmp(before, record.image, sizeof before));
      for (int i = 0; i < 3; ++i) {
        const uint8_t held = bench.radio.memory()[kPacificSettings[i]];
        EXPECT_TRUE(held == before[kPacificSettings[i]] || held == wanted[i])
            << "address " << kPacificSettings[i] << " holds " << int{held};
      }
    }
    // Whatever happened, the rest of the image stays the radio's.
    for (int a = 6; a < PACIFIC_IMAGE_SIZE; ++a) {
      if (a == CurrentChannel || a == CurrentLinkSpeed || a == CurrentSensitivity) continue;
      ASSERT_EQ(record.image[a], bench.radio.memory()[a]) << "address " << a;
    }
    if (HasFailure()) return;
  }
  // The faults must leave room for both outcomes, or the soak proves little.
  EXPECT_GT(succeeded, kPasses / 4);
  EXPECT_LT(succeeded, kPasses - kPasses / 10);
  std::printf("pacific soak: %d passes (%d attempts), %d confirmed, %d failed\n", started, attempts,
              succeeded, started - succeeded);
}

// --- Spread spectrum ------------------------------------------------------

// A choice the menus can make: the topology tree's rows.
struct TopologyChoice {
  int16_t role, address, topology;
};

TopologyChoice randomTopology(std::mt19937& rng, bool transceiver) {
  for (;;) {
    const int group = between(rng, 1, 3);
    const int unit = between(rng, 1, 3);
    TopologyChoice c{};
    switch (between(rng, 0, 8)) {
      case 0:
        c = {TransmitterRole, NO_ADDRESS, BroadcastTopology};
        break;
      case 1:
        c = {ReceiverRole, NO_ADDRESS, BroadcastTopology};
        break;
      case 2:
        c = {RepeaterTransmitterRole, NO_ADDRESS, RepeaterTopology};
        break;
      case 3:
        c = {RepeaterReceiverRole, NO_ADDRESS, RepeaterTopology};
        break;
      case 4:
        c = {FirstRepeaterRole, static_cast<int16_t>(4 * (group - 1) + 1), RepeaterTopology};
        break;
      case 5:
        c = {NextRepeaterRole, static_cast<int16_t>(4 * (group - 1) + between(rng, 2, 3)), RepeaterTopology};
        break;
      case 6:
        c = {RepeaterReceiverRole, static_cast<int16_t>(4 * (group - 1) + unit), RepeaterTopology};
        break;
      case 7:
        c = {MasterDuplexRole, static_cast<int16_t>(between(rng, 0, 4)), DuplexTopology};
        break;
      default:
        c = {SlaveDuplexRole, static_cast<int16_t>(between(rng, 0, 4)), DuplexTopology};
        break;
    }
    const bool needsTransmitter = c.role != ReceiverRole && c.role != RepeaterReceiverRole;
    if (transceiver || !needsTransmitter) return c;
  }
}

const int kKnownModes[] = {0, 1, 2, 3, 6, 8, 9, 10, 11, 14, 16, 17, 18, 19};

std::vector<int> randomCommands(std::mt19937& rng, double p, std::initializer_list<int> from) {
  std::vector<int> out;
  for (int c : from)
    if (chance(rng, p)) out.push_back(c);
  return out;
}

// The record's settings against the radio's. A value marked kUnread was not
// read back (its read failed); every other value must be the radio's.
constexpr int16_t kUnread = -7;

TEST(Soak, SpreadProgrammingPassesAgreeWithTheRadio) {
  std::mt19937 rng(kSeed + 1);
  int succeeded = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    sim::SpreadRadioOptions options;
    options.startAwake = true;
    options.faults = randomFaults(rng);
    options.transceiver = chance(rng, 0.8);
    options.frequencyPlan = static_cast<uint8_t>(between(rng, 0, 9));
    options.linkSpeed = static_cast<uint8_t>(between(rng, 0, 2));
    options.address = static_cast<uint8_t>(pick(rng, {255, 0, 1, 2, 5, 7, 9, 11}));
    options.retries = static_cast<uint8_t>(between(rng, 0, 3));
    options.modeCode = static_cast<uint8_t>(chance(rng, 0.9) ? kKnownModes[between(rng, 0, 13)] : 77);
    options.silentCommands = randomCommands(rng, 0.04, {31, 13, 17, 19, 23, 26, 30, 14, 18, 20, 24});
    options.badChecksumCommands = randomCommands(rng, 0.04, {31, 13, 17, 19, 23, 26, 30, 14, 18, 20, 24});
    options.refuseCommands = randomCommands(rng, 0.04, {31, 13, 17, 19, 23});
    options.dropOutAfterReplies = chance(rng, 0.1) ? between(rng, 0, 14) : -1;

    std::ostringstream legend;
    legend << "pass " << pass << " (seed " << kSeed + 1 << "): " << describe(options.faults)
           << " dropOut=" << options.dropOutAfterReplies << " silent/bad/refused commands "
           << options.silentCommands.size() << "/" << options.badChecksumCommands.size() << "/"
           << options.refuseCommands.size();
    SCOPED_TRACE(legend.str());

    spread_test::Bench bench(options);
    SpreadRadio radio;
    readSpreadParameters(radio);
    copyCurrentToChosen(radio);
    // The user's choices, as the menus make them.
    choose(radio.frequencyPlan, static_cast<int16_t>(between(rng, 0, 9)));
    choose(radio.retries, static_cast<int16_t>(between(rng, 0, 3)));
    choose(radio.linkSpeed, static_cast<int16_t>(between(rng, 0, 2)));
    if (chance(rng, 0.6)) {
      const TopologyChoice c = randomTopology(rng, mayTransmit(radio));
      choose(radio.role, c.role);
      choose(radio.address, c.address);
      choose(radio.topology, c.topology);
    }
    // As a repeater's read back leaves it: the radio reports the other PPS
    // flag than the one still chosen, so the mode's roll-back has two halves.
    if (chance(rng, 0.1) && !radio.ppsSync.unknown)
      radio.ppsSync.chosen = static_cast<int16_t>(1 - radio.ppsSync.current);
    const SpreadRadio before = radio;
    const sim::SpreadRadioModel::Settings held = bench.radio.settings();

    SpreadWrites writes;
    const int16_t result = programSpreadRadio(radio, writes);
    ASSERT_TRUE(result == 0 || result == -1) << result;
    bench.line.advanceMs(2000);  // late answers arrive and go
    const sim::SpreadRadioModel::Settings now = bench.radio.settings();

    struct Value {
      const char* name;
      const Param& was;
      const Param& is;
      uint8_t radioBefore, radioNow;
      int command;
    } values[] = {
        {"frequency plan", before.frequencyPlan, radio.frequencyPlan, held.frequencyPlan, now.frequencyPlan,
         31},
        {"link speed", before.linkSpeed, radio.linkSpeed, held.linkSpeed, now.linkSpeed, 13},
        {"address", before.address, radio.address, held.address, now.address, 17},
        {"retries", before.retries, radio.retries, held.retries, now.retries, 19},
    };
    auto refused = [&](int command) {
      for (int c : options.refuseCommands)
        if (c == command) return true;
      return false;
    };
    for (const Value& v : values) {
      SCOPED_TRACE(v.name);
      // The pass only ever turns current into chosen, and never touches a
      // choice other than by the mode's roll-back; a choice for a value not
      // known is always written.
      EXPECT_TRUE(v.is.current == v.was.current || v.is.current == v.was.chosen);
      if (v.was.unknown && !v.was.chosenUnknown) {
        EXPECT_TRUE(writes.sent[&v - values]);
      }
      EXPECT_EQ(v.is.chosen, v.was.chosen);
      // The radio holds what it held or what was written, nothing else.
      EXPECT_TRUE(v.radioNow == v.radioBefore || v.radioNow == static_cast<uint8_t>(v.was.chosen));
      // A confirmed pass: a write the program counts as taken is in the
      // radio (a radio that answers a write without taking it is caught by
      // the read back below).
      if (result == 0 && v.is.current != v.was.current && !refused(v.command)) {
        EXPECT_EQ(v.radioNow, static_cast<uint8_t>(v.is.current));
      }
    }
    // A chosen role is written whenever the radio's is not known to be it;
    // with its PPS flag not known, as the role's first row.
    const bool modeWritten =
        choiceToWrite(before.role) || (!before.role.chosenUnknown && choiceToWrite(before.ppsSync));
    EXPECT_EQ(writes.sent[SpreadMode], modeWritten);
    if (modeWritten) {
      EXPECT_EQ(writes.value[SpreadMode], chosenModeCode(before));
    }
    if (modeWritten && writes.answered[SpreadMode]) {
      // Counted as taken: current follows the choice.
      EXPECT_EQ(radio.role.current, before.role.chosen);
      EXPECT_FALSE(radio.role.unknown);
      if (!before.ppsSync.chosenUnknown) {
        EXPECT_EQ(radio.ppsSync.current, before.ppsSync.chosen);
      }
      if (result == 0 && !refused(23)) {
        EXPECT_EQ(now.modeCode, chosenModeCode(before));
      }
    } else if (modeWritten) {
      // Not taken: the choice rolls back to what the radio has.
      EXPECT_EQ(radio.role.chosen, radio.role.current);
      EXPECT_EQ(radio.ppsSync.chosen, radio.ppsSync.current);
    }
    if (result != 0) {
      if (HasFailure()) return;
      continue;
    }
    ++succeeded;

    // The read back after a confirmed pass: every value read must be exactly
    // the radio's, and one whose read failed is marked not known. To catch a
    // value kept from before, they start as kUnread here.
    SpreadRadio readBack = radio;
    for (Param* p : parameters(readBack)) p->current = kUnread;
    readSpreadParameters(readBack);
    bool notTaken[SPREAD_SETTING_COUNT];
    spreadNotTaken(readBack, writes, notTaken);
    bench.line.advanceMs(2000);
    const sim::SpreadRadioModel::Settings after = bench.radio.settings();
    const struct {
      const char* name;
      const Param& read;
      uint8_t radio;
      SpreadSetting setting;
    } shown[] = {{"frequency plan", readBack.frequencyPlan, after.frequencyPlan, SpreadPlan},
                 {"link speed", readBack.linkSpeed, after.linkSpeed, SpreadLinkSpeed},
                 {"address", readBack.address, after.address, SpreadAddress},
                 {"retries", readBack.retries, after.retries, SpreadRetries}};
    for (const auto& s : shown) {
      EXPECT_EQ(s.read.unknown, s.read.current == kUnread) << s.name << " read back";
      if (s.read.unknown) continue;
      EXPECT_EQ(s.read.current, s.radio) << s.name << " read back";
      // Named as not taken exactly when the radio does not hold what was
      // written, as far as the read back can tell.
      if (writes.sent[s.setting]) {
        EXPECT_EQ(notTaken[s.setting], s.radio != static_cast<uint8_t>(writes.value[s.setting])) << s.name;
      }
    }
    if (!readBack.role.unknown) {
      // The mode was read: role, PPS flag and topology are the radio's mode.
      EXPECT_EQ(modeCodeFor(readBack.role.current, readBack.ppsSync.current), after.modeCode);
    }
    if (writes.sent[SpreadMode] && readBack.modeCode >= 0) {
      EXPECT_EQ(notTaken[SpreadMode], after.modeCode != writes.value[SpreadMode]) << "mode";
    }
    // Not read back: a write without a reply is named, one confirmed is not.
    for (int s = 0; s < SPREAD_SETTING_COUNT; ++s) {
      const bool readBackFailed =
          s == SpreadMode ? readBack.modeCode < 0 : parameters(readBack)[static_cast<size_t>(s)]->unknown;
      if (writes.sent[s] && readBackFailed) {
        EXPECT_EQ(notTaken[s], !writes.answered[s]) << spreadSettingName(static_cast<int16_t>(s));
      }
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(succeeded, kPasses / 2);
  EXPECT_LT(succeeded, kPasses);
  std::printf("spread soak: %d passes, %d confirmed, %d failed\n", kPasses, succeeded, kPasses - succeeded);
}

}  // namespace
