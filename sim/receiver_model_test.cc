// The receiver and minimal radio models on their own: a bare PC end on a
// world's wires, no program code.
#include "sim/receiver_model.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/generic_radio_model.h"

namespace {

using sim::kByteTime;
using sim::kMs;
using sim::Nanos;

// Keeps every byte it hears, with its arrival time; says what it is told.
struct Recorder : sim::LineDevice {
  // got and times grow together, so times[i] is when byte got[i] arrived.
  void deliver(uint8_t byte, Nanos at) override {
    got.push_back(static_cast<char>(byte));
    times.push_back(at);
  }
  // Needs out_, which attach() sets. Rig never attaches its pc, so tests speak for the PC through
  // Rig::say() instead.
  void say(const std::string& text) {
    for (char c : text) out_->send(static_cast<uint8_t>(c));
  }
  std::string got;
  std::vector<Nanos> times;
};

// One model cabled to a recording PC end in its own world. The model is attached last, since
// attach() needs the wire that cable() makes.
template <typename Model, typename Options>
struct Rig {
  // The model's default options, changed by change first.
  explicit Rig(void (*change)(Options&) = nullptr) : Rig(made(change)) {}
  explicit Rig(Options options) : model(world.add<Model>(std::move(options))) {
    auto [to, from] = sim::cable(world, pc, model);
    toModel = to;
    model.attach(world, *from);
  }
  // Queues the bytes without letting time pass; they travel only while runMs() runs the world.
  void say(const std::string& text) {
    for (char c : text) toModel->send(static_cast<uint8_t>(c));
  }
  void runMs(int32_t ms) { world.runUntil(world.now() + ms * kMs); }
  // What reached the PC since the last call.
  std::string takeReceived() { return std::exchange(pc.got, std::string()); }

  // Static because it runs in the delegating constructor, before any member exists.
  static Options made(void (*change)(Options&)) {
    Options options;
    if (change != nullptr) change(options);
    return options;
  }

  // Must stay ahead of model, a reference to an object this world creates while the members are
  // initialized.
  sim::World world;
  Model& model;
  Recorder pc;
  sim::Wire* toModel = nullptr;
};

using ReceiverRig = Rig<sim::ReceiverModel, sim::ReceiverOptions>;
using RadioRig = Rig<sim::GenericRadioModel, sim::GenericRadioOptions>;

// Worked out apart from the model's own checksum code, so a mistake there shows as a mismatch.
std::string checksummed(const std::string& body) {
  unsigned sum = 0;
  for (size_t i = 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return body + tail;
}

TEST(ReceiverModel, AnswersThePortQueryInItsDocumentedWords) {
  const struct {
    const char* legend;
    char pcPort;
    sim::PortAnswer kind;
    char reported;
    bool lower;
    std::string answer;
  } cases[] = {
      {"the PC's port", 'C', sim::PortAnswer::normal, 0, false, checksummed("$PZRVR,PRT,C")},
      {"lower case", 'B', sim::PortAnswer::normal, 0, true, checksummed("$PZRVR,PRT,b")},
      {"another character named", 'A', sim::PortAnswer::normal, '7', false, checksummed("$PZRVR,PRT,7")},
      {"no PRT,", 'A', sim::PortAnswer::noPrt, 0, false, checksummed("$PZRVR,ERR,PZRVQ")},
      {"PRT, last", 'A', sim::PortAnswer::prtAtEnd, 0, false, "$PZRVR,PRT,"},
  };
  for (const auto& c : cases) {
    sim::ReceiverOptions options;
    options.pcPort = c.pcPort;
    options.portAnswer = c.kind;
    options.reportedLetter = c.reported;
    options.lowerCaseLetter = c.lower;
    ReceiverRig rig(options);
    rig.say("$PZRVQ,PRT\n\r");
    rig.runMs(100);
    EXPECT_EQ(rig.takeReceived(), c.answer) << c.legend;
    // The answer starts 2 ms after the line feed, the query's 11th byte.
    EXPECT_EQ(rig.pc.times.front(), 11 * kByteTime + 2 * kMs + kByteTime) << c.legend;
  }
}

TEST(ReceiverModel, TakesCrOrLfAsTheEndAndRecordsWhatItHeard) {
  ReceiverRig rig;
  // Covers CR LF, LF CR and a lone LF. The right checksum of the query is 25, so the answer to
  // "*4F" shows that the field is not checked.
  rig.say("$PZRVQ,PRT\r\n$PZRVS,DSY,OFF\n\r$PZRVQ,PRT*4F\n");
  rig.runMs(200);
  EXPECT_EQ(rig.takeReceived(),
            checksummed("$PZRVR,PRT,A") + checksummed("$PZRVR,DSY,OK") + checksummed("$PZRVR,PRT,A"));
  EXPECT_EQ(rig.model.heard(),
            (std::vector<std::string>{"$PZRVQ,PRT\r\n", "$PZRVS,DSY,OFF\n\r", "$PZRVQ,PRT*4F\n"}));
}

TEST(ReceiverModel, ChainedPortsPassEveryByteAsItArrives) {
  ReceiverRig rig;
  auto& radio = rig.model.plug<Recorder>('C');
  // The radio-to-PC direction comes first; after the other one is set, this sentence would go to
  // the radio instead of being obeyed.
  rig.say("$PZRVS,DSY,C,A\n\r");
  rig.runMs(50);
  rig.say("$PZRVS,DSY,A,C\n\r");
  rig.runMs(50);
  EXPECT_EQ(rig.takeReceived(), checksummed("$PZRVR,DSY,OK") + checksummed("$PZRVR,DSY,OK"));
  EXPECT_EQ(radio.got, "\r") << "the ending after the chain was set goes on to the radio";
  radio.got.clear();
  radio.times.clear();

  const Nanos start = rig.world.now();
  rig.say("\x01\x02\xFD");
  rig.runMs(10);
  EXPECT_EQ(radio.got, "\x01\x02\xFD");
  // One byte time to the receiver, one more to the radio.
  EXPECT_EQ(radio.times.front(), start + 2 * kByteTime);
  const Nanos back = rig.world.now();
  radio.say(std::string("\x01\x82\x05\x78"));
  rig.runMs(10);
  EXPECT_EQ(rig.takeReceived(), "\x01\x82\x05\x78");
  // The fourth byte reaches the receiver after four byte times and the PC after a fifth.
  EXPECT_EQ(rig.pc.times.back(), back + 5 * kByteTime);
  // A query now is the radio's business, not the receiver's.
  rig.pc.times.clear();
  rig.say("$PZRVQ,PRT\n\r");
  rig.runMs(100);
  EXPECT_EQ(rig.takeReceived(), "");
  // Just the two chain sentences: text that passes through to the radio is not recorded.
  EXPECT_EQ(rig.model.heard().size(), 2u);
}

TEST(ReceiverModel, SwitchingOffWhileChainedReachesTheRadioUpToItsLineFeed) {
  ReceiverRig rig;
  auto& radio = rig.model.plug<Recorder>('D');
  rig.say("$PZRVS,DSY,D,A\n\r$PZRVS,DSY,A,D\n\r");
  rig.runMs(100);
  // Drops the CR of the second sentence, which went through the new chain.
  radio.got.clear();
  rig.say("$PZRVS,DSY,OFF\n\r");
  rig.runMs(100);
  // The LF is passed on before it clears the chain; the CR behind it finds no chain.
  EXPECT_EQ(radio.got, "$PZRVS,DSY,OFF\n");
  EXPECT_EQ(rig.model.chainedTo('A'), 0);
  EXPECT_EQ(rig.model.chainedTo('D'), 0);
  EXPECT_EQ(rig.model.heard().back(), "$PZRVS,DSY,OFF\n\r");
  // Takes the DSY,OK answer away, so the next check sees only what the radio's bytes caused.
  rig.takeReceived();
  radio.say("hello");
  rig.runMs(20);
  EXPECT_EQ(rig.takeReceived(), "") << "an unchained port's bytes are dropped";
}

TEST(ReceiverModel, GoingSilentCutsAnswersAndTheChainToThePc) {
  sim::ReceiverOptions options;
  options.silentAfterMs = 500;
  ReceiverRig rig(options);
  auto& radio = rig.model.plug<Recorder>('C');
  rig.say("$PZRVS,DSY,C,A\n\r$PZRVS,DSY,A,C\n\r");
  rig.runMs(100);
  EXPECT_EQ(rig.takeReceived(), checksummed("$PZRVR,DSY,OK") + checksummed("$PZRVR,DSY,OK"));
  radio.say("before");
  rig.runMs(100);
  EXPECT_EQ(rig.takeReceived(), "before");
  // Brings the clock to 600 ms, past the 500 ms limit.
  rig.runMs(400);
  // Past 500 ms: the PC still reaches the radio, nothing comes back.
  radio.got.clear();
  rig.say("\x01\x02\xFD");
  radio.say("after");
  rig.runMs(100);
  EXPECT_EQ(radio.got, "\x01\x02\xFD");
  EXPECT_EQ(rig.takeReceived(), "");
}

// Silent from a step of the run on: the sentences before it are answered and
// the chain passes the radio's bytes, from the next sentence on nothing.
TEST(ReceiverModel, GoingSilentAfterTheNthSentenceCutsAnswersAndTheChain) {
  sim::ReceiverOptions options;
  options.silentAfterSentences = 3;
  ReceiverRig rig(options);
  auto& radio = rig.model.plug<Recorder>('C');
  // Sentences 1 to 3, all answered; the OFF sentence below is the fourth and its own answer is
  // already lost.
  rig.say("$PZRVQ,PRT\n\r$PZRVS,DSY,C,A\n\r$PZRVS,DSY,A,C\n\r");
  rig.runMs(100);
  EXPECT_EQ(rig.takeReceived(),
            checksummed("$PZRVR,PRT,A") + checksummed("$PZRVR,DSY,OK") + checksummed("$PZRVR,DSY,OK"));
  radio.say("before");
  rig.runMs(100);
  EXPECT_EQ(rig.takeReceived(), "before");
  rig.say("$PZRVS,DSY,OFF\n\r");
  rig.runMs(100);
  EXPECT_EQ(rig.model.chainedTo('A'), 0) << "it still acts on what it hears";
  rig.say("$PZRVQ,PRT\n\r$PZRVS,DSY,C,A\n\r$PZRVS,DSY,A,C\n\r");
  radio.say("after");
  rig.runMs(100);
  EXPECT_EQ(rig.takeReceived(), "");
  // Three sentences, the OFF and three more; muting does not stop the recording.
  EXPECT_EQ(rig.model.heard().size(), 7u);
}

TEST(ReceiverModel, ChainSentencesNamingNoTwoPortsAreRefused) {
  // The same port twice, a letter past D, a lower-case letter and a digit. All have the length and
  // commas of a chain sentence, so they get ERR rather than no answer.
  for (const char* sentence :
       {"$PZRVS,DSY,A,A\n", "$PZRVS,DSY,E,A\n", "$PZRVS,DSY,c,A\n", "$PZRVS,DSY,7,A\n"}) {
    ReceiverRig rig;
    rig.say(sentence);
    rig.runMs(100);
    EXPECT_EQ(rig.takeReceived(), checksummed("$PZRVR,DSY,ERR")) << sentence;
    for (char p : {'A', 'B', 'C', 'D'}) EXPECT_EQ(rig.model.chainedTo(p), 0) << sentence;
  }
}

TEST(ReceiverModel, FaultsShapeWhatReachesThePc) {
  {
    ReceiverRig rig([](sim::ReceiverOptions& o) { o.faults.silent = true; });
    rig.say("$PZRVQ,PRT\n\r$PZRVS,DSY,C,A\n");
    rig.runMs(100);
    EXPECT_EQ(rig.takeReceived(), "");
    EXPECT_EQ(rig.model.chainedTo('C'), 'A') << "a silent receiver still acts";
  }
  {
    ReceiverRig rig([](sim::ReceiverOptions& o) { o.faults.echo = true; });
    rig.say("$PZRVQ,PRT\n\r");
    rig.runMs(100);
    // The CR is echoed about 1 ms after the LF, ahead of the answer due 2 ms after it, so the echo
    // comes back whole.
    EXPECT_EQ(rig.takeReceived(), "$PZRVQ,PRT\n\r" + checksummed("$PZRVR,PRT,A"));
  }
  {
    ReceiverRig rig([](sim::ReceiverOptions& o) {
      o.faults.noiseBytes = 5;
      o.faults.replyDelayMs = 300;
      o.faults.chatterBytes = 150;
    });
    rig.say("$PZRVQ,PRT\n");
    rig.runMs(1000);
    const std::string got = rig.takeReceived();
    ASSERT_EQ(got.size(), 5u + 150u + checksummed("$PZRVR,PRT,A").size());
    for (size_t i = 0; i < 5; ++i) EXPECT_GE(static_cast<unsigned char>(got[i]), 0x80u);
    // "PRT," stands 7 bytes into the answer, after "$PZRVR,". An earlier hit would mean the
    // chatter could be taken for an answer.
    EXPECT_EQ(got.find("PRT,"), 5u + 150u + 7u) << "the chatter holds no PRT,";
    EXPECT_EQ(got.find('\0'), std::string::npos);
    // 11 byte times for the query, 2 ms plus the 300 ms delay, then one byte time to the PC.
    EXPECT_EQ(rig.pc.times.front(), 11 * kByteTime + 302 * kMs + kByteTime);
  }
  {
    ReceiverRig rig([](sim::ReceiverOptions& o) { o.faults.offUntilMs = 500; });
    rig.say("$PZRVQ,PRT\n");
    rig.runMs(600);
    EXPECT_EQ(rig.takeReceived(), "") << "deaf while off";
    rig.say("$PZRVQ,PRT\n");
    rig.runMs(100);
    EXPECT_EQ(rig.takeReceived(), checksummed("$PZRVR,PRT,A"));
  }
}

TEST(ReceiverModel, LogsAPositionEachPeriod) {
  ReceiverRig rig([](sim::ReceiverOptions& o) {
    o.positionPeriodMs = 1000;
    o.positionFirstMs = 500;
  });
  // Fixes fall at 500, 1500 and 2500 ms; the next, at 3500, is out of reach. Cut to whole seconds
  // they read 0, 1 and 2 past noon.
  rig.runMs(2600);
  const std::string got = rig.takeReceived();
  const std::string first =
      checksummed("$GPGGA,120000.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,");
  const std::string second =
      checksummed("$GPGGA,120001.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,");
  const std::string third =
      checksummed("$GPGGA,120002.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,");
  EXPECT_EQ(got, first + second + third);
  EXPECT_EQ(rig.pc.times.front(), 500 * kMs + kByteTime);
  EXPECT_EQ(rig.pc.times[first.size()], 1500 * kMs + kByteTime);
}

TEST(ReceiverModel, PluggingChecksItsPort) {
  ReceiverRig rig([](sim::ReceiverOptions& o) { o.pcPort = 'B'; });
  // plug() checks the port before it makes the device, so a refused call adds nothing to the
  // world.
  EXPECT_THROW(rig.model.plug<Recorder>('B'), std::invalid_argument);
  EXPECT_THROW(rig.model.plug<Recorder>('E'), std::invalid_argument);
  rig.model.plug<Recorder>('A');
  EXPECT_THROW(rig.model.plug<Recorder>('A'), std::invalid_argument);
  sim::ReceiverOptions bad;
  bad.pcPort = 'x';
  EXPECT_THROW(sim::ReceiverModel{bad}, std::invalid_argument);
}

// A good frame's bytes add up to 0 modulo 256: 01+02+FD and the reply 01+82+05+78 both give 0x100.
// The reply repeats the command with its top bit set, so 02 becomes 82 and 1C becomes 9C.
TEST(GenericRadioModel, AnswersGoodRequestsOnly) {
  // Strings holding a zero byte are given with their length, since a plain literal would end at
  // that byte.
  const struct {
    const char* legend;
    std::string heard;
    std::string answer;
  } cases[] = {
      {"probe", "\x01\x02\xFD", "\x01\x82\x05\x78"},
      {"read version: two data bytes", "\x01\x1C\xE3", std::string("\x01\x9C\x05\x00\x5E", 5)},
      {"write memory: three data bytes", std::string("\x01\x20\x00\x10\x07\xC8", 6), "\x01\xA0\x05\x5A"},
      {"bad checksum", "\x01\x02\xFE", ""},
      {"unknown command", "\x01\x01\xFE", ""},
      {"a request inside a failed frame", "\x01\x1D\x01\x02\xFD", "\x01\x82\x05\x78"},
      {"noise in front", std::string("\xFF\x00\x01\x02\xFD", 5), "\x01\x82\x05\x78"},
  };
  for (const auto& c : cases) {
    RadioRig rig;
    rig.say(c.heard);
    rig.runMs(50);
    EXPECT_EQ(rig.takeReceived(), c.answer) << c.legend;
  }
}

TEST(GenericRadioModel, FaultsAndData) {
  {
    // 33 in place of the usual 05 moves the checksum from 78 to 4A: 01+82+33+4A = 0x100.
    RadioRig rig([](sim::GenericRadioOptions& o) { o.replyData = {{0x02, {0x33}}}; });
    rig.say("\x01\x02\xFD");
    rig.runMs(50);
    EXPECT_EQ(rig.takeReceived(), "\x01\x82\x33\x4A");
    EXPECT_EQ(rig.pc.times.front(), 3 * kByteTime + 2 * kMs + kByteTime);
  }
  {
    RadioRig rig([](sim::GenericRadioOptions& o) {
      o.faults.badChecksumFirst = true;
      o.goodCopyAfterBad = true;
    });
    rig.say("\x01\x02\xFD");
    rig.runMs(50);
    // The bad frame ends in 79, one above the right 78, and the good copy follows straight after
    // it.
    EXPECT_EQ(rig.takeReceived(), "\x01\x82\x05\x79\x01\x82\x05\x78");
    rig.say("\x01\x02\xFD");
    rig.runMs(50);
    EXPECT_EQ(rig.takeReceived(), "\x01\x82\x05\x78") << "only the first reply is bad";
  }
  {
    RadioRig rig([](sim::GenericRadioOptions& o) {
      o.faults.silent = true;
      o.faults.echo = true;
    });
    rig.say("\x01\x02\xFD");
    rig.runMs(50);
    // Unlike in the receiver, silence here leaves the echo on.
    EXPECT_EQ(rig.takeReceived(), "\x01\x02\xFD");
    // The request is still recorded, although no answer went out.
    EXPECT_EQ(rig.model.requests().size(), 1u);
  }
  {
    RadioRig rig([](sim::GenericRadioOptions& o) {
      o.faults.noiseBytes = 3;
      o.faults.replyDelayMs = 100;
      o.faults.chatterBytes = 40;
    });
    rig.say("\x01\x02\xFD");
    rig.runMs(300);
    const std::string got = rig.takeReceived();
    ASSERT_EQ(got.size(), 3u + 40u + 4u);
    // 3 noise and 40 chatter bytes come first, so the first 01 is at index 43, where the reply
    // starts.
    EXPECT_EQ(got.find('\x01'), 43u) << "nothing before the reply looks like its address";
    EXPECT_EQ(rig.pc.times.front(), 3 * kByteTime + 102 * kMs + kByteTime);
  }
  {
    RadioRig rig([](sim::GenericRadioOptions& o) { o.faults.offUntilMs = 100; });
    rig.say("\x01\x02\xFD");
    // Runs to 150 ms, past power-up at 100 ms, so a request kept from the time before would be
    // answered by now.
    rig.runMs(150);
    EXPECT_EQ(rig.takeReceived(), "");
    rig.say("\x01\x02\xFD");
    rig.runMs(50);
    EXPECT_EQ(rig.takeReceived(), "\x01\x82\x05\x78");
  }
}

}  // namespace
