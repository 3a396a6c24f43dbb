// What the pages of a live flight are told. The flight thread publishes one
// JSON object per message; the server's thread, told that there is more,
// sends each page what it has not had yet.
//
// Memory does not grow with the frames flown. The feed keeps two things:
//  - the flight so far, compactly, for a page that comes late: the run
//    object, every event once (the frames without any cost nothing), and
//    only the latest of everything else (the frame, the host's values, the
//    facts, the state, the recording's text, the summary). A page that
//    comes gets all of it as one message, the Flight, whose lines are
//    shared by every page that asks (only the last, small one is made for
//    each). The events kept are capped at kMostEventBytes: past that the
//    oldest go, and a page that comes later is told from when it has the
//    flight;
//  - the latest messages, as they went out, up to kWindowBytes, shared by
//    every page: a page whose connection takes them slower than the flight
//    makes them falls out of the window and is dropped, with a reason.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace live {

class Feed {
 public:
  using Json = nlohmann::ordered_json;
  using Text = std::shared_ptr<const std::string>;
  // The latest messages a page may still be sent.
  static constexpr std::size_t kWindowBytes = 8u << 20;
  // The events kept for a page that comes late.
  static constexpr std::size_t kMostEventBytes = 64u << 20;
  // The events are kept in pieces of about this size, shared by the pages.
  static constexpr std::size_t kPieceBytes = 256u << 10;

  // One message: a JSON object (live_flight.h lists them).
  void Publish(const Json& message);
  // No more messages: readers get what is left, then end.
  void Close();
  // Called, on the publishing thread, after each message and on Close.
  void OnGrowth(std::function<void()> listener);

  // The flight so far, as lines of one message (each line ends with '\n'),
  // and the number of the first message after it.
  struct Flight {
    std::vector<Text> lines;
    long long next = 0;
  };
  Flight Whole();
  // The messages from `next` on, each a line, at most about `most` bytes
  // (at least one); `next` moves past them. Null when `next` fell out of
  // the window: the page is too slow for this flight.
  std::optional<std::vector<Text>> Read(long long& next, std::size_t most);
  // Whether the feed is closed and `next` is past its last message.
  bool Over(long long next);
  // Whether `next` fell out of the window.
  bool Behind(long long next);

  // What the feed holds, in bytes, for the figures in the docs.
  std::size_t HeldBytes();

  // A reader's connection, for as long as it lasts.
  class Reader {
   public:
    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // After what was read went out: the last words count as told.
    void Sent();
    bool toldLastWords = false;

   private:
    bool counted_ = false;
  };

  // For a plug-in that ends the process: one last message, {"ended": line},
  // made without allocating, which the readers send as they wake; waits up
  // to `wait` for one of them to have sent it. Called as the child that flies
  // the plug-ins ends without a word.
  static void LastWords(const char* line, std::chrono::milliseconds wait);
  // The readers' side of it: the last words as a line, once per reader; null if none.
  static const char* TakeLastWords(Reader& reader);

 private:
  void Keep(const Json& message);
  void Seal();

  std::mutex mutex_;
  // The window: messages from number base_ on.
  std::deque<Text> window_;
  long long base_ = 0;
  std::size_t windowBytes_ = 0;
  // The flight so far.
  Text run_;
  std::deque<Text> pieces_;  // events, as {"events": [...]} lines
  std::string piece_;        // the piece being filled
  std::size_t eventBytes_ = 0;
  long long eventsDropped_ = 0;
  double droppedUntil_ = 0;
  std::optional<Json> last_;  // the latest of everything else
  std::string recording_;     // the recording's text as the pages have it
  Text recordingLine_;        // it as a line, made once for every page that comes
  Json alerts_ = Json::array();
  bool closed_ = false;
  std::function<void()> listener_;
};

}  // namespace live
