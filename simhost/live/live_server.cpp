// Boost.Beast over Asio, asynchronous on one thread: a connection reads one
// request with a time limit, gets one answer and is closed; the feed's
// connections stay open and are written to as the feed grows.
#include "live_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <thread>

#include "json_line.h"
#include "live_page_template.h"
#include "text.h"

namespace live {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Requests are small: a page's address, a change or a control.
constexpr std::uint32_t kHeaderLimit = 8 * 1024;
constexpr std::uint64_t kBodyLimit = 4 * 1024;
constexpr std::size_t kMaxColumn = 64, kMaxCell = 1024;
constexpr auto kRequestTime = std::chrono::seconds(10);  // to send a whole request
constexpr auto kWriteTime = std::chrono::seconds(30);    // for a page to take what it is sent
constexpr auto kKeepAlive = std::chrono::seconds(15);    // a comment on a feed that has been quiet
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr auto kDrainTime = std::chrono::seconds(1);     // for the pages to read the end of the feed
constexpr std::size_t kMaxConnections = 64;

// The same time for any token of the same length, right or wrong.
bool SameToken(std::string_view given, const std::string& token) {
  if (given.size() != token.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < token.size(); ++i) differ |= static_cast<unsigned char>(given[i] ^ token[i]);
  return differ == 0;
}

// The value of one parameter of a query, as given; empty if absent.
std::string_view Parameter(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
      return part.substr(name.size() + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

std::string_view View(boost::beast::string_view v) { return {v.data(), v.size()}; }

}  // namespace

std::string NewToken() {
  std::random_device device;
  std::string token;
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", static_cast<std::uint32_t>(device()));
  return token;
}

class Server::Impl {
 public:
  Impl(FlightThread& flight, Feed& feed, std::string token)
      : flight_(flight), feed_(feed), token_(std::move(token)), acceptor_(io_), timer_(io_) {}

  bool Listen(int port, std::string* why) {
    beast::error_code ec;
    const tcp::endpoint at(net::ip::address_v4::loopback(), static_cast<unsigned short>(port));
    acceptor_.open(at.protocol(), ec);
#if !defined(_WIN32)
    // A port just used by an earlier flight is free again; on Win32 the
    // same option would let another program take the port over.
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
#endif
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) port_ = acceptor_.local_endpoint(ec).port();
    if (!ec) return true;
    *why = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + host::EscapedText(ec.message());
    return false;
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_; }

  void Start() {
    feed_.OnGrowth([this] {
      if (!pumpPosted_.exchange(true))
        net::post(io_, [this] {
          pumpPosted_ = false;
          PumpAll();
        });
    });
    Accept();
    Tick();
    thread_ = std::thread([this] { io_.run(); });
  }

  void Stop() {
    if (!thread_.joinable()) return;
    net::post(io_, [this] {
      stopping_ = true;
      stopBy_ = Clock::now() + kDrainTime;
      PumpAll();
    });
    thread_.join();
    feed_.OnGrowth(nullptr);
  }

 private:
  class Session;
  friend class Session;

  void Accept();
  void Tick();
  void PumpAll();
  bool AllDrained() const;
  void Handle(Session& session, const Request& req);
  Response Answer(const Request& req, http::status status, const Json& body) const;
  std::optional<std::string> Refusal(const Request& req, std::string_view query) const;

  FlightThread& flight_;
  Feed& feed_;
  const std::string token_;
  net::io_context io_{1};
  tcp::acceptor acceptor_;
  net::steady_timer timer_;
  std::thread thread_;
  unsigned short port_ = 0;
  std::atomic<bool> pumpPosted_{false};
  // The io thread's own: every connection, and the feeds', which wait for
  // the feed with no read or write of their own under way to keep them.
  std::set<Session*> sessions_;
  std::set<std::shared_ptr<Session>> feeds_;
  bool stopping_ = false;
  Clock::time_point stopBy_;
};

class Server::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {
    server_.sessions_.insert(this);
  }
  ~Session() { server_.sessions_.erase(this); }

  void Start() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kRequestTime);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit || ec == http::error::header_limit) return self->TooLarge(ec);
      if (ec) return self->Close();
      self->server_.Handle(*self, self->parser_->get());
    });
  }

  // A request larger than any this server takes: told so, then closed.
  void TooLarge(beast::error_code ec) {
    const bool body = ec == http::error::body_limit;
    Respond(server_.Answer(parser_->get(), body ? http::status::payload_too_large
                                                : http::status::request_header_fields_too_large,
                           {{"error", body ? "the request is larger than any change" : "the request's header is too large"}}));
  }

  void Respond(Response res) {
    auto r = std::make_shared<Response>(std::move(res));
    stream_.expires_after(kWriteTime);
    http::async_write(stream_, *r, [self = shared_from_this(), r](beast::error_code, std::size_t) { self->Close(); });
  }

  // The rest of the connection is the feed: a stream of events that ends
  // when the connection does; from its start, or after the last event a
  // page that reconnects had.
  void BeginFeed(long long next) {
    next_ = next;
    reader_.emplace(server_.feed_);
    server_.feeds_.insert(shared_from_this());
    out_ =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nCache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    Pump();
  }

  // Writes what the feed has for this page, one write at a time.
  void Pump() {
    if (!reader_ || writing_ || closed_) return;
    if (next_ >= 0) next_ = server_.feed_.Read(next_, out_);
    Feed::AddLastWords(*reader_, out_);
    if (out_.empty()) {
      if (next_ < 0) return Close();
      if (Clock::now() - lastWrite_ < kKeepAlive) return;
      out_ = ": still here\n\n";
    }
    sending_ = std::move(out_);
    out_.clear();
    writing_ = true;
    stream_.expires_after(kWriteTime);
    net::async_write(stream_, net::buffer(sending_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->Close();
      self->reader_->Sent();
      self->lastWrite_ = Clock::now();
      self->Pump();
    });
  }

  // Whether it has nothing more to send: an answer's connection, or a feed
  // that has sent all of a closed feed.
  bool Drained() const { return !reader_ || closed_ || (next_ < 0 && !writing_ && out_.empty()); }

  void Close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
    if (reader_) server_.feeds_.erase(shared_from_this());
  }

 private:
  Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<Feed::Reader> reader_;  // a feed's connection
  long long next_ = 0;                  // the feed's next message for it
  std::string out_, sending_;
  bool writing_ = false;
  bool closed_ = false;
  Clock::time_point lastWrite_ = Clock::now();
};

void Server::Impl::Accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec || stopping_) return;
    if (sessions_.size() < kMaxConnections) {
      std::make_shared<Session>(*this, std::move(socket))->Start();
    } else {
      socket.close(ec);  // a page that needs more connections than this has a fault
    }
    Accept();
  });
}

// Keeps quiet feeds alive, hands the crash guard's last words out and
// ends the server once it stops and the pages have read the rest.
void Server::Impl::Tick() {
  timer_.expires_after(kTick);
  timer_.async_wait([this](beast::error_code ec) {
    if (ec) return;
    PumpAll();
    if (stopping_ && (AllDrained() || Clock::now() >= stopBy_)) {
      beast::error_code ignored;
      acceptor_.close(ignored);
      for (Session* s : std::set<Session*>(sessions_)) s->Close();
      return;
    }
    Tick();
  });
}

void Server::Impl::PumpAll() {
  for (const std::shared_ptr<Session>& s : std::set<std::shared_ptr<Session>>(feeds_)) s->Pump();
}

bool Server::Impl::AllDrained() const {
  for (const Session* s : sessions_)
    if (!s->Drained()) return false;
  return true;
}

Response Server::Impl::Answer(const Request& req, http::status status, const Json& body) const {
  Response res(status, req.version());
  res.set(http::field::content_type, "application/json");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set(http::field::connection, "close");
  res.body() = JsonLine(body);
  res.prepare_payload();
  return res;
}

// Why a request is refused: no token or another, a Host other than this
// server (a name that was made to point here), an Origin other than its page.
std::optional<std::string> Server::Impl::Refusal(const Request& req, std::string_view query) const {
  if (!SameToken(Parameter(query, "token"), token_)) return "no token, or not this flight's";
  const std::string port = ":" + std::to_string(port_);
  const std::string_view hostHeader = View(req[http::field::host]);
  if (hostHeader != "127.0.0.1" + port && hostHeader != "localhost" + port) return "a Host header other than this server's";
  const auto origin = req.find(http::field::origin);
  if (origin != req.end() && origin->value() != "http://127.0.0.1" + port && origin->value() != "http://localhost" + port)
    return "an Origin other than this server's";
  return std::nullopt;
}

void Server::Impl::Handle(Session& session, const Request& req) {
  const std::string_view target = View(req.target());
  const std::size_t mark = target.find('?');
  const std::string_view path = target.substr(0, mark);
  const std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
  if (const auto why = Refusal(req, query)) {
    session.Respond(Answer(req, http::status::forbidden, {{"error", "refused: " + *why}}));
    return;
  }
  const bool get = req.method() == http::verb::get, post = req.method() == http::verb::post;
  if (path == "/" && get) {
    Response res(http::status::ok, req.version());
    res.set(http::field::content_type, "text/html; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.set("Content-Security-Policy", std::string(live_page_template::kPolicy) + "; frame-ancestors 'none'");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("X-Frame-Options", "DENY");
    res.set("Referrer-Policy", "no-referrer");
    res.set(http::field::connection, "close");
    res.body() = live_page_template::kPage;
    res.prepare_payload();
    session.Respond(std::move(res));
    return;
  }
  if (path == "/events" && get) {
    const std::string_view last = View(req["Last-Event-ID"]);
    long long id = -1;
    if (std::from_chars(last.data(), last.data() + last.size(), id).ptr != last.data() + last.size() || id < -1) id = -1;
    session.BeginFeed(id + 1);
    return;
  }
  if (path != "/change" && path != "/control") {
    session.Respond(Answer(req, http::status::not_found, {{"error", "no such page"}}));
    return;
  }
  if (!post) {
    session.Respond(Answer(req, http::status::method_not_allowed, {{"error", "POST only"}}));
    return;
  }
  const auto bad = [&](const std::string& why) {
    session.Respond(Answer(req, http::status::bad_request, {{"error", host::EscapedText(why)}}));
  };
  if (View(req[http::field::content_type]).substr(0, 16) != "application/json") return bad("the request is not JSON");
  const nlohmann::json body = nlohmann::json::parse(req.body(), nullptr, false);
  if (!body.is_object()) return bad("the request is not a JSON object");
  const auto text = [&](const char* name, std::size_t most) -> std::optional<std::string> {
    const auto it = body.find(name);
    if (it == body.end() || !it->is_string() || it->get_ref<const std::string&>().size() > most) return std::nullopt;
    return it->get<std::string>();
  };
  if (path == "/change") {
    const auto column = text("column", kMaxColumn);
    const auto cell = text("cell", kMaxCell);
    if (!column || !cell)
      return bad("a change is {\"column\": text of at most " + std::to_string(kMaxColumn) +
                 " bytes, \"cell\": text of at most " + std::to_string(kMaxCell) + " bytes}");
    const FlightThread::Queued q = flight_.Change({*column, *cell});
    if (!q.problem.empty()) return bad(q.problem);
    session.Respond(Answer(req, http::status::ok, {{"id", q.id}, {"frame", q.frame}}));
    return;
  }
  const auto action = text("action", kMaxColumn);
  if (!action) return bad("a control is {\"action\": \"pause\", \"resume\", \"step\", \"faster\", \"slower\" or \"end\"}");
  if (const std::string problem = flight_.Control(*action); !problem.empty()) return bad(problem);
  session.Respond(Answer(req, http::status::ok, Json::object()));
}

Server::Server(FlightThread& flight, Feed& feed, std::string token)
    : impl_(std::make_unique<Impl>(flight, feed, std::move(token))) {}
Server::~Server() { impl_->Stop(); }
bool Server::Listen(int port, std::string* why) { return impl_->Listen(port, why); }
std::string Server::Url() const { return impl_->Url(); }
void Server::Start() { impl_->Start(); }
void Server::Stop() { impl_->Stop(); }

}  // namespace live
