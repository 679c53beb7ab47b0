/*
 * Turns the command line into WebOptions. CLI11 parses and checks the single options; what spans
 * several of them or needs a parser of our own (the listen address, --radio-port with --direct,
 * the TLS pair) is checked right after, in the same try block. The result is -1 to go on, 0 after
 * help or version and 2 after a mistake, and main leaves at once with any status of 0 or more.
 */
#include <CLI/CLI.hpp>
#include <ostream>

#include "web/qr.h"
#include "web/settings_form.h"
#include "web/tls.h"
#include "web/web.h"

int parseWebOptions(int argc, const char* const argv[], const char* version, WebOptions& options,
                    std::ostream& out, std::ostream& err) {
  CLI::App app{
      "Serves a radio's settings to a phone's browser: scan, show, set, apply, save, check, history "
      "and undo, as vantrelctl does them.",
      "vantrel-web"};
  app.footer(std::string(
                 "Prints one line, \"open http://ADDR:PORT/?code=CODE\" (https with --tls-cert): open it on\n"
                 "the phone. The code is good once; SIGUSR1 prints a new one.") +
             (qrBuiltIn() ? " On a terminal a QR code of it\ngoes to standard error too." : "") +
             "\nHTTPS is in the amd64 Debian package and in builds with OpenSSL; " +
             (tlsBuiltIn() ? "this build has it." : "this build has no TLS.") + " See vantrel-web(1).");
  app.set_version_flag("--version", std::string("vantrel-web ") + version);
  // On Windows CLI11 would also read /name as an option; switched off, a slash means the same on
  // every platform.
  app.allow_windows_style_options(false);
  std::string listen = "127.0.0.1:8470";
  app.add_option("--listen", listen, "the address and port to serve on (0.0.0.0:8470 for every network)")
      ->capture_default_str();
  app.add_option("--host-name", options.hostNames, "a name of this machine the page may be opened by");
  app.add_option("--port", options.port, "COM1, COM2 or a device: the serial port")->capture_default_str();
  app.add_flag("--direct", options.direct, "the radio is cabled straight to the PC; no receiver");
  app.add_option("--radio", options.radio, "the radio's family, or auto (a scan finds it)")
      ->check([](const std::string& v) {
        return v == "auto" || familyKnown(v) ? std::string() : "no radio family " + v;
      })
      ->capture_default_str();
  // Kept apart from options.radioPort so that "not given" stays empty: with --direct even an
  // explicit auto is refused.
  std::string radioPort;
  app.add_option("--radio-port", radioPort, "the receiver port the radio hangs on (A-D), or auto")
      ->transform(CLI::IsMember({"A", "B", "C", "D", "auto"}, CLI::ignore_case));
  app.add_option("--code-file", options.codeFile, "also write the open line to FILE (mode 0640)");
  const char* noTls = tlsBuiltIn() ? "" : " (not in this build: it has no TLS)";
  app.add_option("--tls-cert", options.tlsCert,
                 std::string("serve HTTPS with the certificate (and its chain) in FILE, PEM") + noTls);
  app.add_option("--tls-key", options.tlsKey,
                 std::string("the certificate's private key in FILE, PEM, without a pass phrase") + noTls);
  try {
    app.parse(argc, argv);
    // Thrown as CLI11's own error type, so that it reaches the ParseError handler below and reads
    // like the parser's messages.
    if (std::string reason = parseListen(listen, options.listen); !reason.empty())
      throw CLI::ValidationError("--listen", reason);
    if (options.direct && !radioPort.empty())
      throw CLI::ValidationError("--radio-port", "has no meaning with --direct");
    if (!options.tlsCert.empty() || !options.tlsKey.empty()) {
      // The message names the option that was given: --tls-key when there is no certificate, else
      // --tls-cert.
      if (!tlsBuiltIn())
        throw CLI::ValidationError(options.tlsCert.empty() ? "--tls-key" : "--tls-cert",
                                   "this build has no TLS (the amd64 Debian package has it)");
      if (options.tlsCert.empty() || options.tlsKey.empty())
        throw CLI::ValidationError(options.tlsCert.empty() ? "--tls-key" : "--tls-cert",
                                   "--tls-cert and --tls-key go together");
    }
  } catch (const CLI::CallForHelp&) {
    // Help and version are ParseErrors too, so their handlers have to stand before the general
    // one, or --help would end with status 2.
    out << app.help();
    return 0;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "vantrel-web: " << e.what() << "\n(vantrel-web --help tells more)\n";
    return 2;
  }
  // With --direct the port is empty, without --radio-port it is auto, and a given "b" has become
  // "B" in the transform above.
  options.radioPort = options.direct ? "" : radioPort.empty() ? "auto" : radioPort;
  return -1;
}
