// The HTTP side of vantrel-web: one thread serves every connection
// (Boost.Beast over Asio), one worker thread at a time runs an operation on
// the radio, and what the operation says goes out to every open page as
// Server-Sent Events. The operation runs on whether or not the request that
// started it is still connected.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

#include "ctl/check.h"
#include "ctl/journal.h"
#include "ctl/profile.h"
#include "io/clock.h"
#include "web/guard.h"
#include "web/page.h"
#include "web/runner.h"
#include "web/settings_form.h"
#include "web/web.h"

// After our headers: netdb.h, which Asio brings, defines NO_ADDRESS as a macro.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <utility>  // Asio's awaitable needs std::exchange

#include "web/qr.h"
#include "web/tls.h"
#if VANTREL_WEB_TLS
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#endif

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// A request's body at most: several profiles for check (each 1 MB at most,
// as vantrelctl reads them) fit, a flood does not.
constexpr size_t BODY_LIMIT = 2 * 1024 * 1024;
constexpr size_t CHECK_PROFILES_MAX = 16;
// Open events streams count too, as each holds its connection for as long as its page is open.
constexpr int CONNECTIONS_MAX = 64;
// An idle events stream gets a comment now and then, so a page that went
// away is noticed and dropped.
constexpr auto EVENTS_KEEPALIVE = std::chrono::seconds(25);

using Response = http::response<http::string_body>;
using Request = http::request<http::string_body>;

// A clock that does not step when the system's time is set, so such a change neither ends a
// session nor shortens a code's wait.
int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Server;

// One accepted connection, kept alive by the shared pointers in its pending handlers. Requests go
// round from read to onRead, Server::handle and send, then back to read. An events stream leaves
// that circle: after openEvents no further request is read, and push and writeNext carry the text
// out.
struct Conn : std::enable_shared_from_this<Conn> {
  Conn(tcp::socket socket, Server& s) : stream(std::move(socket)), server(s) {}
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // HTTPS: the handshake first; then as HTTP.
  void start();
  void read();
  void onRead(beast::error_code ec);
  // after runs when the write is over, whether it worked or not, and at once when the connection
  // is closed already.
  void send(Response response, std::function<void()> after = nullptr);
  // The events stream: the header, then each event as it comes.
  void openEvents();
  void push(const std::string& text);
  void writeNext();
  void close();
  // f on the stream the requests come on: TLS over the socket's, or the socket's.
  template <class F>
  void io(F f);

  beast::tcp_stream stream;
#if VANTREL_WEB_TLS
  // Works on stream by reference, so it has to be declared after it and thus destroyed before it.
  std::optional<net::ssl::stream<beast::tcp_stream&>> secure;
#endif
  bool plainOnTls = false;  // a plain HTTP request on the HTTPS port: refused
  Server& server;
  // Bytes received but not used yet. It lasts from one request to the next, and under TLS it
  // carries the first bytes from the detection into the handshake.
  beast::flat_buffer buffer;
  // Made anew for each request, as a Beast parser reads a single message.
  std::optional<http::request_parser<http::string_body>> parser;
  bool events = false;
  bool writing = false;
  bool closed = false;
  // The front is the text being written and has to stay in place until that write ends; a deque
  // does not move it when more is added at the back.
  std::deque<std::string> queue;
};

// The operation on the radio under way.
struct Busy {
  std::string command;
  std::string since;  // ISO 8601 UTC
  // On the steady clock, for the seconds a run has taken; since is the wall-clock time shown to
  // people.
  int64_t startMs = 0;
  Json lastProgress;  // the bar as it stands, for a page that comes in now
  Json lastStage;
};

// The sessions, connections and busy state belong to the thread that runs ioc. The worker thread
// does not touch them: it posts its events and its result to ioc. busy also guards the radio:
// operation sets it, finish clears it, and in between another operation is refused.
struct Server {
  Server(const WebOptions& o, const WebHost& h)
      : options(o), host(h), acceptor(ioc), poll(ioc), keepAlive(ioc) {}

  // A copy, because runWeb puts the port really in use into it; host is a reference and has to
  // outlive the server.
  WebOptions options;
  const WebHost& host;
  // Declared before the acceptor and the timers, which are built on it.
  net::io_context ioc{1};
  tcp::acceptor acceptor;
  net::steady_timer poll;
  net::steady_timer keepAlive;
  Guard guard;
  std::filesystem::path scratch;  // our own folder for the profiles a request brings
  std::string shownHost;          // the address the open line names
  // Raised in accept and lowered in Conn's destructor, so a connection counts until its last
  // handler has let go of it.
  int connections = 0;
  // The open events streams. The set keeps them alive between writes, when no handler holds them;
  // Conn::close takes them out.
  std::set<std::shared_ptr<Conn>> listeners;
  std::optional<Busy> busy;
  std::thread worker;
  int ending = 0;  // the signal that asked for the end
  bool tls = false;
#if VANTREL_WEB_TLS
  std::optional<net::ssl::context> tlsContext;
#endif

  void start();
  void accept();
  void tick();
  void keepListenersAlive();
  void printCode();
  void handle(const std::shared_ptr<Conn>& conn, Request request);
  void handleApi(const std::shared_ptr<Conn>& conn, const Request& request, const std::string& path);
  void pair(const std::shared_ptr<Conn>& conn, const Request& request, const std::string& code);
  void broadcast(const std::string& kind, const Json& data);
  void operation(const std::shared_ptr<Conn>& conn, const Request& request, const std::string& command,
                 std::vector<std::string> args, std::function<Response(const CtlRun&)> answer);
  void finish(const std::shared_ptr<Conn>& conn, const std::string& command, const CtlRun& run,
              const std::function<Response(const CtlRun&)>& answer);
  void stopIfDone();
  std::vector<std::string> radioArgs(const Json& body, bool concrete, std::string& reason) const;
  Response check(const Request& request, const Json& body);
  Json info() const;
};

// --- responses --------------------------------------------------------------

void common(Response& r) {
  r.set(http::field::cache_control, "no-store");
  r.set("X-Content-Type-Options", "nosniff");
  // The pairing address carries the code in its query, which must not travel on in a Referer
  // header.
  r.set("Referrer-Policy", "no-referrer");
  r.set("X-Frame-Options", "DENY");
}

Response jsonResponse(const Request& request, http::status status, const Json& body) {
  Response r{status, request.version()};
  common(r);
  r.set(http::field::content_type, "application/json");
  r.body() = jsonText(body) + "\n";
  r.keep_alive(request.keep_alive());
  // Sets Content-Length from the body, so it comes after the body is filled in.
  r.prepare_payload();
  return r;
}

Response errorResponse(const Request& request, http::status status, const std::string& text,
                       const Json& more = Json::object()) {
  Json body{{"error", text}};
  for (const auto& [key, value] : more.items()) body[key] = value;
  return jsonResponse(request, status, body);
}

Response textResponse(const Request& request, http::status status, const std::string& text) {
  Response r{status, request.version()};
  common(r);
  r.set(http::field::content_type, "text/html; charset=utf-8");
  // text goes in as HTML, tags and all, so it has to be fixed text of ours and not something out
  // of a request.
  r.body() =
      "<!doctype html><meta charset=utf-8><meta name=viewport content=\"width=device-width\">"
      "<title>vantrel-web</title><p style=\"font:18px sans-serif;margin:2em 1em\">" +
      text + "</p>\n";
  r.keep_alive(request.keep_alive());
  r.prepare_payload();
  return r;
}

// The HTTP status of a run that printed no record.
http::status runStatus(int status) {
  switch (status) {
    case CTL_OK:
      return http::status::ok;
    case CTL_USAGE:
      return http::status::bad_request;
    case CTL_PORT_UNAVAILABLE:
      return http::status::service_unavailable;
    case CTL_NO_RECEIVER:
    case CTL_NO_RADIO:
      return http::status::bad_gateway;
    case CTL_INTERNAL:
      return http::status::internal_server_error;
    default:
      // From CTL_ENDED up, a signal ended the run. Other statuses are outcomes, not HTTP failures:
      // they go out as 200, and the Vantrel-Status header tells them apart.
      return status >= CTL_ENDED ? http::status::service_unavailable : http::status::ok;
  }
}

// The run's record as it printed it, or its failure with what it said.
Response recordResponse(const Request& request, const CtlRun& run) {
  // A record that parses is answered with 200 even when the run failed, as the record itself tells
  // the outcome. Empty output, or output that is no JSON, becomes an error with the last message
  // the run gave, or its bare status if it said nothing.
  Json record;
  bool parsed = false;
  try {
    if (!run.out.empty()) {
      record = Json::parse(run.out);
      parsed = true;
    }
  } catch (const Json::exception&) {
  }
  Response r = parsed ? jsonResponse(request, http::status::ok, record)
                      : errorResponse(request, runStatus(run.status),
                                      run.messages.empty()
                                          ? "vantrelctl ended with status " + std::to_string(run.status)
                                          : run.messages.back(),
                                      {{"status", run.status}, {"messages", run.messages}});
  r.set("Vantrel-Status", std::to_string(run.status));
  return r;
}

// The first match wins and comes back as written, without percent decoding. For "x=1&code=ab" and
// "code", the part from 0 to 3 does not match, and the one from 4 gives "ab". The last part sets
// at to size + 1, which ends the loop.
std::string queryValue(const std::string& query, const std::string& name) {
  size_t at = 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string part = query.substr(at, end - at);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    at = end + 1;
  }
  return "";
}

// --- connections ------------------------------------------------------------

Conn::~Conn() { --server.connections; }

// f has to be generic, as it is called with one of two stream types. The choice is made at each
// call, so reading and writing are written once for HTTP and HTTPS.
template <class F>
void Conn::io(F f) {
#if VANTREL_WEB_TLS
  if (secure) {
    f(*secure);
    return;
  }
#endif
  f(stream);
}

void Conn::start() {
#if VANTREL_WEB_TLS
  if (server.tls) {
    // A client that stalls before or in the handshake is dropped as a slow
    // request is; meanwhile the others are served.
    stream.expires_after(std::chrono::seconds(60));
    // The detection leaves the bytes it looked at in buffer, so they still serve: as the start of
    // the handshake, or as the start of a plain HTTP request.
    beast::async_detect_ssl(stream, buffer, [self = shared_from_this()](beast::error_code ec, bool hello) {
      if (ec) {
        self->close();
        return;
      }
      if (!hello) {
        self->plainOnTls = true;  // read as HTTP, to say so in HTTP
        self->read();
        return;
      }
      self->secure.emplace(self->stream, *self->server.tlsContext);
      // The handshake is given what buffer already holds, since those bytes will not come from the
      // socket again. used tells how many of them it took; left in place, they would be read as
      // the start of a request.
      self->secure->async_handshake(net::ssl::stream_base::server, self->buffer.data(),
                                    [self](beast::error_code error, size_t used) {
                                      if (error) {
                                        self->close();
                                        return;
                                      }
                                      self->buffer.consume(used);
                                      self->read();
                                    });
    });
    return;
  }
#endif
  read();
}

void Conn::read() {
  parser.emplace();
  parser->header_limit(16 * 1024);
  parser->body_limit(BODY_LIMIT);
  // Covers the wait for a request as well as its arrival, so a kept-alive connection that stays
  // silent for a minute is closed.
  stream.expires_after(std::chrono::seconds(60));
  io([&](auto& s) {
    http::async_read(s, buffer, *parser,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  });
}

void Conn::onRead(beast::error_code ec) {
  // There is no finished request to answer here, so an empty HTTP/1.1 one takes its place. The
  // connection cannot be used again, because the rest of the body is still unread on it.
  if (ec == http::error::body_limit) {
    Request request;
    request.version(11);
    Response r = errorResponse(request, http::status::payload_too_large,
                               "the request's body is larger than " + std::to_string(BODY_LIMIT) + " bytes");
    r.keep_alive(false);
    send(std::move(r));
    return;
  }
  if (ec) {
    close();
    return;
  }
  server.handle(shared_from_this(), parser->release());
}

void Conn::send(Response response, std::function<void()> after) {
  if (closed) {
    if (after) after();
    return;
  }
  // The write works from this object after send has returned, so the handler shares its ownership.
  auto held = std::make_shared<Response>(std::move(response));
  stream.expires_after(std::chrono::seconds(60));
  io([&](auto& s) {
    http::async_write(s, *held, [self = shared_from_this(), held, after](beast::error_code ec, size_t) {
      if (after) after();
      // need_eof holds when the response said that the connection ends with it. Otherwise the next
      // request is read only now, so a connection has one request under way at a time.
      if (ec || held->need_eof())
        self->close();
      else
        self->read();
    });
  });
}

void Conn::openEvents() {
  events = true;
  // An events stream has no end to wait for; a page that has gone shows by a failed write or a
  // full queue.
  stream.expires_never();
  // The header goes through the queue like the events, so that none can overtake it. It gives no
  // length, as the stream ends with the connection, and "retry: 2000" has the browser come back
  // two seconds after a break.
  push(
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\nretry: 2000\n\n");
}

void Conn::push(const std::string& text) {
  if (closed) return;
  if (queue.size() > 256) {  // a page that reads nothing
    close();
    return;
  }
  queue.push_back(text);
  // A stream takes one write at a time. While one runs, its handler goes on to whatever was queued
  // meanwhile.
  if (!writing) writeNext();
}

void Conn::writeNext() {
  if (queue.empty() || closed) {
    writing = false;
    return;
  }
  writing = true;
  io([&](auto& s) {
    net::async_write(s, net::buffer(queue.front()),
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) {
                         self->close();
                         return;
                       }
                       self->queue.pop_front();
                       self->writeNext();
                     });
  });
}

void Conn::close() {
  // Closing the socket makes the pending reads and writes end with an error, and their handlers
  // call close again; the flag turns those calls into nothing.
  if (closed) return;
  closed = true;
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream.socket().close(ignored);
  if (events) server.listeners.erase(shared_from_this());
}

// --- the server -------------------------------------------------------------

std::string eventText(const std::string& kind, const Json& data) {
  // The JSON is kept on one line, since a line break would end the data field. Bytes that are no
  // valid UTF-8 are replaced, where dump would otherwise throw.
  return "event: " + kind + "\ndata: " + data.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
}

void Server::broadcast(const std::string& kind, const Json& data) {
  const std::string text = eventText(kind, data);
  // Goes over a copy, because push closes a page with a full queue, and close takes it out of
  // listeners during the loop.
  for (const std::shared_ptr<Conn>& c :
       std::vector<std::shared_ptr<Conn>>(listeners.begin(), listeners.end()))
    c->push(text);
}

// Makes a new code, which ends the one before, and shows it in the code file, on standard output
// and, on a terminal, as a QR code. shownHost has to be set first.
void Server::printCode() {
  const std::string line =
      "open " + std::string(tls ? "https" : "http") + "://" + shownHost + "/?code=" + newCode(guard);
  // The file first: whoever read the line may look at the file next.
  if (!options.codeFile.empty()) {
    // Written anew, readable by the owner and the group (the crew's), not others.
    const std::string part = options.codeFile + ".new";
    std::error_code error;
    // Taken away first, so that the line goes into a new file and not into one left from before.
    std::filesystem::remove(part, error);
    {
      std::ofstream file(part, std::ios::binary);
      file << line << "\n";
    }
    ::chmod(part.c_str(), 0640);
    // The rename swaps the file in one step: a reader finds the old line or the whole new one.
    // When it fails, the line is still printed below.
    std::filesystem::rename(part, options.codeFile, error);
    if (error)
      host.ctl.err << "vantrel-web: cannot write " << options.codeFile << ": " << error.message() << "\n";
  }
  host.ctl.out << line << "\n";
  host.ctl.out.flush();
  if (host.errIsTerminal) {
    host.ctl.err << qrTerminalText(line.substr(std::string("open ").size()));
    host.ctl.err.flush();
  }
}

void Server::start() {
  // Throws when the host is no numeric address, as the calls below do when the port cannot be had;
  // runWeb reports either as a failure to listen.
  const tcp::endpoint endpoint(net::ip::make_address(options.listen.host),
                               static_cast<unsigned short>(options.listen.port));
  acceptor.open(endpoint.protocol());
  // Lets a restart bind the port while connections of the run before are still winding down.
  acceptor.set_option(net::socket_base::reuse_address(true));
  // Listening on "::" takes IPv4 clients as well; on any other IPv6 address the socket is for IPv6
  // alone.
  if (endpoint.address().is_v6()) acceptor.set_option(net::ip::v6_only(options.listen.host != "::"));
  acceptor.bind(endpoint);
  acceptor.listen();
  // These three only queue their first wait; nothing is served until runWeb calls ioc.run.
  accept();
  tick();
  keepListenersAlive();
}

void Server::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      // One failed accept does not end the listening; that ends when tick closes the acceptor.
      if (ec != net::error::operation_aborted && acceptor.is_open()) accept();
      return;
    }
    if (connections >= CONNECTIONS_MAX) {
      // Over the limit the socket is closed without an HTTP answer, and it was not counted.
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      ++connections;
      std::make_shared<Conn>(std::move(socket), *this)->start();
    }
    accept();
  });
}

// Signals are looked at a few times a second: an end asked for, a new code.
void Server::tick() {
  poll.expires_after(std::chrono::milliseconds(200));
  poll.async_wait([this](beast::error_code ec) {
    if (ec) return;
    if (host.newCodeAsked()) printCode();
    const int end = host.endRequest();
    // Only the first signal starts the ending; a later one finds ending set and changes nothing
    // here.
    if (end > 0 && ending == 0) {
      ending = end;
      beast::error_code ignored;
      // New connections stop here. The open ones are still answered, but operation refuses to
      // start anything more.
      acceptor.close(ignored);
      host.ctl.err << "vantrel-web: ended by signal " << end
                   << (busy ? "; the " + busy->command + " under way ends first, as vantrelctl's would\n"
                            : "\n");
      // The worker may sit in a wait that only a signal of its own breaks.
      if (busy && worker.joinable()) pthread_kill(worker.native_handle(), end);
      // With nothing under way this stops ioc now. Otherwise finish does it, once the run's answer
      // has been sent.
      stopIfDone();
      if (ending != 0 && busy) tick();
      return;
    }
    tick();
  });
}

// Text that begins with a colon is a comment in an events stream, so the page's script sees
// nothing of it. Writing it is the point: it fails when the other end has gone, and the connection
// is closed.
void Server::keepListenersAlive() {
  keepAlive.expires_after(EVENTS_KEEPALIVE);
  keepAlive.async_wait([this](beast::error_code ec) {
    if (ec) return;
    for (const std::shared_ptr<Conn>& c :
         std::vector<std::shared_ptr<Conn>>(listeners.begin(), listeners.end()))
      c->push(": still here\n\n");
    keepListenersAlive();
  });
}

// Acts only when an end was asked for and no run is left, so tick and finish can both call it,
// whichever comes last.
void Server::stopIfDone() {
  if (ending == 0 || busy) return;
  for (const std::shared_ptr<Conn>& c :
       std::vector<std::shared_ptr<Conn>>(listeners.begin(), listeners.end()))
    c->close();
  ioc.stop();
}

// "busy" stays null while nothing runs, and so does "radio-port" with --direct. The same busy part
// is the first event a new events stream gets.
Json Server::info() const {
  Json busyJson;
  if (busy)
    busyJson = {{"command", busy->command},
                {"since", busy->since},
                {"seconds", (steadyMs() - busy->startMs) / 1000},
                {"progress", busy->lastProgress},
                {"stage", busy->lastStage}};
  return {{"version", host.ctl.version},
          {"radio", options.radio},
          {"radio-port", options.direct ? Json() : Json(options.radioPort)},
          {"direct", options.direct},
          {"families", familyForms()},
          {"busy", busyJson}};
}

// A chain of gates, each of which answers and returns: plain HTTP on the HTTPS port, the Host
// name, the pairing address, the page, then for the API the session and, on a POST, the Origin.
// handleApi is reached only with a valid session, so it does not check again.
void Server::handle(const std::shared_ptr<Conn>& conn, Request request) {
  if (conn->plainOnTls) {
    Response r = textResponse(request, http::status::bad_request,
                              "This is vantrel-web over HTTPS: open the address it printed, with "
                              "<code>https://</code>.");
    r.keep_alive(false);
    conn->send(std::move(r));
    return;
  }
  const std::string target(request.target());
  const size_t mark = target.find('?');
  const std::string path = target.substr(0, mark);
  const std::string query = mark == std::string::npos ? "" : target.substr(mark + 1);
  const std::string hostHeader(request[http::field::host]);
  // A name that is not ours is a page of another site that had its name
  // point here (DNS rebinding): nothing for it.
  if (!hostAllowed(hostHeader, options.listen, options.hostNames, host.machineAddresses())) {
    conn->send(errorResponse(request, http::status::forbidden, "this server is not known by that name"));
    return;
  }
  // The port is part of the cookie's name because browsers share a host's cookies between its
  // ports; two servers on one machine would overwrite each other's session.
  const std::string token = cookieValue(std::string(request[http::field::cookie]),
                                        "vantrel-session-" + std::to_string(options.listen.port));
  // Asking also renews the session, so a request of any kind that carries the cookie keeps it from
  // going idle.
  const bool paired = sessionValid(guard, token, steadyMs());
  if (path == "/" && request.method() == http::verb::get && !queryValue(query, "code").empty()) {
    // A browser paired already (the address opened again) keeps its session
    // and leaves the code to the phone it is meant for.
    if (paired) {
      Response r{http::status::see_other, request.version()};
      common(r);
      r.set(http::field::location, "/");
      r.keep_alive(request.keep_alive());
      r.prepare_payload();
      conn->send(std::move(r));
    } else {
      pair(conn, request, queryValue(query, "code"));
    }
    return;
  }
  if (path == "/" && request.method() == http::verb::get) {
    if (!paired) {
      conn->send(
          textResponse(request, http::status::unauthorized,
                       "Not paired. Open the address that vantrel-web printed when it started (with its "
                       "code), or ask for a new one: a paired page shows one, and "
                       "<code>kill -USR1</code> makes vantrel-web print one."));
      return;
    }
    Response r{http::status::ok, request.version()};
    common(r);
    r.set(http::field::content_type, "text/html; charset=utf-8");
    // Nothing from anywhere else: the page's own script, style and requests.
    r.set("Content-Security-Policy",
          "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
          "img-src data:; form-action 'none'; frame-ancestors 'none'; base-uri 'none'");
    r.body() = std::string(pageHtml());
    r.keep_alive(request.keep_alive());
    r.prepare_payload();
    conn->send(std::move(r));
    return;
  }
  if (path.rfind("/api/v1/", 0) != 0) {
    conn->send(errorResponse(request, http::status::not_found, "nothing here"));
    return;
  }
  if (!paired) {
    conn->send(errorResponse(request, http::status::unauthorized,
                             "no session: open the address vantrel-web printed, with its code"));
    return;
  }
  // Only POST is held to this, as browsers commonly send no Origin with a page's own GET. The GET
  // requests of the API only read, and handleApi refuses an operation asked for by GET.
  if (request.method() == http::verb::post &&
      !originAllowed(std::string(request[http::field::origin]), hostHeader, tls)) {
    conn->send(errorResponse(request, http::status::forbidden,
                             "a change is taken only from this server's own page"));
    return;
  }
  handleApi(conn, request, path.substr(std::string("/api/v1/").size()));
}

// Answers now, or after the wait the guard asks for. judge holds copies of the connection, the
// request and the code, since it may run long after this call has returned.
void Server::pair(const std::shared_ptr<Conn>& conn, const Request& request, const std::string& code) {
  // A wrong code makes the next one wait: guessing takes forever.
  auto judge = [this, conn, request, code] {
    const std::string token = tradeCode(guard, code, steadyMs());
    if (token.empty()) {
      host.ctl.err << "vantrel-web: a wrong or used pairing code was given\n";
      conn->send(
          textResponse(request, http::status::forbidden,
                       "This code is not good: it was used already, or a newer one was made. Ask for a new "
                       "one (a paired page shows one; <code>kill -USR1</code> makes vantrel-web print "
                       "one)."));
      return;
    }
    Response r{http::status::see_other, request.version()};
    common(r);
    // The redirect takes the used code out of the browser's address line.
    r.set(http::field::location, "/");
    // HttpOnly hides the token from scripts, and SameSite=Strict keeps it off requests that other
    // sites start. Secure is added only under HTTPS, as a browser would not send such a cookie
    // back over plain HTTP. No lifetime is given: the server's idle rule decides.
    r.set(http::field::set_cookie, "vantrel-session-" + std::to_string(options.listen.port) + "=" + token +
                                       "; Path=/; HttpOnly; SameSite=Strict" + (tls ? "; Secure" : ""));
    r.keep_alive(request.keep_alive());
    r.prepare_payload();
    conn->send(std::move(r));
  };
  const int64_t wait = codeWaitMs(guard, steadyMs());
  if (wait == 0) {
    judge();
    return;
  }
  // The handler holds the timer itself. Without that, the timer would be destroyed when this
  // function returns, and its wait would be cancelled. Other connections are served meanwhile.
  auto timer = std::make_shared<net::steady_timer>(ioc, std::chrono::milliseconds(wait));
  timer->async_wait([timer, judge](beast::error_code ec) {
    if (!ec) judge();
  });
}

// --- the API ----------------------------------------------------------------

bool wordOf(const std::string& text, const char* allowed, size_t longest) {
  // With "ABCD" and 1, "B" passes, while "", "AB" and "b" do not.
  return !text.empty() && text.size() <= longest && text.find_first_not_of(allowed) == std::string::npos;
}

// Starts from the choices of the command line and lets the request's body replace the radio and
// its port. On a bad value the list is empty and reason is set, so callers have to look at reason.
// concrete asks for a radio named outright, with no auto left in it.
std::vector<std::string> Server::radioArgs(const Json& body, bool concrete, std::string& reason) const {
  std::vector<std::string> args{"--port", options.port};
  std::string radio = options.radio;
  std::string radioPort = options.radioPort;
  if (body.contains("radio")) {
    if (!body["radio"].is_string() ||
        (body["radio"] != "auto" && !familyKnown(body["radio"].get<std::string>()))) {
      reason = "radio: a radio family or auto";
      return {};
    }
    radio = body["radio"].get<std::string>();
  }
  // With --direct there is no receiver, so a radio-port in the body is passed over, not refused.
  if (body.contains("radio-port") && !options.direct) {
    const Json& p = body["radio-port"];
    if (!p.is_string() || (p != "auto" && !wordOf(p.get<std::string>(), "ABCD", 1))) {
      reason = "radio-port: A, B, C, D or auto";
      return {};
    }
    radioPort = p.get<std::string>();
  }
  if (concrete && (radio == "auto" || (!options.direct && radioPort == "auto"))) {
    reason = "undo goes to the radio its change was made on: name it (scan, then pick the radio)";
    return {};
  }
  args.insert(args.end(), {"--radio", radio});
  if (options.direct)
    args.push_back("--direct");
  else
    args.insert(args.end(), {"--radio-port", radioPort});
  return args;
}

// A profile a request brings: its text as a file of ours, for vantrelctl's
// own reader and limits.
std::string writeProfile(const std::filesystem::path& path, const Json& given, std::string& reason) {
  // Text is kept byte for byte, so that vantrelctl's reader judges just what was sent; an object
  // is written out as JSON first.
  std::string text;
  if (given.is_string())
    text = given.get<std::string>();
  else if (given.is_object())
    text = given.dump();
  else {
    reason = "profile: the profile's text or object";
    return "";
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Closed before the test, so that a failure in writing out the buffered rest, such as a full
  // disk, is seen too.
  file.close();
  if (!file) reason = "cannot keep the profile for the run";
  return path.string();
}

// Compares profiles without a radio, so it runs right here on the server's thread and is answered
// even while an operation is under way. The first profile that cannot be read ends it, with the
// reason.
Response Server::check(const Request& request, const Json& body) {
  if (!body.contains("profiles") || !body["profiles"].is_array() ||
      body["profiles"].size() > CHECK_PROFILES_MAX)
    return errorResponse(request, http::status::bad_request,
                         "profiles: a list of up to " + std::to_string(CHECK_PROFILES_MAX) +
                             " {\"name\", \"profile\", \"base\"}");
  std::vector<CheckedProfile> radios;
  int n = 0;
  for (const Json& item : body["profiles"]) {
    ++n;
    if (!item.is_object() || !item.contains("profile"))
      return errorResponse(request, http::status::bad_request, "profiles: each an object with \"profile\"");
    std::string name =
        item.contains("name") && item["name"].is_string() ? item["name"].get<std::string>() : "";
    // The name is cut to 80 bytes and made printable; if nothing is left, the third profile is
    // called "radio 3".
    name = printable(name.substr(0, 80));
    if (name.empty()) name = "radio " + std::to_string(n);
    std::string reason;
    // Named by its number, so nothing from the request gets into a path.
    const std::string path =
        writeProfile(scratch / ("check-" + std::to_string(n) + ".json"), item["profile"], reason);
    Json profile;
    if (reason.empty()) reason = readAnyProfile(path, profile);
    // Removed before the reason is looked at, so that a refused profile leaves no file behind.
    std::filesystem::remove(path);
    if (!reason.empty()) {
      // A reason that begins with our file's path would mean nothing to the user, so the profile's
      // name takes its place: "PATH: reason" becomes "radio 2: reason".
      if (reason.rfind(path, 0) == 0) reason = name + reason.substr(path.size());
      return errorResponse(request, http::status::bad_request, reason, {{"status", CTL_USAGE}});
    }
    radios.push_back({name, profile, item.value("base", false) == true});
  }
  CheckReport report;
  if (std::string reason = checkLink(radios, report); !reason.empty())
    return errorResponse(request, http::status::bad_request, reason, {{"status", CTL_USAGE}});
  Response r = jsonResponse(request, http::status::ok, checkReportJson(report));
  // A mismatch is a result of the check, not a failure of the request: the answer stays 200, and
  // this header carries the status vantrelctl would end with.
  r.set("Vantrel-Status",
        std::to_string(std::string(checkResult(report)) == "mismatch" ? CTL_MISMATCH : CTL_OK));
  return r;
}

void Server::handleApi(const std::shared_ptr<Conn>& conn, const Request& request, const std::string& name) {
  const bool post = request.method() == http::verb::post;
  const bool get = request.method() == http::verb::get;
  if (get && name == "events") {
    // The stream's header goes first, then the state as it stands, so a page opened in the middle
    // of a run knows of it at once. All this happens in one handler, so no event can slip in
    // between or be missed.
    listeners.insert(conn);
    conn->openEvents();
    conn->push(eventText("state", info()["busy"]));
    return;
  }
  if (get && name == "info") {
    conn->send(jsonResponse(request, http::status::ok, info()));
    return;
  }
  if (get && name == "history") {
    // Runs in place, not through operation, so it is answered during a run too; without a callback
    // its messages reach no page.
    const CtlRun run = runCtlCommand({"history", "--json"}, host.ctl, nullptr);
    conn->send(recordResponse(request, run));
    return;
  }
  // pair and check are listed for the test of the name and for the POST rule; both are answered
  // before the part that needs a radio.
  static const std::set<std::string> operations{"scan",  "show", "save",  "set",
                                                "apply", "undo", "check", "pair"};
  if (!operations.contains(name)) {
    conn->send(errorResponse(request, http::status::not_found, "no such request: " + name));
    return;
  }
  if (!post) {
    Response r = errorResponse(request, http::status::method_not_allowed, name + " takes POST");
    r.set(http::field::allow, "POST");
    conn->send(std::move(r));
    return;
  }
  // A request without a body counts as {}, which is enough for a scan with the choices of the
  // command line.
  Json body = Json::object();
  if (!request.body().empty()) {
    try {
      body = Json::parse(request.body());
    } catch (const Json::exception& e) {
      conn->send(
          errorResponse(request, http::status::bad_request, std::string("the body is no JSON: ") + e.what()));
      return;
    }
    if (!body.is_object()) {
      conn->send(errorResponse(request, http::status::bad_request, "the body is a JSON object"));
      return;
    }
  }
  if (name == "pair") {
    // The new code goes to the log and the code file too, so that what they
    // show is never a code that no longer works.
    printCode();
    // Built on the name this page was opened by, which handle has accepted, and not on shownHost,
    // which the page's network may not reach. guard.code is the code printCode has just made, so
    // this has to come after it.
    const std::string url = std::string(tls ? "https" : "http") + "://" +
                            std::string(request[http::field::host]) + "/?code=" + guard.code;
    conn->send(jsonResponse(request, http::status::ok, {{"url", url}}));
    return;
  }
  if (name == "check") {
    conn->send(check(request, body));
    return;
  }
  std::string reason;
  std::vector<std::string> args = radioArgs(body, name == "undo", reason);
  if (!reason.empty()) {
    conn->send(errorResponse(request, http::status::bad_request, reason, {{"status", CTL_USAGE}}));
    return;
  }
  // Holds a copy of the request, as it is called in finish, after this function has returned.
  std::function<Response(const CtlRun&)> answer = [request](const CtlRun& run) {
    return recordResponse(request, run);
  };
  if (name == "scan" || name == "show" || name == "undo") {
    args.insert(args.end(), {name, "--json"});
  } else if (name == "set") {
    if (!body.contains("settings") || !body["settings"].is_object() || body["settings"].empty()) {
      conn->send(errorResponse(request, http::status::bad_request, "settings: an object of NAME: VALUE"));
      return;
    }
    args.insert(args.end(), {"set", "--json"});
    for (const auto& [key, value] : body["settings"].items()) {
      // Stays empty for null, a list or an object, which the check below then refuses. A number or
      // a boolean is written as in JSON: 5 gives "5" and true gives "true".
      std::string text;
      if (value.is_string())
        text = value.get<std::string>();
      else if (value.is_number() || value.is_boolean())
        text = value.dump();
      if (!wordOf(key, "abcdefghijklmnopqrstuvwxyz0123456789-", 40) || text.empty() || text.size() > 80 ||
          printable(text) != text) {
        conn->send(errorResponse(
            request, http::status::bad_request,
            "settings: " + printable(key) + ": a setting's name and its value as set takes it"));
        return;
      }
      args.push_back(key + "=" + text);
    }
  } else if (name == "apply") {
    if (!body.contains("profile")) {
      conn->send(errorResponse(request, http::status::bad_request, "profile: the profile to apply"));
      return;
    }
    const std::string path = writeProfile(scratch / "apply.json", body["profile"], reason);
    if (!reason.empty()) {
      conn->send(errorResponse(request, http::status::bad_request, reason));
      return;
    }
    args.insert(args.end(), {"apply", "--json", path});
    if (body.value("dry-run", false) == true) args.push_back("--dry-run");
  } else if (name == "save") {
    const std::filesystem::path path = scratch / "save.json";
    std::filesystem::remove(path);
    args.insert(args.end(), {"save", path.string()});
    // The profile comes from the file save has written, not from the run's output, so it is read
    // only once the run has ended. A failed save is answered like any other failed run.
    answer = [request, path](const CtlRun& run) {
      if (run.status != CTL_OK) return recordResponse(request, run);
      std::ifstream file(path, std::ios::binary);
      std::ostringstream text;
      text << file.rdbuf();
      Response r{http::status::ok, request.version()};
      common(r);
      r.set(http::field::content_type, "application/json");
      r.set(http::field::content_disposition, "attachment; filename=\"radio-profile.json\"");
      r.set("Vantrel-Status", "0");
      r.body() = text.str();
      r.keep_alive(request.keep_alive());
      r.prepare_payload();
      return r;
    };
  }
  operation(conn, request, name, std::move(args), std::move(answer));
}

// Starts the one run allowed at a time and returns at once; conn is answered later, from finish.
// In between, the run lives on the worker thread, and the server's thread goes on serving.
void Server::operation(const std::shared_ptr<Conn>& conn, const Request& request, const std::string& command,
                       std::vector<std::string> args, std::function<Response(const CtlRun&)> answer) {
  if (ending != 0) {
    conn->send(errorResponse(request, http::status::service_unavailable, "vantrel-web is ending"));
    return;
  }
  // One conversation on the line at a time.
  if (busy) {
    const int64_t seconds = (steadyMs() - busy->startMs) / 1000;
    conn->send(errorResponse(
        request, http::status::conflict, "busy: " + busy->command + " runs since " + busy->since,
        {{"busy", {{"command", busy->command}, {"since", busy->since}, {"seconds", seconds}}}}));
    return;
  }
  // Set before the worker starts and cleared in finish, both on the server's thread, so two
  // requests cannot both find it empty.
  busy = Busy{command, journalNow(), steadyMs(), Json(), Json()};
  broadcast("begin", {{"command", command}, {"since", busy->since}});
  host.ctl.err << "vantrel-web: " << command << "\n";
  // Giving a new thread to a std::thread that is still joinable would end the program.
  if (worker.joinable()) worker.join();
  worker = std::thread([this, conn, command, args = std::move(args), answer = std::move(answer)] {
    const RunEvent event = [this, command](const std::string& kind, const Json& data) {
      if (kind == "stage")
        host.ctl.err << "vantrel-web: " + command + ": " + data["text"].get<std::string>() + "\n";
      // The worker hands the event over instead of touching busy and the connections itself.
      // Posted work runs in order on the one thread, so finish, which is posted last, comes after
      // all the run's events.
      net::post(ioc, [this, kind, data] {
        if (busy) (kind == "progress" ? busy->lastProgress : busy->lastStage) = data;
        broadcast(kind, data);
      });
    };
    CtlRun run;
    // An exception that left the thread's function would end the whole program; here it becomes
    // the run's failure, and finish still clears busy.
    try {
      run = runCtlCommand(args, host.ctl, event);
    } catch (const std::exception& e) {
      run.status = CTL_INTERNAL;
      run.messages.push_back(std::string("internal error: ") + e.what());
    }
    net::post(ioc,
              [this, conn, command, run = std::move(run), answer] { finish(conn, command, run, answer); });
  });
}

void Server::finish(const std::shared_ptr<Conn>& conn, const std::string& command, const CtlRun& run,
                    const std::function<Response(const CtlRun&)>& answer) {
  // Posting this call was the worker's last step, so the join hardly waits.
  if (worker.joinable()) worker.join();
  Json end{{"command", command}, {"status", run.status}};
  try {
    // Empty output is read as null and adds no result; output that is no JSON is passed over in
    // the same way.
    const Json record = Json::parse(run.out.empty() ? "null" : run.out);
    if (record.is_object() && record.contains("result")) end["result"] = record["result"];
  } catch (const Json::exception&) {
  }
  if (run.status != CTL_OK && !run.messages.empty()) end["message"] = run.messages.back();
  // Cleared before the end is told, so that a page which answers the event with its next request
  // is not refused as busy, and so that stopIfDone finds nothing under way.
  busy.reset();
  broadcast("end", end);
  host.ctl.err << "vantrel-web: " << command << " ended with status " << run.status << "\n";
  host.ctl.err.flush();
  // The page that asked may have gone: the answer goes nowhere then, and the
  // run's outcome is in the journal all the same.
  conn->send(answer(run), [this] { stopIfDone(); });
}

}  // namespace

// Sets things up in a fixed order: the certificate, the scratch folder, the listening socket, the
// real port and last the open line. The port is bound when the line appears, so whoever opens the
// address at once is not turned away. It then serves until stopIfDone stops ioc.
int runWeb(const WebOptions& options, const WebHost& host) {
  Server server(options, host);
#if VANTREL_WEB_TLS
  // A certificate or key that will not serve ends it before it listens.
  if (!options.tlsCert.empty()) {
    server.tlsContext.emplace(net::ssl::context::tls_server);
    std::string fingerprint;
    if (std::string reason = tlsContext(options.tlsCert, options.tlsKey, *server.tlsContext, fingerprint);
        !reason.empty()) {
      host.ctl.err << "vantrel-web: " << reason << "\n";
      return CTL_USAGE;
    }
    server.tls = true;
    host.ctl.err << "vantrel-web: HTTPS; the certificate's SHA-256 fingerprint is " << fingerprint << "\n";
  }
#endif
  try {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only when it is an absolute path; otherwise the folder goes into /tmp.
    std::string pattern =
        (tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp")) + "/vantrel-web-XXXXXX";
    // mkdtemp writes the name it chose over the X's in pattern and makes the folder for its owner
    // alone.
    if (::mkdtemp(pattern.data()) == nullptr) {
      host.ctl.err << "vantrel-web: cannot make a folder of its own in " << pattern << "\n";
      return CTL_INTERNAL;
    }
    server.scratch = pattern;
    server.start();
  } catch (const std::exception& e) {
    host.ctl.err << "vantrel-web: cannot listen on " << hostText(options.listen.host, options.listen.port)
                 << ": " << e.what() << "\n";
    return CTL_PORT_UNAVAILABLE;
  }
  const int port = server.acceptor.local_endpoint().port();
  std::string shown = options.listen.host;
  if (!options.hostNames.empty()) {
    shown = options.hostNames.front();
  } else if (listensEverywhere(options.listen)) {
    for (const std::string& a : host.machineAddresses())
      if (a.rfind("127.", 0) != 0 && a != "::1" && a.find(':') == std::string::npos) {
        shown = a;
        break;
      }
    if (shown == options.listen.host) shown = "127.0.0.1";
  }
  // Has to be in place before the first request, since the Host check and the name of the session
  // cookie both use it.
  server.options.listen.port = port;  // a port the system chose (0)
  server.shownHost = hostText(shown, port);
  server.printCode();
  server.ioc.run();
  if (server.worker.joinable()) server.worker.join();
  std::error_code error;
  std::filesystem::remove_all(server.scratch, error);
  // main takes a status from CTL_ENDED up as the sign to end by the signal itself.
  return server.ending > 0 ? CTL_ENDED + server.ending : CTL_OK;
}
