/*
 * Runs a vantrelctl command inside this process and turns its error stream into events while it
 * runs. runCtlCommand gives runCtl a stream over LineBuffer, which hands each piece of text to
 * lineEvent; stages are kept in the result's messages, and the callback, when there is one, gets
 * stages and progress alike.
 */
#include "web/runner.h"

#include <ostream>
#include <sstream>
#include <streambuf>

namespace {

constexpr const char* PREFIX = "vantrelctl: ";

// Cuts the error stream at line breaks and at the carriage returns that
// redraw the bar, and hands on each piece.
class LineBuffer : public std::streambuf {
 public:
  explicit LineBuffer(std::function<void(const std::string&)> take) : take_(std::move(take)) {}
  // Hands on a last piece that had no line break after it.
  ~LineBuffer() override { flushLine(); }
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override {
    // Being asked to flush without a character is no failure, so the answer must be something
    // other than eof.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    if (ch == '\n' || ch == '\r')
      flushLine();
    else if (line_.size() < 4096)
      line_ += ch;
    return c;
  }

 private:
  void flushLine() {
    // Empty pieces are skipped, so "\r\n" ends one line, not two.
    if (!line_.empty()) take_(line_);
    line_.clear();
  }
  std::function<void(const std::string&)> take_;
  std::string line_;
};

}  // namespace

void lineEvent(const std::string& line, std::string& kind, Json& data) {
  // "Reading the radio's memory [####....] 40/168"
  const size_t open = line.find(" [");
  const size_t close = line.rfind("] ");
  const size_t slash = line.rfind('/');
  if (open != std::string::npos && close != std::string::npos && slash != std::string::npos && close > open &&
      slash > close) {
    const std::string done = line.substr(close + 2, slash - close - 2);
    const std::string total = line.substr(slash + 1);
    // At most eight digits, so std::stoi below cannot overflow an int.
    auto digits = [](const std::string& s) {
      return !s.empty() && s.size() < 9 && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (digits(done) && digits(total)) {
      kind = "progress";
      data = {{"what", line.substr(0, open)}, {"done", std::stoi(done)}, {"total", std::stoi(total)}};
      return;
    }
  }
  kind = "stage";
  data = {{"text", line.rfind(PREFIX, 0) == 0 ? line.substr(std::string(PREFIX).size()) : line}};
}

CtlRun runCtlCommand(const std::vector<std::string>& args, const CtlHost& host, const RunEvent& event) {
  CtlRun run;
  std::ostringstream out;
  {
    // Lives in a block of its own, so that its destructor has added any last line to run.messages
    // before run is returned.
    LineBuffer lines([&](const std::string& line) {
      std::string kind;
      Json data;
      lineEvent(line, kind, data);
      if (kind == "stage") run.messages.push_back(data["text"].get<std::string>());
      if (event) event(kind, data);
    });
    std::ostream err(&lines);
    std::vector<const char*> argv{"vantrelctl"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    // argv ends with a null pointer as main's does; the count passed below leaves it out.
    argv.push_back(nullptr);
    // errIsTerminal: the image read's bar is told, and handed on as progress.
    const CtlHost caught{out, err, true, host.version, host.deviceName, host.nameDevice, host.listPorts};
    run.status = runCtl(static_cast<int>(argv.size() - 1), argv.data(), caught);
    err.flush();
  }
  run.out = out.str();
  return run;
}
