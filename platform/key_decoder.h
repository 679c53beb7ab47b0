// Turns the bytes a terminal sends for a key press into the PC's key codes:
// plain bytes pass as they are, a cursor, editing or function key becomes one
// key EXTENDED_KEY_BASE + its PC scan code, a lone ESC becomes 27 once nothing
// follows it for ESC_ALONE_MS. Sequences it does not know are dropped whole, so their
// letters never reach a menu as keys. Pure: bytes and times in, keys out.
//
// A slow link (ssh) may split a key's sequence after its ESC by more than
// ESC_ALONE_MS: the ESC has then gone out as a key of its own, and the rest
// ("[" or "O", parameters, a final byte) that begins within ESC_TAIL_MS of it
// becomes one UNKNOWN_KEY, never letters ("A" is a menu's choice). So is an
// Alt-modified sequence (ESC ESC [ A).
#pragma once

#include <cstdint>

namespace platform {

constexpr int32_t ESC_ALONE_MS = 50;
// How long after a lone ESC the rest of its sequence may still come, and how
// long such a rest may pause between its bytes.
constexpr int32_t ESC_TAIL_MS = 1000;
// Extended keys come out as this plus the scan code, above every byte.
constexpr int EXTENDED_KEY_BASE = 256;
// A key no menu knows, of no scan code: the rest of a split sequence, an
// Alt-modified one.
constexpr int UNKNOWN_KEY = EXTENDED_KEY_BASE;

struct KeyDecoder {
  uint8_t sequence[32];   // the escape sequence read so far, ESC first
  int length = 0;         // 0: no sequence under way
  bool overlong = false;  // past sequence[]; dropped when its final byte comes
  bool tail = false;      // the sequence's ESC went out as a key already
  int32_t lastByteMs = 0;
  bool afterLoneEsc = false;  // a lone ESC went out at loneEscMs: its rest may follow
  int32_t loneEscMs = 0;
  int16_t keys[8];  // decoded keys not yet taken
  int keyCount = 0;
};

// One byte from the terminal at time nowMs (milliseconds, any origin).
void keyDecoderFeed(KeyDecoder& decoder, uint8_t byte, int32_t nowMs);

// Lets time pass: an ESC (or an unfinished sequence) that nothing followed
// for ESC_ALONE_MS is settled: a lone ESC gives 27, the rest is dropped; an
// unfinished rest of a lone ESC's sequence gives UNKNOWN_KEY after
// ESC_TAIL_MS.
void keyDecoderTick(KeyDecoder& decoder, int32_t nowMs);

// Until when the decoder waits for the rest of a sequence (also of one whose
// lone ESC went out already); false when it waits for nothing.
bool keyDecoderPending(const KeyDecoder& decoder, int32_t& untilMs);

// The next decoded key: 0-255, EXTENDED_KEY_BASE + scan code (UNKNOWN_KEY
// for none), or -1 when none is ready.
int keyDecoderNext(KeyDecoder& decoder);

// The console's side of the decoder: the console tells, on its own clock,
// when it begins to wait for bytes and how the wait ended, and feeds what it
// then read; the reader decides what time the decoder sees for each byte.
// Whether an ESC stood alone is decided by what had arrived, not by when the
// program came to read it: bytes already there when the console looks for
// the rest of a sequence are its rest, however late the program looked (it
// may have been busy with the keys before them). A sequence is cut only by
// a wait that ran out with nothing there.
struct KeyReader {
  KeyDecoder decoder;
  int32_t readMs = 0;     // when the bytes being fed were read
  bool carrying = false;  // they carry on the sequence that waited for them,
  int32_t carryMs = 0;    // at this time, within its wait
};

// The console begins to wait for bytes at nowMs: for how long at most, -1
// when without limit (no sequence under way).
int32_t keyReaderWaitMs(const KeyReader& reader, int32_t nowMs);

// The wait ended at nowMs: with bytes there to read, or it ran out with
// none.
void keyReaderWaited(KeyReader& reader, int32_t nowMs, bool bytesThere);

// One byte the console read after the wait.
void keyReaderFeed(KeyReader& reader, uint8_t byte);

}  // namespace platform
