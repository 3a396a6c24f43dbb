// What the pages of a live flight are told, as server-sent events: every
// message since the flight began, in order, so that a page opened late or
// reloaded draws the whole flight. The flight thread publishes; the
// server's thread, told that there is more, reads for each page.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace live {

class Feed {
 public:
  // One message: a JSON object as one line.
  void Publish(const std::string& jsonLine);
  // No more messages: readers get what is left, then end.
  void Close();
  // Called, on the publishing thread, after each message and on Close.
  void OnGrowth(std::function<void()> listener);

  // The messages after the first `next`, as event-stream text appended to
  // `out`. Returns the new `next`, or -1 when the feed is closed and all of
  // it was read.
  long long Read(long long next, std::string& out);

  // A reader's connection, for as long as it lasts.
  class Reader {
   public:
    explicit Reader(Feed& feed);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // After what was read went out: the last words count as told.
    void Sent();
    Feed& feed;
    bool toldLastWords = false;

   private:
    bool counted_ = false;
  };

  // For a plug-in that ends the process: one last message, {"ended": line},
  // made without allocating, which the readers send as they wake; waits up
  // to `wait` for one of them to have sent it. Called as the child that flies
  // the plug-ins ends without a word.
  static void LastWords(const char* line, std::chrono::milliseconds wait);
  // The readers' side of it: appends the last words once per reader.
  static void AddLastWords(Reader& reader, std::string& out);

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;  // event-stream text, one per message
  bool closed_ = false;
  std::function<void()> listener_;
};

}  // namespace live
