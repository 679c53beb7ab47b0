/*
 * Trades a one-time code for a session token, and judges the host and origin a request names.
 * newCode sets the code, tradeCode turns a match into an entry in guard.sessions, and sessionValid
 * looks tokens up there and renews them. Callers pass the time in milliseconds, from one clock
 * throughout, and must ask codeWaitMs before tradeCode, which does not look at the wait itself.
 * The parsing and matching functions keep no state.
 */
#include "web/guard.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

// Gives two characters for each byte, so randomHex(12) is 24 long. Throws rather than return a
// shorter or weaker text.
std::string randomHex(size_t count) {
  std::vector<unsigned char> bytes(count);
  size_t got = 0;
  while (got < count) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from what it has.
    const ssize_t n = getrandom(bytes.data() + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the system gives no random numbers");
    got += static_cast<size_t>(n);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : bytes) {
    text += HEX[b >> 4];
    text += HEX[b & 15];
  }
  return text;
}

const std::string& newCode(Guard& guard) {
  // Replaces the earlier code, which stops working at once.
  guard.code = randomHex(12);
  return guard.code;
}

int64_t codeWaitMs(const Guard& guard, int64_t nowMs) {
  return std::max<int64_t>(0, guard.nextTryMs - nowMs);
}

namespace {

// Compares without stopping at the first difference.
bool sameSecret(const std::string& a, const std::string& b) {
  // Refusing empty texts matters after a trade: the code is cleared then, and an empty guess would
  // otherwise equal it.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string tradeCode(Guard& guard, const std::string& code, int64_t nowMs) {
  if (!sameSecret(code, guard.code)) {
    // The counter stops at 40 so it cannot overflow, and the shift stops at 6. The fifth failure
    // waits 250 << 4 = 4000 ms, the sixth 8000, and the seventh 16000, cut to 10000.
    guard.failures = std::min(guard.failures + 1, 40);
    // 0.25 s after the first, doubling, at most 10 s.
    const int64_t wait = std::min<int64_t>(10'000, 250LL << std::min(guard.failures - 1, 6));
    // Counts from the end of a pause still running, so failures in quick succession add up their
    // waits.
    guard.nextTryMs = std::max(guard.nextTryMs, nowMs) + wait;
    return "";
  }
  guard.code.clear();  // good once
  guard.failures = 0;
  const std::string token = randomHex(32);
  guard.sessions[token] = nowMs;
  return token;
}

bool sessionValid(Guard& guard, const std::string& token, int64_t nowMs) {
  // Idle sessions go before the lookup, so an expired token is not found below. One idle for
  // exactly SESSION_IDLE_MS still counts.
  std::erase_if(guard.sessions, [&](const auto& s) { return nowMs - s.second > SESSION_IDLE_MS; });
  const auto it = guard.sessions.find(token);
  if (token.empty() || it == guard.sessions.end()) return false;
  // Each valid use restarts the idle time.
  it->second = nowMs;
  return true;
}

std::string cookieValue(const std::string& header, const std::string& name) {
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(at, end - at);
    const size_t first = part.find_first_not_of(' ');
    part = first == std::string::npos ? "" : part.substr(first);
    // The '=' must follow the name directly, so looking for "id" passes over "idx=1".
    if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 && part[name.size()] == '=')
      return part.substr(name.size() + 1);
    at = end + 1;
  }
  return "";
}

std::string parseListen(const std::string& text, ListenAddress& listen) {
  // The last colon splits off the port, since an IPv6 host has colons of its own: "[::1]:8470"
  // gives "[::1]" and "8470".
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size())
    return "--listen: " + text + " is not ADDR:PORT";
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos)
    return "--listen: " + text + ": an IPv6 address goes in brackets, [::1]:8470";
  const std::string port = text.substr(colon + 1);
  // With digits only and at most five of them, stoi below can neither throw nor overflow; 99999
  // gets through to the range test.
  if (host.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    return "--listen: " + text + " is not ADDR:PORT";
  const int number = std::stoi(port);
  if (number > 65535) return "--listen: port " + port + " is not 0-65535";
  // Written only once everything has passed; on an error the caller's address stays as it was.
  listen = {host, number};
  return "";
}

// Puts back the brackets that parseListen took off: "::1" and 8470 give "[::1]:8470".
std::string hostText(const std::string& host, int port) {
  std::string text;
  const bool v6 = host.find(':') != std::string::npos;
  if (v6) text += '[';
  text += host;
  if (v6) text += ']';
  text += ':';
  text += std::to_string(port);
  return text;
}

bool listensEverywhere(const ListenAddress& listen) {
  return listen.host == "0.0.0.0" || listen.host == "::";
}

namespace {

std::string lowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

// The given names are accepted whatever the listen address is. After them only the listened host
// counts, or, when listening everywhere, the machine's own addresses.
bool hostAllowed(const std::string& host, const ListenAddress& listen, const std::vector<std::string>& names,
                 const std::vector<std::string>& machineAddresses) {
  const std::string given = lowerCase(host);
  auto matches = [&](const std::string& name) {
    const std::string withPort = lowerCase(hostText(name, listen.port));
    if (given == withPort) return true;
    // Port 80 goes unsaid: the same text without its ":80".
    return listen.port == 80 && given.size() + 3 == withPort.size() &&
           withPort.compare(0, given.size(), given) == 0;
  };
  for (const std::string& name : names)
    if (matches(name)) return true;
  if (!listensEverywhere(listen)) return matches(listen.host);
  return std::any_of(machineAddresses.begin(), machineAddresses.end(), matches);
}

bool originAllowed(const std::string& origin, const std::string& host, bool tls) {
  return !host.empty() && lowerCase(origin) == lowerCase(std::string(tls ? "https://" : "http://") + host);
}
