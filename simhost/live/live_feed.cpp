/*
 * Turns each published message into one shared line and files it twice: in a numbered window for
 * readers that keep up, and, taken apart by key, in a compact record for those that come late.
 * Whole hands out that record with the number of the next message, and Read goes on from that
 * number, so a reader that calls them in this order misses nothing and gets nothing twice. One
 * mutex guards both. The last words go around it, through static storage and atomics that every
 * feed in the process shares.
 */
#include "live_feed.h"

#include <thread>

#include "flight_text.h"
#include "json_line.h"
#include "text.h"

namespace live {
namespace {

// The last words, made and read without allocating: the process is broken.
char lastWords[2048];
// Set only once the buffer is complete, so a reader that sees true can read the text without a
// lock.
std::atomic<bool> haveLastWords{false};
std::atomic<int> readers{0};
std::atomic<int> told{0};

Feed::Text Line(std::string text) {
  text += '\n';
  return std::make_shared<const std::string>(std::move(text));
}

// The recording's header row: its first line that is not a comment.
void ReplaceHeader(std::string& recording, const std::string& header) {
  std::size_t at = 0;
  while (at < recording.size() && recording[at] == '#') {
    const std::size_t end = recording.find('\n', at);
    if (end == std::string::npos) return;
    at = end + 1;
  }
  // The newline stays, only the text before it is swapped: in "# a\nt,x\n0,1\n" the header starts
  // at 4 and ends at 7, so three characters go.
  const std::size_t end = recording.find('\n', at);
  recording.replace(at, end == std::string::npos ? std::string::npos : end - at, header);
}

}  // namespace

void Feed::Publish(const Json& message) {
  std::function<void()> listener;
  {
    Text line = Line(JsonLine(message));
    std::lock_guard lock(mutex_);
    windowBytes_ += line->size();
    window_.push_back(std::move(line));
    // The newest message stays even if it alone is over the limit. Raising base_ with each one
    // dropped keeps the numbering true: window_[i] is message base_ + i.
    while (windowBytes_ > kWindowBytes && window_.size() > 1) {
      windowBytes_ -= window_.front()->size();
      window_.pop_front();
      ++base_;
    }
    Keep(message);
    listener = listener_;
  }
  // Called after the lock is released, because the mutex is not recursive and a listener that
  // reads the feed would otherwise deadlock.
  if (listener) listener();
}

// What the flight so far needs of a message, under the lock.
void Feed::Keep(const Json& message) {
  if (const auto run = message.find("run"); run != message.end()) run_ = Line(JsonLine(Json{{"run", *run}}));
  if (const auto events = message.find("events"); events != message.end() && !events->empty()) {
    piece_ += JsonLine(Json{{"events", *events}});
    piece_ += '\n';
    if (piece_.size() >= kPieceBytes) Seal();
  }
  if (const auto recording = message.find("recording"); recording != message.end()) {
    const std::string& text = recording->at("text").get_ref<const std::string&>();
    // The cached line holds the old text; Whole makes it again when next asked.
    recordingLine_.reset();
    if (recording->value("whole", false)) {
      recording_ = text;
    } else {
      if (const auto header = recording->find("header"); header != recording->end())
        ReplaceHeader(recording_, header->get<std::string>());
      recording_ += text;
    }
  }
  if (const auto alert = message.find("alert"); alert != message.end()) alerts_.push_back(*alert);
  if (!last_) last_.emplace(Json::object());
  // Each key overwrites only its own last value, so a message with just "state" leaves the latest
  // frame and world in place.
  for (const char* key : {"frame", "t", "world", "facts", "fps", "state", "summary", "ended", "crashed"})
    if (const auto it = message.find(key); it != message.end()) (*last_)[key] = *it;
}

// The piece being filled joins the others; the oldest go past the cap.
void Feed::Seal() {
  if (piece_.empty()) return;
  // The extra byte per piece is taken off again when the piece is dropped; the two must match or
  // the total drifts.
  eventBytes_ += piece_.size() + 1;
  pieces_.push_back(std::make_shared<const std::string>(std::move(piece_)));
  piece_.clear();
  while (eventBytes_ > kMostEventBytes && pieces_.size() > 1) {
    // How many events went, and up to when: the page is told.
    const std::string& gone = *pieces_.front();
    for (std::size_t at = 0; at < gone.size();) {
      const std::size_t end = gone.find('\n', at);
      const Json events = Json::parse(gone.substr(at, end - at))["events"];
      eventsDropped_ += static_cast<long long>(events.size());
      // Events without a numeric time are counted but do not move the time the page is told.
      for (const Json& e : events)
        if (const auto t = e.find("t"); t != e.end() && t->is_number()) droppedUntil_ = t->get<double>();
      at = end + 1;
    }
    eventBytes_ -= gone.size() + 1;
    pieces_.pop_front();
  }
}

Feed::Flight Feed::Whole() {
  std::lock_guard lock(mutex_);
  Flight flight;
  flight.next = base_ + static_cast<long long>(window_.size());
  if (run_) flight.lines.push_back(run_);
  if (eventsDropped_ > 0)
    flight.lines.push_back(Line(JsonLine(Json{
        {"alert", "This page has the flight from t = " + host::SecondsText(droppedUntil_) + " s on: the " +
                      std::to_string(eventsDropped_) + " events before it are no longer kept, to bound memory."}})));
  flight.lines.insert(flight.lines.end(), pieces_.begin(), pieces_.end());
  // Copied, since this piece still grows; the sealed ones never change and are shared.
  if (!piece_.empty()) flight.lines.push_back(std::make_shared<const std::string>(piece_));
  for (const Json& alert : alerts_) flight.lines.push_back(Line(JsonLine(Json{{"alert", alert}})));
  if (!recording_.empty()) {
    if (!recordingLine_) recordingLine_ = Line(JsonLine(Json{{"recording", {{"whole", true}, {"text", recording_}}}}));
    flight.lines.push_back(recordingLine_);
  }
  const Json last = last_.value_or(Json::object());
  if (!last.empty()) flight.lines.push_back(Line(JsonLine(last)));
  return flight;
}

std::optional<std::vector<Feed::Text>> Feed::Read(long long& next, std::size_t most) {
  std::lock_guard lock(mutex_);
  if (next < base_) return std::nullopt;
  std::vector<Text> out;
  std::size_t bytes = 0;
  // The size is checked before a message is added, so the last may overshoot: with `most` 100 and
  // messages of 60 bytes, two go out. A reader that is up to date gets an empty list, not null.
  for (auto i = static_cast<std::size_t>(next - base_); i < window_.size() && (out.empty() || bytes < most); ++i) {
    bytes += window_[i]->size();
    out.push_back(window_[i]);
  }
  next += static_cast<long long>(out.size());
  return out;
}

bool Feed::Behind(long long next) {
  std::lock_guard lock(mutex_);
  return next < base_;
}

bool Feed::Over(long long next) {
  std::lock_guard lock(mutex_);
  return closed_ && next >= base_ + static_cast<long long>(window_.size());
}

std::size_t Feed::HeldBytes() {
  std::lock_guard lock(mutex_);
  return windowBytes_ + eventBytes_ + piece_.capacity() + recording_.capacity();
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

Feed::Reader::Reader() { ++readers; }
Feed::Reader::~Reader() { --readers; }

void Feed::LastWords(const char* line, std::chrono::milliseconds wait) {
  // {"ended": line, "crashed": true} as JSON: quotes, backslashes and
  // control bytes escaped; the line itself is escaped text already.
  static const char kHead[] = "{\"crashed\":true,\"ended\":\"";
  static const char kTail[] = "\"}\n";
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
  // Written past put's limit, which stops n at 2036 of 2048, so the three characters and the final
  // zero always fit.
  for (const char* p = kTail; *p; ++p) lastWords[n++] = *p;
  lastWords[n] = '\0';
  haveLastWords = true;
  const auto until = std::chrono::steady_clock::now() + wait;
  // One reader having sent the line is enough; with no reader connected there is no wait at all.
  while (told.load() == 0 && readers.load() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

const char* Feed::TakeLastWords(Reader& reader) {
  if (reader.toldLastWords || !haveLastWords.load()) return nullptr;
  reader.toldLastWords = true;
  return lastWords;
}

void Feed::Reader::Sent() {
  // Counted here and not in TakeLastWords, so that LastWords waits for the sending and not just
  // the reading; counted_ keeps later calls from counting this reader again.
  if (toldLastWords && !counted_) ++told;
  counted_ = toldLastWords;
}

}  // namespace live
