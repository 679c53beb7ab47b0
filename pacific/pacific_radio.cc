#include "pacific/pacific_radio.h"

#include "io/clock.h"
#include "io/end_request.h"
#include "io/letters.h"
#include "port/com_port.h"

const char* const sensitivityNames[4] = {"High", "Moderate", "Low", "Off"};
const char sensitivityKeys[] = "hmlo";
const PacificLinkSpeed pacificLinkSpeeds[PACIFIC_LINK_SPEEDS] = {{'4', 4800, LINK_4800},
                                                                 {'9', 9600, LINK_9600}};

namespace {

// Feeds one byte to the search for a 4-byte reply: 1 when a whole reply with
// a good checksum is held, -1 for a garbled one, 0 while it is not complete.
int replyByte(uint8_t (&reply)[4], int& held, uint8_t byte) {
  // Noise before the reply is dropped until its address byte shows up;
  // from then on every byte belongs to the reply.
  if (held == 0 && byte != radioAddress) return 0;
  reply[held++] = byte;
  if (held < 4) return 0;
  held = 0;
  return frameChecksum(3, reply) == reply[3] ? 1 : -1;
}

// The reads of one address so far: each value with the addresses asked just
// before its request went out, the latest first (-1: a silence, and nothing
// before it counts).
struct AddressReads {
  int count = 0;
  uint8_t value[READS_PER_ADDRESS_MAX];
  int16_t after[READS_PER_ADDRESS_MAX][READ_LOOKBACK];
  bool proven = false;
};

// One image read: the reply being put together (bytes of a reply begun in one
// window are kept for the next, never thrown away unseen), how careful the
// read has become, and every address's reads.
struct ImageRead {
  PacificRadio& radio;
  const ReadProgress& progress;
  uint8_t reply[4] = {};
  int held = 0;
  // Careful once a reply came that answered no request: each address is then
  // closed by silence. Suspect when such a reply was seen and the read is not
  // careful yet.
  bool careful = false;
  bool suspect = false;
  int16_t recent[READ_LOOKBACK];  // the addresses asked last, the latest first
  int32_t quickestMs = -1;        // the quickest answer to a request's only copy
  int done = 0;
  int total = 2 * PACIFIC_READ_COUNT;
  AddressReads reads[PACIFIC_IMAGE_SIZE];
};

void tell(const ImageRead& r) {
  if (r.progress) r.progress(r.done, r.total, r.careful);
}

// What was asked last: an address, or -1 for a silence heard out where
// nothing else can tell a stale reply.
void remember(ImageRead& r, int16_t a) {
  for (int k = READ_LOOKBACK - 1; k > 0; --k) r.recent[k] = r.recent[k - 1];
  r.recent[0] = a;
}

// Collects reply bytes until the read deadline: 1 when a whole reply with a
// good checksum is held, -1 for a garbled one, 0 when the window closed first.
int collectReply(ImageRead& r) {
  while (!deadlinePassed(r.radio.readDeadline)) {
    const int16_t byte = comPort.getByte();
    if (byte == -1) {
      idleUntil(r.radio.readDeadline);
      continue;
    }
    const int got = replyByte(r.reply, r.held, static_cast<uint8_t>(byte));
    if (got != 0) return got;
  }
  return 0;
}

// Reads and drops whatever arrives for ms; true when a good reply was among it.
bool discardFor(ImageRead& r, int32_t ms) {
  bool good = false;
  setDeadline(r.radio.readDeadline, ms);
  for (;;) {
    const int got = collectReply(r);
    if (got == 0) break;
    if (got > 0) good = true;
  }
  r.held = 0;
  return good;
}

// Whether a reply is among the bytes already received or arriving now:
// nothing is asked, so any byte may begin a reply that answers nobody (noise
// can come before one); a few replies' worth at most, so a flood cannot hold
// the read. A part of a reply stays held for the next window.
bool replyWaiting(ImageRead& r) {
  int got = 0;
  for (int i = 0; i < 4 * 4; ++i) {
    const int16_t byte = comPort.getByte();
    if (byte == -1) break;
    ++got;
    if (replyByte(r.reply, r.held, static_cast<uint8_t>(byte)) > 0) return true;
  }
  if (got == 0 || r.held > 0) return r.held > 0;
  // Bytes came, but no reply began yet: long enough for one to begin.
  setDeadline(r.radio.readDeadline, READ_EXCHANGE_MS);
  if (collectReply(r) != 0) return true;
  return r.held > 0;
}

// A reply came lateMs after the copy of its request it answers began to go
// out.
void learnLateness(PacificRadio& radio, int32_t lateMs) {
  if (lateMs > radio.readLatenessMs) radio.readLatenessMs = lateMs;
  int32_t window = lateMs + READ_WINDOW_MARGIN_MS;
  if (window > READ_WINDOW_MAX_MS) window = READ_WINDOW_MAX_MS;
  if (window > radio.readWindowMs) radio.readWindowMs = window;
}

// Collects replies until none has come for quietMs; true when every good one
// carried value (any value when none is given) and no more than most came.
// The gaps between replies are learned: the silence that closes an address
// must outlast a radio's repeats.
// The answers to owed copies still to come (a radio that answers in turn)
// are awaited a window each before the silence; only replies beyond them to
// a read's own request, repeats, teach the silence.
bool untilQuiet(ImageRead& r, int32_t quietMs, const int16_t value, int most = READ_REPLIES_MAX,
                int owed = 0) {
  PacificRadio& radio = r.radio;
  bool agree = true;
  int32_t last = msClock();
  setDeadline(radio.readDeadline, owed > 0 ? radio.readWindowMs : quietMs);
  for (int replies = 0; replies < most;) {
    const int got = collectReply(r);
    if (got == 0) return agree && r.held == 0;
    if (got < 0) {
      if (value >= 0) agree = false;  // a garbled one could have said anything
      discardFor(r, READ_DISCARD_MS);
    } else {
      ++replies;
      if (value >= 0 && r.reply[2] != value) agree = false;
      if (owed > 0) {
        --owed;
      } else if (value >= 0) {  // a backlog's replies teach nothing of repeats
        int32_t gap = msClock() - last + READ_WINDOW_MARGIN_MS;
        if (gap > READ_QUIET_MAX_MS) gap = READ_QUIET_MAX_MS;
        if (gap > radio.readQuietMs) radio.readQuietMs = gap;
        if (radio.readQuietMs > quietMs) quietMs = radio.readQuietMs;
      }
    }
    last = msClock();
    setDeadline(radio.readDeadline, owed > 0 ? radio.readWindowMs : quietMs);
  }
  return false;
}

// After the first reply to one of copies requests for one address: waits for
// the answers to the other copies, each within the learned window of the one
// before (a radio that answers in turn), so none is taken for the next
// address. They answer the same question: a different byte makes the read
// suspect.
void awaitOtherCopies(ImageRead& r, int owed, uint8_t value) {
  setDeadline(r.radio.readDeadline, r.radio.readWindowMs);
  while (owed > 0) {
    const int got = collectReply(r);
    if (got == 0) return;  // the rest will not come
    if (got < 0) continue;
    --owed;
    if (r.reply[2] != value) r.suspect = true;
    setDeadline(r.radio.readDeadline, r.radio.readWindowMs);
  }
}

// Which copy of a request a reply answers, as far as timing tells: the
// oldest not answered yet (a late radio answers every copy, in turn), unless
// the read already learned a wider window and the reply came as promptly
// after a later copy as a radio can answer: that radio answered the later
// copy (one that misses first copies), and its lateness is learned from it.
int answeredCopy(const PacificRadio& radio, const int32_t* startedAt, int copies, int oldest, int32_t now) {
  if (radio.readWindowMs <= READ_REPLY_WINDOW_MS) return oldest;
  for (int c = copies - 1; c > oldest; --c) {
    const int32_t late = now - startedAt[c];
    if (late >= READ_EXCHANGE_MS && late <= READ_EXCHANGE_MS + READ_PROMPT_MS) return c;
  }
  return oldest;
}

// One request for address, sent again each window without an answer, up to
// READ_TRIES copies; 0 with the byte in value when answered, and in owed the
// copies whose answers may still come.
int16_t askAddress(ImageRead& r, int16_t address, uint8_t& value, int& owed) {
  PacificRadio& radio = r.radio;
  uint8_t request[5] = {radioAddress, static_cast<uint8_t>(ReadMemory), 1, static_cast<uint8_t>(address), 0};
  request[4] = frameChecksum(4, request);
  int32_t startedAt[READ_TRIES];
  int copies = 0;
  int spent = 0;  // copies answered already, by a garbled reply or one too soon to take
  while (copies < READ_TRIES) {
    startedAt[copies++] = msClock();
    comPort.putBytes(request, static_cast<int>(sizeof request));  // the five bytes, then the reply
    setDeadline(radio.readDeadline, radio.readWindowMs);
    // A reply too soon to take that came alone in this window so far, and
    // when (-1: none yet).
    int32_t early = -1;
    for (;;) {
      const int got = collectReply(r);
      if (got == 0) {
        // The reply that came too soon was the only one in a whole window:
        // it answered this copy, and the radio is that quick (its first
        // answer was slow, as when a busy machine delayed it). Without that
        // every later prompt answer would look stale.
        if (early >= 0) {
          r.quickestMs = early;
          if (spent < copies) ++spent;
        }
        break;  // window closed: the next try goes out at once
      }
      // A second reply to one copy: the one too soon answered another.
      if (early >= 0 && !r.careful) r.suspect = true;
      const bool alone = early == -1;
      early = -2;
      if (got < 0) {
        // Swallow the rest of a garbled answer before the next try. A good
        // reply among it answered nothing asked: the read is out of step.
        if (spent < copies) ++spent;
        if (discardFor(r, READ_DISCARD_MS) && !r.careful) r.suspect = true;
        break;
      }
      // Much sooner than this radio's quickest answer yet (on a line that
      // takes a request's and a reply's bytes' time, or one that takes
      // none): it was on its way before the request went out, and answers
      // another. One sooner than any answer can come surely does; a later
      // one does if another reply follows it in the window.
      // On a line that takes the bytes' time (the quickest answer took it),
      // one sooner than a request's and a reply's bytes cannot answer this
      // request at all, however quick the radio: taken, such stale replies
      // would teach a quickest answer no radio gives, and the read could fall
      // one behind unseen, every reply then passing for prompt.
      const int32_t soon = msClock() - startedAt[0];
      const bool impossible = r.quickestMs >= READ_EXCHANGE_MS && soon < READ_EXCHANGE_MS;
      if (impossible ||
          (r.quickestMs >= 0 && soon * 2 < r.quickestMs && r.quickestMs - soon >= READ_SOONER_MS)) {
        if (alone && copies == 1 && soon >= READ_EXCHANGE_MS) {
          early = soon;
        } else if (!r.careful) {
          r.suspect = true;
        }
        continue;
      }
      if (copies == 1 && (r.quickestMs < 0 || soon < r.quickestMs)) r.quickestMs = soon;
      // Replies come in the order of their requests.
      const int oldest = spent < copies ? spent : copies - 1;
      const int copy = answeredCopy(radio, startedAt, copies, oldest, msClock());
      value = r.reply[2];
      learnLateness(radio, msClock() - startedAt[copy]);
      owed = copies - copy - 1;
      return 0;
    }
    // No further copy goes out once the end was asked for, unless the read
    // must finish (a pass's read back).
    if (waitsCutShort()) break;
  }
  return -1;
}

// How one read of an address went.
enum class Read { Answered, Silent, Disputed };

// One read of an address: quick, or closed by silence once the read is
// careful (then all replies up to the silence must agree).
Read readAddress(ImageRead& r, int16_t address, uint8_t& value) {
  int owed = 0;
  if (askAddress(r, address, value, owed) != 0) return Read::Silent;
  if (!r.careful) {
    awaitOtherCopies(r, owed, value);
    // Nothing is asked now: a reply already here answers nobody.
    if (replyWaiting(r)) r.suspect = true;
    return Read::Answered;
  }
  // Copies still owed come a window apart; repeats within the gap learned.
  const int32_t quiet =
      r.radio.readQuietMs > READ_WINDOW_MARGIN_MS ? r.radio.readQuietMs : READ_WINDOW_MARGIN_MS;
  return untilQuiet(r, quiet, value, READ_REPLIES_MAX, owed) ? Read::Answered : Read::Disputed;
}

// Once a reply answered no request: the line is heard out until it is quiet
// (a backlog of replies still on its way), and from then on every address is
// closed by silence.
int16_t turnCareful(ImageRead& r) {
  r.suspect = false;
  if (r.careful) return 0;
  r.careful = true;
  return untilQuiet(r, r.radio.readWindowMs, -1, READ_BACKLOG_MAX) ? 0 : -1;
}

// A read of address a went in; it proves nothing by itself.
void noteRead(ImageRead& r, int16_t a, uint8_t value, const int16_t (&after)[READ_LOOKBACK]) {
  AddressReads& reads = r.reads[a];
  if (reads.count == READS_PER_ADDRESS_MAX) return;
  reads.value[reads.count] = value;
  for (int k = 0; k < READ_LOOKBACK; ++k) reads.after[reads.count][k] = after[k];
  ++reads.count;
}

// The address asked last before a read, silences passed over; -1 for none.
int16_t askedBefore(const AddressReads& reads, int i) {
  for (int16_t before : reads.after[i])
    if (before >= 0) return before;
  return -1;
}

// The byte two reads of p that followed different requests agree on; -1 for
// none, or for two such bytes.
int agreedByte(const AddressReads& reads) {
  int agreed = -1;
  for (int i = 0; i < reads.count; ++i)
    for (int j = i + 1; j < reads.count; ++j) {
      if (reads.value[i] != reads.value[j] || askedBefore(reads, i) == askedBefore(reads, j)) continue;
      if (agreed >= 0 && agreed != reads.value[i]) return -1;
      agreed = reads.value[i];
    }
  return agreed;
}

// A reply taken for the wrong request is, but for the rarest cases, the
// reply to one of the few requests before it, and so carries that address's
// byte (a silence between is no proof: a radio may repeat itself later). A
// read is clear of that when each of those addresses holds another byte, as
// proven or as its own reads agree, or when it followed the flush or a
// silence kept because no such addresses were there to ask.
bool clearOfThoseBefore(const ImageRead& r, int16_t a, int i) {
  const uint8_t value = r.reads[a].value[i];
  for (int16_t before : r.reads[a].after[i]) {
    if (before < 0) return true;
    if (before == a) return false;
    const AddressReads& reads = r.reads[before];
    const int held = reads.proven ? r.radio.image[before] : agreedByte(reads);
    if (held == value) return false;
    // Not known yet: none of its reads may have said the byte, since one of
    // them is what a reply to it carries.
    if (held < 0) {
      if (reads.count == 0) return false;
      for (int k = 0; k < reads.count; ++k)
        if (reads.value[k] == value) return false;
    }
  }
  return true;
}

// Two reads prove a byte when they agree, followed different requests (a
// stale reply would stand for a different address in each) and one of them
// is clear of those before: a byte that only a repeat of its neighbours'
// replies could have given is not taken on their word. Two bytes proven so
// prove nothing: 1 with the byte in value, 0 for none, -1 for two.
int provenByte(const ImageRead& r, int16_t a, uint8_t& value) {
  const AddressReads& reads = r.reads[a];
  int found = 0;
  for (int i = 0; i < reads.count; ++i)
    for (int j = i + 1; j < reads.count; ++j) {
      if (reads.value[i] != reads.value[j] || askedBefore(reads, i) == askedBefore(reads, j)) continue;
      if (!clearOfThoseBefore(r, a, i) && !clearOfThoseBefore(r, a, j)) continue;
      if (found > 0 && value != reads.value[i]) return -1;
      value = reads.value[i];
      found = 1;
    }
  return found;
}

// What the reads so far prove, weighed afresh each time so that a byte
// proven on reads a later read shows to be stale is proven no more; each
// proven byte can clear the reads that followed its address, so until nothing
// more comes of it.
void weighReads(ImageRead& r) {
  for (AddressReads& reads : r.reads) reads.proven = false;
  for (bool more = true; more;) {
    more = false;
    for (int16_t a = 6; a < PACIFIC_IMAGE_SIZE; ++a) {
      uint8_t value = 0;
      if (r.reads[a].proven || provenByte(r, a, value) != 1) continue;
      r.radio.image[a] = value;
      r.reads[a].proven = true;
      more = true;
    }
  }
  for (int a = 6; a < PACIFIC_IMAGE_SIZE; ++a)
    if (!r.reads[a].proven) r.radio.image[a] = 0;
}

// One read of address a in turn, noted when answered.
Read readAndNote(ImageRead& r, int16_t a) {
  int16_t after[READ_LOOKBACK];
  for (int k = 0; k < READ_LOOKBACK; ++k) after[k] = r.recent[k];
  remember(r, a);
  uint8_t value = 0;
  const Read got = readAddress(r, a, value);
  if (got == Read::Answered) noteRead(r, a, value, after);
  return got;
}

// After the last reply of a quick pass the line is heard out as long as the
// radio has been late and a little more: a read that fell behind the radio's
// replies leaves the last of them still on its way.
void hearOut(ImageRead& r) {
  if (r.careful) return;
  setDeadline(r.radio.readDeadline, r.radio.readLatenessMs + READ_LEFTOVER_MARGIN_MS);
  while (!deadlinePassed(r.radio.readDeadline))
    if (collectReply(r) > 0) r.suspect = true;
  if (r.held > 0) r.suspect = true;
}

// Each address once, in the given order. An address that gets no reply after
// its tries ends the read at once: the radio is gone. One whose replies
// disagreed is read again later.
int16_t readPass(ImageRead& r, const int16_t* order, int count) {
  for (int i = 0; i < count; ++i) {
    // No request goes out once the end was asked for, unless the read must
    // finish.
    if (waitsCutShort()) return -1;
    if (readAndNote(r, order[i]) == Read::Silent) return -1;
    // After the first reply the line is heard out once: replies to requests
    // before the read (a radio that answers in turn, late) show there.
    if (i == 0) hearOut(r);
    if (r.suspect && turnCareful(r) != 0) return -1;
    ++r.done;
    tell(r);
  }
  return 0;
}

// The order of the second pass: no address after the one it followed the
// first time, and, as far as the first pass's bytes allow, none after an
// address of the same byte among the few asked before it, so that a stale
// reply taken for it would show. Greedy: next, the highest address of the
// byte most left over that differs from the bytes just asked.
void secondOrder(const ImageRead& r, int16_t (&order)[PACIFIC_READ_COUNT]) {
  bool used[PACIFIC_IMAGE_SIZE] = {};
  int left[256] = {};
  auto firstValue = [&r](int a) { return a >= 0 && r.reads[a].count > 0 ? r.reads[a].value[0] : -1; };
  for (int a = 6; a < PACIFIC_IMAGE_SIZE; ++a)
    if (firstValue(a) >= 0) ++left[firstValue(a)];
  int16_t recent[READ_LOOKBACK];
  for (int k = 0; k < READ_LOOKBACK; ++k) recent[k] = r.recent[k];
  auto clashes = [&recent, &firstValue](int a) {
    for (int16_t before : recent) {
      if (before < 0) return false;
      if (firstValue(before) == firstValue(a)) return true;
    }
    return false;
  };
  for (int16_t& next : order) {
    int best = -1;
    for (int a = PACIFIC_IMAGE_SIZE - 1; a >= 6; --a) {
      if (used[a] || (recent[0] >= 0 && a == recent[0] + 1)) continue;
      if (best < 0) {
        best = a;
        continue;
      }
      const bool fits = !clashes(a);
      const bool bestFits = !clashes(best);
      const int v = firstValue(a);
      const int bv = firstValue(best);
      if (fits && (!bestFits || (v >= 0 && (bv < 0 || left[v] > left[bv])))) best = a;
    }
    if (best < 0)  // only the address after the one just asked is left
      for (int a = 6; a < PACIFIC_IMAGE_SIZE; ++a)
        if (!used[a]) best = a;
    used[best] = true;
    if (firstValue(best) >= 0) --left[firstValue(best)];
    next = static_cast<int16_t>(best);
    for (int k = READ_LOOKBACK - 1; k > 0; --k) recent[k] = recent[k - 1];
    recent[0] = next;
  }
}

// Whether two reads of an address disagreed: the line is out of step.
bool disputed(const AddressReads& reads) {
  for (int i = 1; i < reads.count; ++i)
    if (reads.value[i] != reads.value[0]) return true;
  return reads.count < 2;
}

// Proven addresses to ask just before a, so that a stale reply taken for a
// would carry a byte none of a's reads has: each of another byte and not
// asked just before a read of a yet. Fewer than READ_LOOKBACK when there are
// not that many.
int decoysFor(const ImageRead& r, int16_t a, int needed, int16_t (&decoys)[READ_LOOKBACK]) {
  const AddressReads& reads = r.reads[a];
  int found = 0;
  for (int distance = 2; distance < PACIFIC_IMAGE_SIZE && found < needed; ++distance) {
    for (int side : {-1, 1}) {
      const int d = a + side * distance;
      if (found == needed || d < 6 || d >= PACIFIC_IMAGE_SIZE || !r.reads[d].proven) continue;
      bool fits = true;
      for (int i = 0; i < reads.count; ++i)
        if (reads.value[i] == r.radio.image[d] || reads.after[i][0] == d) fits = false;
      if (fits) decoys[found++] = static_cast<int16_t>(d);
    }
  }
  return found;
}

// One more read of a not yet proven address. When one of its reads is
// clear already, a read that agrees with it after another request proves
// it; otherwise it is read after requests for addresses of other bytes (or,
// with too few, after a silence), so that this read is clear.
int16_t readAgain(ImageRead& r, int16_t a) {
  const AddressReads& reads = r.reads[a];
  bool clear = false;
  bool sameBefore = false;
  for (int i = 0; i < reads.count; ++i) {
    if (!clearOfThoseBefore(r, a, i)) continue;
    clear = true;
    if (askedBefore(reads, i) == r.recent[0]) sameBefore = true;
  }
  int16_t decoys[READ_LOOKBACK];
  const int needed = clear ? (sameBefore ? 1 : 0) : READ_LOOKBACK;
  const int count = needed > 0 ? decoysFor(r, a, needed, decoys) : 0;
  if (count == needed) {
    for (int k = 0; k < count; ++k)
      if (readAndNote(r, decoys[k]) == Read::Silent) return -1;
  } else if (r.recent[0] >= 0) {
    // Too few other bytes to tell a stale reply by: the line is heard out
    // instead.
    if (!untilQuiet(r, r.radio.readWindowMs, -1, READ_BACKLOG_MAX)) return -1;
    remember(r, -1);
  }
  if (readAndNote(r, a) == Read::Silent) return -1;
  if (r.suspect && turnCareful(r) != 0) return -1;
  return 0;
}

// The addresses not proven yet are read again, round after round, until
// every byte is proven (a later read may also show an earlier proof stale).
// Where two reads disagreed the line is out of step: each read is then
// closed by silence.
int16_t settleDisputes(ImageRead& r) {
  for (int round = 0;; ++round) {
    weighReads(r);
    int open = 0;
    bool outOfStep = false;
    for (int a = 6; a < PACIFIC_IMAGE_SIZE; ++a) {
      if (r.reads[a].proven) continue;
      ++open;
      if (disputed(r.reads[a])) outOfStep = true;
    }
    if (open == 0) return 0;
    if (round == READ_TRIES) return -1;
    if (round == 0) r.total += open;
    if (outOfStep && turnCareful(r) != 0) return -1;
    tell(r);
    for (int16_t a = 6; a < PACIFIC_IMAGE_SIZE; ++a) {
      if (r.reads[a].proven) continue;
      if (waitsCutShort()) return -1;
      if (readAgain(r, a) != 0) return -1;
      weighReads(r);
      if (r.reads[a].proven && r.done < r.total) ++r.done;
      tell(r);
    }
  }
}

}  // namespace

VisitResult breakIntoPacificRadio(PacificRadio& radio, StageReport report, int32_t silentMs) {
  report(VisitStage::SoftwareBreak);
  softwareBreak(silentMs);
  if (probeRadio(radio) == 0) return VisitResult::Done;
  return endRequested() ? VisitResult::Ended : VisitResult::NoAnswer;
}

bool pacificRadioInSetup(PacificRadio& radio) {
  return radioTransact(Probe, PROBE_WINDOW_MS, 0, radio.frame) == 0;
}

VisitResult wakePacificRadio(PacificRadio& radio, StageReport report) {
  const VisitResult broken = breakIntoPacificRadio(radio, report);
  if (broken != VisitResult::NoAnswer) return broken;
  report(VisitStage::PowerUp);
  if (probeAtPowerUp(radio, POWER_UP_SECONDS, POWER_UP_RESENDS) == 0) return VisitResult::Done;
  return endRequested() ? VisitResult::Ended : VisitResult::NoAnswer;
}

VisitResult readPacificRadio(PacificRadio& radio, StageReport report, ReadProgress progress) {
  report(VisitStage::Reading);
  if (readPacificImage(radio, progress) == 0) return VisitResult::Done;
  return waitsCutShort() ? VisitResult::Ended : VisitResult::NoAnswer;
}

void softwareBreak(int32_t silentMs) {
  if (silentMs < BREAK_GUARD_MS) delayMs(BREAK_GUARD_MS - silentMs);
  for (int i = 0; i < 3; ++i) comPort.putByte('+');
  delayMs(BREAK_PAUSE_MS);
  // The radio's answer to this group is emptied by the next transaction.
  for (int i = 0; i < 3; ++i) comPort.putByte('+');
}

int16_t probeRadio(PacificRadio& radio) {
  return radioTransact(Probe, PROBE_WINDOW_MS, PROBE_RESENDS, radio.frame);
}

int16_t probeAtPowerUp(PacificRadio& radio, int16_t seconds, int16_t resends) {
  radio.frame.request[2] = 0;
  return radioTransact(PowerUpProbe, static_cast<int32_t>(seconds) * 1000, resends, radio.frame);
}

int16_t readPacificImage(PacificRadio& radio, ReadProgress progress) {
  ImageRead r{radio, progress, {}, 0, false, false, {}, -1, 0, 2 * PACIFIC_READ_COUNT, {}};
  for (int16_t& a : r.recent) a = -1;
  discardFor(r, READ_FLUSH_MS);
  // Nothing of the image stands until it is proven.
  for (uint8_t& byte : radio.image) byte = 0;
  int16_t order[PACIFIC_READ_COUNT];
  for (int i = 0; i < PACIFIC_READ_COUNT; ++i) order[i] = static_cast<int16_t>(6 + i);
  if (readPass(r, order, PACIFIC_READ_COUNT) != 0) return -1;
  hearOut(r);
  if (r.suspect && turnCareful(r) != 0) return -1;
  secondOrder(r, order);
  if (readPass(r, order, PACIFIC_READ_COUNT) != 0) return -1;
  hearOut(r);
  if (settleDisputes(r) != 0) {
    for (uint8_t& byte : radio.image) byte = 0;
    return -1;
  }
  return 0;
}

int16_t leavePacificRadio(PacificRadio& radio) {
  const UncutWaits whole;  // also at an end asked for from outside
  radio.frame.request[2] = 0;
  return radioTransact(LeaveSetup, COMMAND_WINDOW_MS, 0, radio.frame);
}

int16_t radioType(const PacificRadio& radio) {
  const uint8_t type = radio.image[RadioType];
  return type <= 4 ? type : 0;
}

int16_t pacificBaudForCode(int16_t code) {
  for (const PacificLinkSpeed& s : pacificLinkSpeeds)
    if (s.code == code) return s.baud;
  return PACIFIC_OTHER_CODE_BAUD;
}

int16_t currentLinkBaud(const PacificRadio& radio) {
  return pacificBaudForCode(radio.image[CurrentLinkSpeed]);
}

int16_t chosenLinkBaud(const PacificRadio& radio) { return pacificBaudForCode(radio.chosenLinkSpeed); }

int16_t currentChannel(const PacificRadio& radio) { return radio.image[CurrentChannel]; }

int16_t pacificLinkCodeForBaud(long long baud) {
  for (const PacificLinkSpeed& s : pacificLinkSpeeds)
    if (s.baud == baud) return s.code;
  return -1;
}

int16_t setLinkSpeedFromKey(PacificRadio& radio, int16_t key) {
  for (const PacificLinkSpeed& s : pacificLinkSpeeds) {
    if (s.key != key) continue;
    radio.chosenLinkSpeed = s.code;
    return 0;
  }
  return -1;
}

const char* currentSensitivityName(const PacificRadio& radio) {
  return sensitivityNames[radio.image[CurrentSensitivity] & 3];
}

// The chosen code is never negative; masking keeps the index in the table
// even if it were.
const char* chosenSensitivityName(const PacificRadio& radio) {
  return sensitivityNames[radio.chosenSensitivity & 3];
}

int16_t setSensitivityFromKey(PacificRadio& radio, int16_t key) {
  const char k = static_cast<char>(key & 0xFF);
  for (int16_t i = 0; i < 4; ++i) {
    if (sensitivityKeys[i] == k) {
      radio.chosenSensitivity = i;
      return 0;
    }
  }
  return -1;
}

int16_t sensitivityNamed(const char* name) {
  for (int16_t i = 0; i < 4; ++i) {
    const char* n = sensitivityNames[i];
    const char* w = name;
    while (*n != '\0' &&
           foldLower(static_cast<unsigned char>(*n)) == foldLower(static_cast<unsigned char>(*w))) {
      ++n;
      ++w;
    }
    if (*n == '\0' && *w == '\0') return i;
  }
  return -1;
}

void beginPacificEdit(PacificRadio& radio) {
  radio.chosenSensitivity = radio.image[CurrentSensitivity];
  radio.chosenChannel = radio.image[CurrentChannel];
  radio.chosenLinkSpeed = radio.image[CurrentLinkSpeed];
}

const char* modelName(const PacificRadio& radio) {
  const int m = radio.image[ModelCode];
  if (m <= 8) return "RDDR96";
  if ((m >= 16 && m <= 36) || (m >= 58 && m <= 63)) return "RFM96S";
  if ((m >= 37 && m <= 57) || (m >= 64 && m <= 69)) return "RFM96W";
  if (m >= 70 && m <= 76) return "TM32";
  return "Generic";
}
