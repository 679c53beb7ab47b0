// Who may use vantrel-web: the one-time pairing codes, the sessions they
// are traded for, and the checks on a request's Host and Origin. No I/O
// beyond the system's random numbers; the times are given.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// An idle session ends after 12 hours.
constexpr int64_t SESSION_IDLE_MS = 12LL * 3600 * 1000;

// count random bytes from the system (getrandom) as lower-case hex; throws
// when the system gives none.
std::string randomHex(size_t count);

struct Guard {
  std::string code;                         // the one code good now, "" once used
  std::map<std::string, int64_t> sessions;  // token -> its last use (ms)
  int failures = 0;                         // wrong codes in a row
  int64_t nextTryMs = 0;                    // no code is judged before
};

// A new code (96 random bits); the one before is no longer good.
const std::string& newCode(Guard& guard);

// How long a code given at nowMs waits before it is judged: 0, or longer
// after each wrong code in a row (up to 10 s).
int64_t codeWaitMs(const Guard& guard, int64_t nowMs);

// Judges a code (after its wait): the new session's token, or "" for a
// wrong or used code, which makes the next wait longer.
std::string tradeCode(Guard& guard, const std::string& code, int64_t nowMs);

// Whether token names a session not idle for 12 hours; its use now
// keeps it. Sessions idle longer are dropped.
bool sessionValid(Guard& guard, const std::string& token, int64_t nowMs);

// The value of the cookie name in a Cookie header, or "".
std::string cookieValue(const std::string& header, const std::string& name);

// Where the server listens, as --listen gives it.
struct ListenAddress {
  std::string host;  // "127.0.0.1", "::1", "0.0.0.0", "::"
  int port = 0;
};
// "ADDR:PORT", IPv6 in brackets; "" or the reason.
std::string parseListen(const std::string& text, ListenAddress& listen);
// "127.0.0.1:8470", "[::1]:8470": how a browser writes it in Host.
std::string hostText(const std::string& host, int port);
// Whether the listening address is every address of the machine.
bool listensEverywhere(const ListenAddress& listen);

// Whether a Host header names this server: the address it listens on (any
// of machineAddresses when it listens on all), or one of names, each with
// the listening port (or without a port when that is 80).
bool hostAllowed(const std::string& host, const ListenAddress& listen, const std::vector<std::string>& names,
                 const std::vector<std::string>& machineAddresses);

// Whether an Origin header is the page's own: scheme://host of the request.
bool originAllowed(const std::string& origin, const std::string& host, bool tls);
