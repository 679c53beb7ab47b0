// libFuzzer target: the CONNECT TO menu with fuzzed keys against a radio
// model whose settings and faults the input picks. The keys reach both
// visits, their wake-ups (the software break and probe, the power-up probe of
// a radio switched on late, the spread-spectrum wake byte), every menu, the
// topology tree and both programming passes; when the keys run out the
// console closes, and the program backs out as for an end asked for from
// outside. Whatever the keys, the program must stay inside its buffers, end
// each visit in one of its ways, and end only through "q"/ESC at CONNECT TO,
// the closed console, or a failed pass with its message.
//
// Input: kRadioBytes that describe the radio (see plugRadio), then one key
// per byte; kExtendedByte stands for a cursor or function key.
#include <cstdint>
#include <cstring>
#include <string>

#include "io/console.h"
#include "io/outcome.h"
#include "port/com_port.h"
#include "shell/flow.h"
#include "sim/pacific_model.h"
#include "sim/spread_model.h"
#include "testbench/fuzz_line.h"
#include "testbench/virtual_console.h"
#include "testbench/virtual_line.h"

namespace {

constexpr size_t kRadioBytes = 8;
constexpr uint8_t kExtendedByte = 0xE0;  // the PC keyboard's prefix of the cursor keys

constexpr int kPacificCommands[] = {-1, -1, -1, -1, 2, 3, 5, 30, 32, 33, 34, 29};
constexpr int kSpreadCommands[] = {28, 30, 14, 18, 20, 24, 31, 13, 17, 19, 23, 26, 25};

// r[0]: bit 0 the family (1 Pacific Crest), bit 1 a bad checksum on the first
// reply, bit 2 an echoing line, bit 3 switched on only after the program
// started (r[1] * 16 ms later), bits 4-7 replies late by that many 20 ms.
// Pacific Crest: r[1] the image, r[2]-r[4] channel, link speed and
// sensitivity, r[5] a silent command and the store's delay, r[6] an
// address never answered (its low bit: every write refused), r[7] one
// answered with a bad checksum first.
// Spread spectrum: r[1] version, r[2]-r[5] plan, link speed, address,
// retries, r[6] mode code, r[7] a silent (low 4 bits) and a refused command.
// Gives the Pacific Crest model, nullptr for the spread-spectrum one.
sim::PacificModel* plugRadio(sim::VirtualLine& line, const uint8_t* r) {
  sim::Faults f;
  f.badChecksumFirst = (r[0] & 2) != 0;
  f.echo = (r[0] & 4) != 0;
  if ((r[0] & 8) != 0) f.offUntilMs = 2000 + r[1] * 16;
  f.replyDelayMs = (r[0] >> 4) * 20;
  if ((r[0] & 1) != 0) {
    sim::PacificOptions o;
    o.faults = f;
    uint8_t image[sim::kPacificMemorySize];
    std::memcpy(image, sim::pacificImageByName(sim::kPacificImageNames[r[1] % 5]), sizeof image);
    image[142] = r[2];
    image[143] = r[3];
    image[151] = r[4];
    o.image = image;
    const int silent = kPacificCommands[(r[5] & 0x7F) % std::size(kPacificCommands)];
    if (silent >= 0) o.silentCommands = {silent};
    if ((r[6] & 1) != 0) o.refuseCommands = {3, 5, 32};
    o.storeDelayMs = (r[5] & 0x80) != 0 ? 4000 : 250;
    o.silentOnAddress = r[6] >= 6 && r[6] < 168 && (r[0] & 0x10) != 0 ? r[6] : -1;
    o.badChecksumAddress = r[7] >= 6 && r[7] < 168 ? r[7] : -1;
    return &line.plug<sim::PacificModel>(0, o);  // the model keeps its own copy of the image
  }
  sim::SpreadRadioOptions o;
  o.faults = f;
  o.transceiver = (r[1] & 0x80) != 0;
  o.major = r[1] & 0x7F;
  o.minor = static_cast<uint8_t>(r[1] * 7);
  o.frequencyPlan = r[2];
  o.linkSpeed = r[3];
  o.address = r[4];
  o.retries = r[5];
  o.modeCode = r[6];
  if ((r[7] & 0x0F) < std::size(kSpreadCommands)) o.silentCommands = {kSpreadCommands[r[7] & 0x0F]};
  if ((r[7] >> 4) < std::size(kSpreadCommands)) o.refuseCommands = {kSpreadCommands[r[7] >> 4]};
  line.plug<sim::SpreadRadioModel>(0, o);
  return nullptr;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kRadioBytes) return 0;
  sim::VirtualLine line;
  sim::VirtualConsole console;
  const sim::PacificModel* pacific = plugRadio(line, data);
  comPort.open(0, SESSION_BAUD);
  for (size_t i = kRadioBytes; i < size; ++i)
    console.typeKey(data[i] == kExtendedByte ? KEY_EXTENDED : data[i]);
  console.closeWhenScriptEnds();

  const Outcome outcome = connectMenu();
  const bool keysRanOut = outcome == Outcome::Ended;
  FUZZ_CHECK(keysRanOut == endRequested());
  const std::string& text = console.transcript();
  const size_t visits = count(text, "RADIO-MODEM:");
  FUZZ_CHECK(visits <= size - kRadioBytes);
  if (outcome == Outcome::PassFailed) {
    FUZZ_CHECK(!keysRanOut);
    FUZZ_CHECK(endsWith(text, "\nCommunication error. Exiting."));
  } else {
    FUZZ_CHECK(text.find("Communication error") == std::string::npos);
  }
  if (!keysRanOut && outcome == Outcome::Back) {
    // Left from CONNECT TO, with every visit over.
    FUZZ_CHECK(endsWith(text, "(Q) to quit\n"));
    FUZZ_CHECK(count(text, "\n\nCONNECT TO\n") > visits);
  }
  // Backing out at the closed console leaves a Pacific Crest radio's set-up
  // mode on the way (a radio that never answered is not told anything).
  if (keysRanOut && pacific != nullptr && text.find("Can not establish communication") == std::string::npos)
    FUZZ_CHECK(!pacific->inSetup());
  // Every programming pass is announced, and a failed one ends the program.
  FUZZ_CHECK(count(text, "Communication error. Exiting.") <= count(text, "\nProgramming..."));
  return 0;
}
