// The key reader on a POSIX terminal: bytes of standard input decoded into
// keys (a cursor or function key's sequence is one key; ESC alone is ESC).
// Without a terminal the bytes are the keys as they come.
#include <errno.h>
#include <unistd.h>

#include <cstdint>

#include "platform/clock.h"
#include "platform/console_keys.h"
#include "platform/console_posix_shared.h"
#include "platform/key_decoder.h"

namespace platform {

namespace {

KeyReader keyReader;
// Bytes of the last read not yet fed to the decoder (fed one at a time so
// its key queue never overflows).
uint8_t unread[64];
int unreadCount = 0;
int unreadAt = 0;

}  // namespace

int consoleReadKey() {
  for (;;) {
    const int key = keyDecoderNext(keyReader.decoder);
    if (key >= EXTENDED_KEY_BASE) return CONSOLE_EXTENDED_KEY;  // one key, its scan code no letter
    if (key >= 0) return key;
    if (posix_console::endAsked()) return CONSOLE_CLOSED;
    if (unreadAt < unreadCount) {
      const uint8_t byte = unread[unreadAt++];
      // Without a terminal the bytes are the keys as they come (piped keys).
      if (!posix_console::inKeyMode()) return byte;
      keyReaderFeed(keyReader, byte);
      continue;
    }
    // Without a terminal nothing is fed, so nothing is pending: no limit.
    const int ready = posix_console::waitForKeys(keyReaderWaitMs(keyReader, monotonicMs()));
    if (ready < 0) {
      if (errno == EINTR || posix_console::endAsked()) continue;
      posix_console::noteClosedNow();
      continue;
    }
    keyReaderWaited(keyReader, monotonicMs(), ready > 0);
    if (ready == 0) continue;
    const ssize_t n = read(0, unread, sizeof unread);
    if (n > 0) {
      unreadCount = static_cast<int>(n);
      unreadAt = 0;
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    posix_console::noteClosedNow();  // end of input, or EIO from a hung-up terminal
  }
}

}  // namespace platform
