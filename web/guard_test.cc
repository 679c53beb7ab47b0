/*
 * Checks the pairing and request rules with times passed in as plain numbers, so waits of seconds
 * and idle spans of hours need no clock. The pairing tests start from a fresh Guard and go through
 * its steps: make a code, trade it for a token, ask whether the token's session is valid. The
 * middle tests give cookie, listen, Host and Origin text to functions that keep no state. The last
 * one covers lineEvent, which sorts a run's error lines into progress and stage events.
 */
#include "web/guard.h"

#include <gtest/gtest.h>

#include "web/runner.h"

TEST(WebGuard, ACodeIsGoodOnceAndANewOneEndsTheOld) {
  Guard guard;
  const std::string first = newCode(guard);
  EXPECT_EQ(first.size(), 24u);  // 96 bits
  const std::string token = tradeCode(guard, first, 0);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_TRUE(sessionValid(guard, token, 1));
  EXPECT_EQ(tradeCode(guard, first, 2), "") << "used";
  const std::string second = newCode(guard);
  EXPECT_NE(second, first);
  const std::string third = newCode(guard);
  EXPECT_EQ(tradeCode(guard, second, 3), "") << "a newer code was made";
  // The refusals at 2 and 3 ms each brought a wait, so the time jumps well past them.
  EXPECT_NE(tradeCode(guard, third, 10'000), "");
  // Trading third left guard.code empty, so a plain comparison would accept an empty guess.
  EXPECT_EQ(tradeCode(guard, "", 20'000), "") << "none is good once every code is used";
}

TEST(WebGuard, WrongCodesWaitLongerEachTimeUpToTenSeconds) {
  Guard guard;
  const std::string code = newCode(guard);
  EXPECT_EQ(codeWaitMs(guard, 0), 0);
  int64_t now = 0;
  int64_t last = 0;
  for (int i = 0; i < 10; ++i) {
    // Each try comes the moment its wait is over, so the wait read after it belongs to that
    // failure alone.
    now += codeWaitMs(guard, now);
    EXPECT_EQ(tradeCode(guard, "0000", now), "");
    const int64_t wait = codeWaitMs(guard, now);
    EXPECT_GE(wait, last);
    EXPECT_LE(wait, 10'000);
    last = wait;
  }
  EXPECT_EQ(last, 10'000);
  // Tries at once do not share a wait: each goes behind the one before.
  EXPECT_EQ(tradeCode(guard, "0000", now), "");
  // The try came with 10 s still to wait, and its own 10 s is added to the end of that wait, not
  // to now: 10'000 + 10'000.
  EXPECT_EQ(codeWaitMs(guard, now), 20'000);
  // The good code, when its turn comes, still works, and the count starts again.
  now += codeWaitMs(guard, now);
  EXPECT_NE(tradeCode(guard, code, now), "");
  newCode(guard);
  EXPECT_EQ(tradeCode(guard, "0000", now), "");
  // 250 ms is the wait after a single failure; a count kept from before would give 10 s.
  EXPECT_EQ(codeWaitMs(guard, now), 250);
}

TEST(WebGuard, SessionsEndAfterTwelveIdleHours) {
  Guard guard;
  const std::string token = tradeCode(guard, newCode(guard), 0);
  EXPECT_TRUE(sessionValid(guard, token, SESSION_IDLE_MS));  // used: idle from now
  EXPECT_TRUE(sessionValid(guard, token, 2 * SESSION_IDLE_MS));
  // The last use was at 2 * SESSION_IDLE_MS, so this is one millisecond past the limit; exactly at
  // the limit, as above, a session still holds.
  EXPECT_FALSE(sessionValid(guard, token, 3 * SESSION_IDLE_MS + 1));
  EXPECT_FALSE(sessionValid(guard, token, 3 * SESSION_IDLE_MS + 2)) << "dropped for good";
  EXPECT_FALSE(sessionValid(guard, "", 0));
  EXPECT_TRUE(guard.sessions.empty());
}

TEST(WebGuard, CookieValue) {
  EXPECT_EQ(cookieValue("a=1; vantrel-session-8470=abc; b=2", "vantrel-session-8470"), "abc");
  // Names compare whole: the cookie for port 84700 merely begins like the one for 8470.
  EXPECT_EQ(cookieValue("vantrel-session-84700=abc", "vantrel-session-8470"), "");
  EXPECT_EQ(cookieValue("", "x"), "");
  EXPECT_EQ(cookieValue("x=", "x"), "");
}

TEST(WebGuard, ListenAddresses) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  };
  // Port 0 is accepted: runWeb reads back the port the system chose.
  for (const Case& c : {Case{"127.0.0.1:8470", "127.0.0.1", 8470}, Case{"0.0.0.0:80", "0.0.0.0", 80},
                        Case{"[::1]:8470", "::1", 8470}, Case{"127.0.0.1:0", "127.0.0.1", 0}}) {
    ListenAddress listen;
    EXPECT_EQ(parseListen(c.text, listen), "") << c.text;
    EXPECT_EQ(listen.host, c.host);
    EXPECT_EQ(listen.port, c.port);
  }
  // In turn: no port, an empty port, no address, IPv6 without brackets, a port above 65535, a port
  // with a letter in it.
  for (const char* bad : {"127.0.0.1", "127.0.0.1:", ":8470", "::1:8470", "host:99999", "host:84a"}) {
    ListenAddress listen;
    EXPECT_NE(parseListen(bad, listen), "") << bad;
  }
  EXPECT_EQ(hostText("::1", 8470), "[::1]:8470");
}

TEST(WebGuard, HostsThatNameThisServer) {
  const ListenAddress loopback{"127.0.0.1", 8470};
  const std::vector<std::string> names{"base.local"};
  const std::vector<std::string> machine{"127.0.0.1", "192.168.4.1", "fe80::1"};
  struct Case {
    const char* host;
    bool loopback;    // listening on 127.0.0.1
    bool everywhere;  // listening on 0.0.0.0
  };
  for (const Case& c : {
           Case{"127.0.0.1:8470", true, true},
           Case{"base.local:8470", true, true},
           Case{"BASE.LOCAL:8470", true, true},
           Case{"192.168.4.1:8470", false, true},
           Case{"[fe80::1]:8470", false, true},
           Case{"192.168.4.2:8470", false, false},
           Case{"127.0.0.1:8471", false, false},
           Case{"127.0.0.1", false, false},
           Case{"localhost:8470", false, false},
           Case{"evil.example:8470", false, false},
           Case{"", false, false},
           Case{"127.0.0.1:8470.evil.example", false, false},
       }) {
    EXPECT_EQ(hostAllowed(c.host, loopback, names, machine), c.loopback) << c.host;
    EXPECT_EQ(hostAllowed(c.host, ListenAddress{"0.0.0.0", 8470}, names, machine), c.everywhere) << c.host;
  }
  // Browsers leave port 80 out of Host for plain HTTP, so the bare name has to match.
  EXPECT_TRUE(hostAllowed("base.local", ListenAddress{"0.0.0.0", 80}, names, machine));
}

TEST(WebGuard, OriginIsThePagesOwn) {
  EXPECT_TRUE(originAllowed("http://127.0.0.1:8470", "127.0.0.1:8470", false));
  EXPECT_TRUE(originAllowed("https://base.local:8470", "base.local:8470", true));
  EXPECT_FALSE(originAllowed("http://base.local:8470", "base.local:8470", true));
  EXPECT_FALSE(originAllowed("", "127.0.0.1:8470", false));
  // Browsers send the word null for a page without an origin of its own, such as a sandboxed
  // frame.
  EXPECT_FALSE(originAllowed("null", "127.0.0.1:8470", false));
  EXPECT_FALSE(originAllowed("http://evil.example", "127.0.0.1:8470", false));
  EXPECT_FALSE(originAllowed("http://", "", false));
}

TEST(WebRunner, TheBarIsProgressAndTheRestStages) {
  std::string kind;
  Json data;
  lineEvent("Reading the radio's memory [####....] 40/168", kind, data);
  EXPECT_EQ(kind, "progress");
  EXPECT_EQ(data, (Json{{"what", "Reading the radio's memory"}, {"done", 40}, {"total", 168}}));
  lineEvent("vantrelctl: receiver port C: trying a spread-spectrum radio", kind, data);
  EXPECT_EQ(kind, "stage");
  EXPECT_EQ(data["text"], "receiver port C: trying a spread-spectrum radio");
  // Brackets and a slash do not make a bar by themselves: between "] " and "/" stands "is 3",
  // which is not a number.
  lineEvent("vantrelctl: channel [5] is 3/4 of it", kind, data);
  EXPECT_EQ(kind, "stage");
}
