#include "live_feed.h"

#include <thread>

namespace live {
namespace {

// The last words, made and read without allocating: the process is broken.
char lastWords[2048];
std::atomic<bool> haveLastWords{false};
std::atomic<int> readers{0};
std::atomic<int> told{0};

// Its id is its place in the feed: a page that reconnects says the last
// one it had (Last-Event-ID) and goes on after it.
std::string EventText(std::size_t id, const std::string& jsonLine) {
  return "id: " + std::to_string(id) + "\ndata: " + jsonLine + "\n\n";
}

}  // namespace

void Feed::Publish(const std::string& jsonLine) {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(EventText(messages_.size(), jsonLine));
    listener = listener_;
  }
  if (listener) listener();
}

void Feed::Close() {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    listener = listener_;
  }
  if (listener) listener();
}

void Feed::OnGrowth(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

long long Feed::Read(long long next, std::string& out) {
  std::lock_guard lock(mutex_);
  for (auto i = static_cast<std::size_t>(next); i < messages_.size(); ++i) out += messages_[i];
  if (closed_) return -1;
  return static_cast<long long>(messages_.size());
}

Feed::Reader::Reader(Feed& f) : feed(f) { ++readers; }
Feed::Reader::~Reader() { --readers; }

void Feed::LastWords(const char* line, std::chrono::milliseconds wait) {
  // {"ended": line, "crashed": true} as JSON: quotes, backslashes and
  // control bytes escaped; the line itself is escaped text already.
  static const char kHead[] = "data: {\"crashed\":true,\"ended\":\"";
  static const char kTail[] = "\"}\n\n";
  std::size_t n = 0;
  const auto put = [&](char c) {
    if (n + sizeof kTail + 8 < sizeof lastWords) lastWords[n++] = c;
  };
  for (const char* p = kHead; *p; ++p) put(*p);
  for (const char* p = line; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      put('\\');
      put(static_cast<char>(c));
    } else if (c < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      for (char e : {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]}) put(e);
    } else {
      put(static_cast<char>(c));
    }
  }
  for (const char* p = kTail; *p; ++p) lastWords[n++] = *p;
  lastWords[n] = '\0';
  haveLastWords = true;
  const auto until = std::chrono::steady_clock::now() + wait;
  while (told.load() == 0 && readers.load() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void Feed::AddLastWords(Reader& reader, std::string& out) {
  if (reader.toldLastWords || !haveLastWords.load()) return;
  out += lastWords;
  reader.toldLastWords = true;
}

void Feed::Reader::Sent() {
  if (toldLastWords && !counted_) ++told;
  counted_ = toldLastWords;
}

}  // namespace live
