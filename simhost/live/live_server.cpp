// Boost.Beast over Asio, asynchronous on one thread. A connection reads
// one request's header with a time limit and gets one answer, or becomes a
// page's WebSocket, which is written to as the feed grows and read for the
// page's changes.
#include "live_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "json_line.h"
#include "live_page_template.h"
#include "text.h"

namespace live {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;
using Header = http::request<http::empty_body>;
using Response = http::response<http::string_body>;

constexpr std::size_t kMaxColumn = 64, kMaxCell = 1024;
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr auto kDrainTime = std::chrono::seconds(1);  // for the pages to read the end of the feed
constexpr std::size_t kBatchBytes = 256 * 1024;         // of the feed, in one message
constexpr std::size_t kMostAnswers = 16;                // waiting to go out, before the page is read again
constexpr auto kLingerTime = std::chrono::seconds(1);   // after an answer, for the client to stop sending
constexpr std::size_t kLingerBytes = 64 * 1024;         // thrown away then, at most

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

std::string_view View(beast::string_view v) { return {v.data(), v.size()}; }

// A target's path and query.
std::pair<std::string_view, std::string_view> Split(std::string_view target) {
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return {target, {}};
  return {target.substr(0, mark), target.substr(mark + 1)};
}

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
    thread_ = std::thread([this] { Serve(); });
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
  class Connection;
  class Request;
  class Page;
  friend class Request;
  friend class Page;

  // A fault of the server's own (say, no memory left for one connection)
  // ends that connection, never simhost, and is never a plug-in's: no
  // plug-in runs in this process.
  void Serve() {
#if !defined(_WIN32)
    pthread_setname_np(pthread_self(), "simhost-server");
#endif
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "simhost: the live server dropped a connection: %s\n", host::EscapedText(e.what()).c_str());
      }
    }
  }

  void Accept();
  void Tick();
  void PumpAll();
  bool AllDrained() const;
  std::optional<std::string> Refusal(std::string_view query) const;
  std::optional<std::string> Refusal(const Header& req) const;
  Response Answer(unsigned version, http::status status, const std::string& error) const;
  Response PageResponse(unsigned version) const;
  std::string Ask(const std::string& message);

  FlightThread& flight_;
  Feed& feed_;
  const std::string token_;
  net::io_context io_{1};
  tcp::acceptor acceptor_;
  net::steady_timer timer_;
  std::thread thread_;
  unsigned short port_ = 0;
  std::atomic<bool> pumpPosted_{false};
  // The io thread's own.
  std::set<Connection*> connections_;
  std::set<std::shared_ptr<Page>> pages_;
  bool stopping_ = false;
  Clock::time_point stopBy_;
};

// Every connection, for the bounds on them all.
class Server::Impl::Connection {
 public:
  explicit Connection(Impl& server) : server_(server) { server_.connections_.insert(this); }
  virtual ~Connection() { server_.connections_.erase(this); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  virtual void Close() = 0;
  // Whether it has not sent a whole request's header yet: the first to go.
  virtual bool Waiting() const { return false; }
  // Whether it has nothing more to send.
  virtual bool Drained() const { return true; }
  // Whether it is closed, though its object may live a moment longer.
  virtual bool Closed() const = 0;
  const Clock::time_point since = Clock::now();

 protected:
  Impl& server_;
};

// A connection until its request's header is in: then answered and closed,
// or made a page's WebSocket.
class Server::Impl::Request : public Connection, public std::enable_shared_from_this<Request> {
 public:
  Request(Impl& server, tcp::socket socket) : Connection(server), stream_(std::move(socket)), buffer_(kHeaderLimit) {}

  void Start() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kHeaderLimit));
    stream_.expires_after(kRequestTime);
    Read();
  }

  bool Waiting() const override { return !header_ && !closed_; }
  bool Closed() const override { return closed_; }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

 private:
  void Read() {
    const std::size_t room = buffer_.max_size() - buffer_.size();
    if (room == 0)
      return Respond(server_.Answer(11, http::status::request_header_fields_too_large, "the request's header is too large"));
    stream_.async_read_some(buffer_.prepare(room), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->Close();
      self->buffer_.commit(n);
      self->Judge();
    });
  }

  // The token as soon as the request line is in, the rest once the header is.
  void Judge() {
    const std::string_view in(static_cast<const char*>(buffer_.cdata().data()), buffer_.size());
    if (!lineJudged_) {
      const std::size_t end = in.find("\r\n");
      if (end != std::string_view::npos) {
        lineJudged_ = true;
        const std::string_view line = in.substr(0, end);
        const std::size_t a = line.find(' '), b = line.rfind(' ');
        const std::string_view target = a < b ? line.substr(a + 1, b - a - 1) : std::string_view();
        if (const auto why = server_.Refusal(Split(target).second))
          return Respond(server_.Answer(11, http::status::forbidden, "refused: " + *why));
      }
    }
    beast::error_code ec;
    parser_->put(buffer_.cdata(), ec);
    if (ec == http::error::need_more) return Read();
    if (ec == http::error::header_limit)
      return Respond(server_.Answer(11, http::status::request_header_fields_too_large, "the request's header is too large"));
    if (ec) return Respond(server_.Answer(11, http::status::bad_request, "not a request: " + host::EscapedText(ec.message())));
    header_ = true;
    Handle(parser_->get());
  }

  void Handle(const Header& req);

  void Respond(Response res) {
    header_ = true;
    auto r = std::make_shared<Response>(std::move(res));
    stream_.expires_after(kWriteTime);
    http::async_write(stream_, *r, [self = shared_from_this(), r](beast::error_code ec, std::size_t) {
      if (ec) return self->Close();
      // What the client still sends is read and thrown away for a moment
      // before the close, so that the answer is not lost to a reset.
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      self->stream_.expires_after(kLingerTime);
      self->Linger();
    });
  }

  void Linger() {
    stream_.async_read_some(net::buffer(discard_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->lingered_ += n;
      if (ec || self->lingered_ >= kLingerBytes) return self->Close();
      self->Linger();
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  bool lineJudged_ = false;
  bool header_ = false;
  char discard_[4096];
  std::size_t lingered_ = 0;
  bool closed_ = false;
};

// A page's WebSocket: the feed out, the page's asks in.
class Server::Impl::Page : public Connection, public std::enable_shared_from_this<Page> {
 public:
  Page(Impl& server, beast::tcp_stream stream) : Connection(server), ws_(std::move(stream)) {}

  void Accept(Header req) {
    // A quiet page (a paused flight) is pinged; one that answers no ping goes.
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.idle_timeout = std::chrono::seconds(60);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(kMessageLimit);
    ws_.text(true);
    ws_.auto_fragment(false);  // a message is one frame: a page's ack counts them
    auto held = std::make_shared<Header>(std::move(req));
    ws_.async_accept(*held, [self = shared_from_this(), held](beast::error_code ec) {
      if (ec) return self->Drop();
      Impl& server = self->server_;
      if (server.pages_.size() >= kMaxPages)
        return self->CloseWith("simhost serves at most " + std::to_string(kMaxPages) +
                               " pages of a flight at once: close another tab of it and reload this one");
      server.pages_.insert(self);
      Feed::Flight flight = server.feed_.Whole();
      self->next_ = flight.next;
      self->queued_ = std::move(flight.lines);
      self->open_ = true;
      self->Read();
      self->Pump();
    });
  }

  // Writes what there is for this page, one message at a time.
  void Pump() {
    if (!open_) return;
    const auto now = Clock::now();
    if (closing_) {
      if (!dropped_ && now - closeStart_ > kWriteTime) Drop();
      return;
    }
    // A page that takes nothing, or says it took nothing, is dropped before
    // it holds the window: a write that completes says only that the system
    // took it (under Wine, whatever the page did).
    if (writing_ || inFlight_ >= kInFlightBytes) {
      if ((writing_ && now - writeStart_ > kWriteTime) || server_.feed_.Behind(next_)) {
        if (writing_) return Drop();  // no close frame can go after a write that does not end
        CloseWith("this page took the flight slower than simhost made it and fell too far behind: reload it");
      }
      return;
    }
    if (queued_.empty()) {
      for (std::string& a : answers_) queued_.push_back(std::make_shared<const std::string>(std::move(a)));
      answers_.clear();
      if (const char* words = Feed::TakeLastWords(reader_)) queued_.push_back(std::make_shared<const std::string>(words));
      auto more = server_.feed_.Read(next_, kBatchBytes);
      if (!more)
        return CloseWith("this page took the flight slower than simhost made it and fell too far behind: reload it");
      queued_.insert(queued_.end(), more->begin(), more->end());
    }
    if (queued_.empty()) {
      if (server_.feed_.Over(next_)) CloseWith("the flight is over and simhost has ended");
      return;
    }
    sending_ = std::move(queued_);
    queued_.clear();
    buffers_.clear();
    std::size_t bytes = 0;
    for (const Feed::Text& t : sending_) {
      buffers_.emplace_back(t->data(), t->size());
      bytes += t->size();
    }
    unacknowledged_.push_back(bytes);
    inFlight_ += bytes;
    writing_ = true;
    writeStart_ = now;
    ws_.async_write(buffers_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      self->sending_.clear();
      if (ec) return self->Drop();
      self->reader_.Sent();
      if (self->readPaused_ && self->answers_.size() < kMostAnswers) {
        self->readPaused_ = false;
        self->Read();
      }
      self->Pump();
    });
  }

  bool Drained() const override { return !open_ || closing_ || (!writing_ && server_.feed_.Over(next_)); }
  void Close() override { Drop(); }
  bool Closed() const override { return dropped_; }

 private:
  void Read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Drop();
      const std::string message = beast::buffers_to_string(self->in_.data());
      self->in_.consume(self->in_.size());
      if (!self->Took(message)) self->answers_.push_back(self->server_.Ask(message) + "\n");
      if (self->answers_.size() < kMostAnswers)
        self->Read();
      else
        self->readPaused_ = true;
      self->Pump();
    });
  }

  // {"took": N}: the page has had N messages in all.
  bool Took(const std::string& message) {
    if (message.rfind("{\"took\":", 0) != 0) return false;
    const nlohmann::json j = nlohmann::json::parse(message, nullptr, false);
    const auto took = j.is_object() ? j.find("took") : j.end();
    if (took == j.end() || !took->is_number_unsigned()) return false;
    const auto n = took->get<std::uint64_t>();
    while (taken_ < n && !unacknowledged_.empty()) {
      inFlight_ -= unacknowledged_.front();
      unacknowledged_.pop_front();
      ++taken_;
    }
    return true;
  }

  // Says why, then closes; the page shows the reason.
  void CloseWith(const std::string& why) {
    if (closing_) return;
    closing_ = true;
    closeStart_ = Clock::now();
    const std::string reason = why.substr(0, 120);  // a close frame's reason holds 123 bytes
    ws_.async_close(websocket::close_reason(websocket::close_code::policy_error, reason),
                    [self = shared_from_this()](beast::error_code) { self->Drop(); });
  }

  void Drop() {
    if (dropped_) return;
    dropped_ = true;
    closing_ = true;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).close();
    server_.pages_.erase(shared_from_this());
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer in_;
  Feed::Reader reader_;
  long long next_ = 0;
  std::vector<Feed::Text> queued_, sending_;
  std::vector<net::const_buffer> buffers_;
  std::deque<std::string> answers_;
  bool open_ = false, writing_ = false, closing_ = false, dropped_ = false, readPaused_ = false;
  Clock::time_point writeStart_, closeStart_;
  // The messages sent that the page has not said it took, by size.
  std::deque<std::size_t> unacknowledged_;
  std::size_t inFlight_ = 0;
  std::uint64_t taken_ = 0;
};

void Server::Impl::Request::Handle(const Header& req) {
  if (const auto why = server_.Refusal(req))
    return Respond(server_.Answer(req.version(), http::status::forbidden, "refused: " + *why));
  if (parser_->chunked() || parser_->content_length().value_or(0) > 0)
    return Respond(server_.Answer(req.version(), http::status::payload_too_large,
                                  "no request here has a body; changes go over the page's WebSocket"));
  const std::string_view path = Split(View(req.target())).first;
  if (path != "/" && path != "/feed")
    return Respond(server_.Answer(req.version(), http::status::not_found, "no such page"));
  if (req.method() != http::verb::get)
    return Respond(server_.Answer(req.version(), http::status::method_not_allowed, "GET only"));
  if (path == "/") return Respond(server_.PageResponse(req.version()));
  if (!websocket::is_upgrade(req))
    return Respond(server_.Answer(req.version(), http::status::upgrade_required, "the feed is a WebSocket"));
  stream_.expires_never();
  closed_ = true;  // the connection is the page's now
  auto page = std::make_shared<Page>(server_, std::move(stream_));
  page->Accept(parser_->release());
}

// When full, the connection that has waited longest without a whole
// request makes room; with none such, the new one is turned away.
void Server::Impl::Accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (stopping_) return;
    if (!ec) {
      std::size_t open = 0;
      Connection* oldest = nullptr;
      for (Connection* c : connections_) {
        if (c->Closed()) continue;
        ++open;
        if (c->Waiting() && (!oldest || c->since < oldest->since)) oldest = c;
      }
      if (open >= kMaxConnections && oldest) {
        oldest->Close();
        --open;
      }
      if (open < kMaxConnections)
        std::make_shared<Request>(*this, std::move(socket))->Start();
      else
        socket.close(ec);
    }
    Accept();
  });
}

// Keeps the pages written, drops those that stall, and ends the server once
// it stops and the pages have read the rest.
void Server::Impl::Tick() {
  timer_.expires_after(kTick);
  timer_.async_wait([this](beast::error_code ec) {
    if (ec) return;
    PumpAll();
    if (stopping_ && (AllDrained() || Clock::now() >= stopBy_)) {
      beast::error_code ignored;
      acceptor_.close(ignored);
      for (Connection* c : std::set<Connection*>(connections_)) c->Close();
      return;
    }
    Tick();
  });
}

void Server::Impl::PumpAll() {
  for (const std::shared_ptr<Page>& p : std::set<std::shared_ptr<Page>>(pages_)) p->Pump();
}

bool Server::Impl::AllDrained() const {
  for (const Connection* c : connections_)
    if (!c->Drained()) return false;
  return true;
}

std::optional<std::string> Server::Impl::Refusal(std::string_view query) const {
  if (!SameToken(Parameter(query, "token"), token_)) return "no token, or not this flight's";
  return std::nullopt;
}

// Why a request is refused: no token or another, a Host other than this
// server (a name that was made to point here), an Origin other than its
// page; either given twice, which two readers could take two ways.
std::optional<std::string> Server::Impl::Refusal(const Header& req) const {
  if (auto why = Refusal(Split(View(req.target())).second)) return why;
  const std::string port = ":" + std::to_string(port_);
  if (req.count(http::field::host) != 1) return "a request names its server in one Host header";
  const std::string_view hostHeader = View(req[http::field::host]);
  if (hostHeader != "127.0.0.1" + port && hostHeader != "localhost" + port) return "a Host header other than this server's";
  const std::size_t origins = req.count(http::field::origin);
  if (origins > 1) return "more than one Origin header";
  const std::string_view origin = View(req[http::field::origin]);
  if (origins == 1 && origin != "http://127.0.0.1" + port && origin != "http://localhost" + port)
    return "an Origin other than this server's";
  return std::nullopt;
}

Response Server::Impl::Answer(unsigned version, http::status status, const std::string& error) const {
  Response res(status, version);
  res.set(http::field::content_type, "application/json");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set(http::field::connection, "close");
  res.body() = JsonLine(Json{{"error", error}});
  res.prepare_payload();
  return res;
}

Response Server::Impl::PageResponse(unsigned version) const {
  Response res(http::status::ok, version);
  res.set(http::field::content_type, "text/html; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.set("Content-Security-Policy", std::string(live_page_template::kPolicy) + "; frame-ancestors 'none'");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("X-Frame-Options", "DENY");
  res.set("Referrer-Policy", "no-referrer");
  res.set(http::field::connection, "close");
  res.body() = live_page_template::kPage;
  res.prepare_payload();
  return res;
}

// A page's change or control, handed to the flight thread; the answer's line.
std::string Server::Impl::Ask(const std::string& message) {
  const nlohmann::json body = nlohmann::json::parse(message, nullptr, false);
  Json answer = {{"answer", nullptr}};
  const auto bad = [&](const std::string& why) {
    answer["error"] = host::EscapedText(why);
    return JsonLine(answer);
  };
  if (!body.is_object()) return bad("a message is a JSON object");
  if (const auto ask = body.find("ask"); ask != body.end() && ask->is_number_integer()) answer["answer"] = *ask;
  const auto text = [](const nlohmann::json& j, std::size_t most) -> std::optional<std::string> {
    if (!j.is_string() || j.get_ref<const std::string&>().size() > most) return std::nullopt;
    return j.get<std::string>();
  };
  if (const auto change = body.find("change"); change != body.end()) {
    const auto column = change->is_object() && change->contains("column") ? text(change->at("column"), kMaxColumn) : std::nullopt;
    const auto cell = change->is_object() && change->contains("cell") ? text(change->at("cell"), kMaxCell) : std::nullopt;
    if (!column || !cell)
      return bad("a change is {\"column\": text of at most " + std::to_string(kMaxColumn) +
                 " bytes, \"cell\": text of at most " + std::to_string(kMaxCell) + " bytes}");
    const FlightThread::Queued q = flight_.Change({*column, *cell});
    if (!q.problem.empty()) return bad(q.problem);
    answer["id"] = q.id;
    answer["frame"] = q.frame;
    return JsonLine(answer);
  }
  if (const auto control = body.find("control"); control != body.end()) {
    const auto action = text(*control, kMaxColumn);
    if (!action) return bad("a control is \"pause\", \"resume\", \"step\", \"faster\", \"slower\" or \"end\"");
    if (const std::string problem = flight_.Control(*action); !problem.empty()) return bad(problem);
    return JsonLine(answer);
  }
  return bad("a message is {\"ask\": N, \"change\": {...}} or {\"ask\": N, \"control\": \"...\"}");
}

Server::Server(FlightThread& flight, Feed& feed, std::string token)
    : impl_(std::make_unique<Impl>(flight, feed, std::move(token))) {}
Server::~Server() { impl_->Stop(); }
bool Server::Listen(int port, std::string* why) { return impl_->Listen(port, why); }
std::string Server::Url() const { return impl_->Url(); }
void Server::Start() { impl_->Start(); }
void Server::Stop() { impl_->Stop(); }

}  // namespace live
