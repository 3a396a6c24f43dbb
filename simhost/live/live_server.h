// The web server of simhost live, on 127.0.0.1 only: the page, and one
// WebSocket per open page that carries both ways: the feed to the page
// (live_feed.h), and the page's changes and controls, with their answers,
// to the flight thread. It never calls a plug-in. One connection a page,
// so that any number of tabs works within the browser's few connections
// to a host.
//
// Every request must carry the token the URL was printed with, name this
// server in exactly one Host header (127.0.0.1:PORT or localhost:PORT) and,
// if it has an Origin, exactly one, this server's own; anything else is
// refused with 403, so that no other page and no other user of the machine
// can drive the plug-ins. They are judged as early as the bytes allow: the
// token as soon as the request line is in, Host and Origin as soon as the
// header is. No request has a body: one that says it has is refused unread.
//
//   GET /?token=T       the page
//   GET /feed?token=T   the page's WebSocket
//
// On the WebSocket, each message from the server is one or more lines, each
// a JSON object of the feed (the first message: the flight so far, and the
// page is to take it whole). From the page, one JSON object a message:
//   {"took": 12}                                           the page has had 12 messages
//   {"ask": 7, "change": {"column": "thro", "cell": "0.8"}}  -> {"answer": 7, "id", "frame"}
//   {"ask": 8, "control": "pause"}                         -> {"answer": 8}
// and a refused one is answered {"answer": N, "error": why}. A page is sent
// at most kInFlightBytes more than it said it took: that a write completed
// says only that the system took it, and under Wine it takes anything.
//
// Bounds: a request's header at most kHeaderLimit bytes within
// kRequestTime of the connection's start (one that has not sent its whole
// header then is dropped, and the oldest such goes first when the server
// is full); a page's message at most kMessageLimit bytes; at most
// kMaxConnections connections, of which kMaxPages pages (one more is told
// why it cannot be served); a page that falls Feed::kWindowBytes behind
// the feed, or takes longer than kWriteTime for one message, is dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "live_feed.h"
#include "live_flight.h"

namespace live {

constexpr std::size_t kHeaderLimit = 8 * 1024;
constexpr std::size_t kMessageLimit = 4 * 1024;
constexpr auto kRequestTime = std::chrono::seconds(3);
constexpr auto kWriteTime = std::chrono::seconds(30);
constexpr std::size_t kMaxConnections = 128;
constexpr std::size_t kMaxPages = 64;
constexpr std::size_t kInFlightBytes = 256 * 1024;

// 128 bits from std::random_device, as 32 hex digits.
std::string NewToken();

class Server {
 public:
  Server(FlightThread& flight, Feed& feed, std::string token);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1:port, or a free port for 0; false and why not.
  bool Listen(int port, std::string* why);
  // The page's address, token and all.
  std::string Url() const;
  // Serves on a thread of its own until Stop.
  void Start();
  // Lets the pages read the rest of a closed feed (a second at most), then
  // ends every connection and the thread.
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace live
