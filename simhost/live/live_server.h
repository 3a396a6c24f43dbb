// The web server of simhost live, on 127.0.0.1 only: the page, its feed of
// server-sent events, and the small JSON requests that carry a person's
// changes and controls to the flight thread. It never calls a plug-in.
//
// Every request must carry the token the URL was printed with, name this
// server in its Host header (127.0.0.1:PORT or localhost:PORT) and, if it
// has an Origin, come from this server's own; anything else is refused
// with 403, so that no other page and no other user of the machine can
// drive the plug-ins. One request per connection; all of it on one thread.
//
//   GET  /?token=T          the page
//   GET  /events?token=T    the feed (live_feed.h)
//   POST /change?token=T    {"column": "thro", "cell": "0.8"}  -> {"id", "frame"}
//   POST /control?token=T   {"action": "pause"}               -> {}
// A refused change or control answers 400 with {"error": why}.
#pragma once

#include <memory>
#include <string>

#include "live_feed.h"
#include "live_flight.h"

namespace live {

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
