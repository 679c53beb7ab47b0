/*
 * Runs parseWebOptions on small command lines and checks its status, its messages and the TLS
 * options it fills in. The expected results depend on tlsBuiltIn, so the same test holds in builds
 * with and without TLS.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "web/tls.h"
#include "web/web.h"

TEST(WebOptions, TlsWhereTheBuildHasIt) {
  struct Case {
    std::vector<const char*> args;
    int status;
    const char* said;
  };
  const std::vector<Case> cases =
      tlsBuiltIn()
          ? std::vector<Case>{{{"--tls-cert", "c.pem", "--tls-key", "k.pem"}, -1, ""},
                              {{"--tls-cert", "c.pem"},
                               2,
                               "--tls-cert: --tls-cert and --tls-key go together"},
                              {{"--tls-key", "k.pem"}, 2, "--tls-key: --tls-cert and --tls-key go together"},
                              {{}, -1, ""}}
          : std::vector<Case>{{{"--tls-cert", "c.pem", "--tls-key", "k.pem"}, 2, "this build has no TLS"},
                              {{"--tls-key", "k.pem"}, 2, "--tls-key: this build has no TLS"},
                              {{}, -1, ""}};
  for (const Case& c : cases) {
    // The parser takes argv[0] as the program's name, so the case's arguments start after it.
    std::vector<const char*> argv{"vantrel-web"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    WebOptions options;
    std::ostringstream out, err;
    EXPECT_EQ(parseWebOptions(static_cast<int>(argv.size()), argv.data(), "1", options, out, err), c.status)
        << err.str();
    // An empty said is found in any text, so those cases rest on the status alone.
    EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
    if (c.status == -1 && !c.args.empty()) {
      EXPECT_EQ(options.tlsCert + " " + options.tlsKey, "c.pem k.pem");
    }
  }
  WebOptions options;
  std::ostringstream out, err;
  const char* help[] = {"vantrel-web", "--help"};
  // Help counts as success and goes to out, not err.
  EXPECT_EQ(parseWebOptions(2, help, "1", options, out, err), 0);
  EXPECT_NE(out.str().find(tlsBuiltIn() ? "this build has it" : "this build has no TLS"), std::string::npos)
      << out.str();
}
