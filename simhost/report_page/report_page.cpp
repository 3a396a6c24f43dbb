#include "report_page.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "json_line.h"
#include "report_page_template.h"
#include "exit_codes.h"
#include "text.h"

namespace {

// The --json line as the page's data block holds it: every '<' written as a
// JSON escape, so that no text can end the script element.
std::string PageJson(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == '<')
      out += "\\u003c";  // only ever inside a string: JSON has no '<' of its own
    else
      out += c;
  }
  return out;
}

using Json = nlohmann::ordered_json;

// A number as the page writes it: six significant digits, rounded half up
// on the exact value, in %g's layout. This is the page's own formatting
// (model.js, sixDigits), which equals the text report's %g but where the
// value lies exactly halfway; the page's text is only left out where the
// two agree, so that the page reads back the very text.
std::string PageDigits(double v) {
  if (!std::isfinite(v)) return "\x01";  // never the report's text
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, std::fabs(v), std::chars_format::scientific, 29);
  if (ec != std::errc()) return "\x01";
  const std::string s(text, end);
  std::string digits = s.substr(0, 1) + s.substr(2, 5);
  int exponent = std::atoi(s.c_str() + s.find('e') + 1);
  if (s[7] >= '5') {  // up, carrying
    int i = 5;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      digits = "100000";
      ++exponent;
    } else {
      ++digits[static_cast<std::size_t>(i)];
    }
  }
  const auto trimmed = [](std::string f) {
    while (!f.empty() && f.back() == '0') f.pop_back();
    return f;
  };
  std::string out = v < 0 ? "-" : "";
  if (exponent < -4 || exponent >= 6) {
    const std::string rest = trimmed(digits.substr(1));
    const int e = std::abs(exponent);
    out += digits.substr(0, 1) + (rest.empty() ? "" : "." + rest) + (exponent < 0 ? "e-" : "e+") + (e < 10 ? "0" : "") +
           std::to_string(e);
  } else if (exponent >= 0) {
    const std::string rest = trimmed(digits.substr(static_cast<std::size_t>(exponent) + 1));
    out += digits.substr(0, static_cast<std::size_t>(exponent) + 1) + (rest.empty() ? "" : "." + rest);
  } else {
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + trimmed(digits);
  }
  return out;
}

std::string Digits(const Json& v) { return v.is_number() ? PageDigits(v.get<double>()) : "\x01"; }
std::string Whole(const Json& v) { return v.is_number_integer() ? v.dump() : "\x01"; }

// A text in double quotes, its quotes and backslashes escaped (model.js, quoted).
std::string Quoted(const Json& v) {
  if (!v.is_string()) return "\x01";
  std::string out = "\"";
  for (char c : v.get<std::string>()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The text the page makes of an event from its values (model.js,
// derivedWhat), or empty where it makes none.
std::string PageWhat(const Json& e) {
  const std::string kind = e.value("event", "");
  if (kind == "eye" && e.contains("position") && e["position"].size() == 3) {
    const Json& p = e["position"];
    return "eye at (" + Digits(p[0]) + ", " + Digits(p[1]) + ", " + Digits(p[2]) + ")";
  }
  if (kind == "text") return "text " + Quoted(e.value("text", Json())) + " for " + Whole(e.value("duration", Json()));
  if (kind == "sound-load") return "sound " + Quoted(e.value("file", Json())) + " loaded as " + Whole(e.value("handle", Json()));
  if (kind == "sound-start") return "sound " + Whole(e.value("handle", Json())) + " started at " + Digits(e.value("level", Json()));
  if (kind == "animation") {
    const Json& before = e.value("before", Json());
    const Json& name = e.value("name", Json());
    return "animation " + (name.is_string() ? name.get<std::string>() : "\x01") + " " +
           (before.is_null() ? "= " : Whole(before) + " -> ") + Whole(e.value("value", Json()));
  }
  if (kind == "view") return "view pitch " + Digits(e.value("pitch", Json())) + ", heading " + Digits(e.value("heading", Json()));
  if (kind == "write") {
    const Json& before = e.value("before", Json());
    return "write " + e.value("variable", std::string()) + " " + (before.is_null() ? "(unset)" : Digits(before)) + " -> " +
           Digits(e.value("after", Json()));
  }
  if (kind == "reads" && e.contains("read") && e["read"].is_object() && !e["read"].empty()) {
    std::string text = "read";
    for (const auto& [code, v] : e["read"].items()) text += (text == "read" ? " " : ", ") + code + " " + (v.is_null() ? "unset" : Digits(v));
    return text;
  }
  if (kind != "row" || !e.contains("set") || !e.contains("line")) return {};
  std::string text = "line " + e["line"].dump() + ":";
  const auto add = [&](const std::string& item) { text += (text.back() == ':' ? " " : ", ") + item; };
  for (const auto& [name, v] : e["set"].items()) {
    if (name == "state" || name == "sound") add(name + " " + v.dump());
    else if (name == "camera" && v.is_string()) add("camera " + v.get<std::string>());
    else if (name == "key" && v.is_object()) add("key " + v.value("code", Json()).dump() + (v.value("modifier", 0) ? "+1" : ""));
    else if (v.is_number()) add(name + " " + Digits(v));
    else return {};  // the aircraft's name, quoted: the text is kept
  }
  if (text.back() == ':') text += " (nothing set)";
  return text;
}

// A value as the block holds it: JSON, with a double's ".0" left off.
std::string Value(const Json& v) {
  std::string text = PageJson(JsonLine(v));
  if (v.is_number_float() && text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

// A number as an integer count of 10^-k, with the least k (at most 9) that
// makes it whole: from its shortest decimal, so that count / 10^k, one
// correctly rounded division, is the very double again. None for -0, or
// where the count would pass 2^53.
struct Scaled {
  long long count;
  int k;
};
std::optional<Scaled> ScaledOf(const Json& v) {
  constexpr long long kMost = 1LL << 53;
  if (v.is_number_integer()) {
    const long long n = v.get<long long>();
    if (n > kMost || n < -kMost) return std::nullopt;
    return Scaled{n, 0};
  }
  if (!v.is_number_float()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d) || (d == 0 && std::signbit(d))) return std::nullopt;
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, d);
  if (ec != std::errc()) return std::nullopt;
  long long count = 0;
  int digits = 0, decimals = 0, exponent = 0;
  bool point = false, negative = false;
  for (const char* c = text; c < end; ++c) {
    if (*c == '-') negative = true;
    else if (*c == '.') point = true;
    else if (*c == 'e') {
      exponent = std::atoi(c + 1);
      break;
    } else {
      if (count == 0 && *c == '0' && !point) continue;
      if (++digits > 16) return std::nullopt;
      count = count * 10 + (*c - '0');
      if (point) ++decimals;
    }
  }
  int k = decimals - exponent;  // the count is of 10^-k
  for (; k < 0; ++k) {
    if (count > kMost / 10) return std::nullopt;
    count *= 10;
  }
  if (k > 9 || count > kMost) return std::nullopt;
  return Scaled{negative ? -count : count, k};
}

}  // namespace

// A value of a column of numbers: the change of its count since the
// column's last value, or {"k", "n"} where the count starts anew or its
// scale grows, or {"v"} for a value that is no such number.
std::string PageData::Column::Next(const Json& v) {
  constexpr long long kMost = 1LL << 53;
  std::optional<Scaled> s = ScaledOf(v);
  const int want = s && s->k > k ? s->k : k;  // a column's scale only grows
  for (; s && s->k < want; ++s->k) {
    if (s->count > kMost / 10 || s->count < -kMost / 10) s.reset();
    else s->count *= 10;
    if (!s) break;
  }
  if (!s) {
    known = false;
    return "{\"v\":" + Value(v) + "}";
  }
  if (known && want == k) {
    const long long change = s->count - count;
    count = s->count;
    return std::to_string(change);
  }
  known = true;
  k = want;
  count = s->count;
  return "{\"k\":" + std::to_string(k) + ",\"n\":" + std::to_string(count) + "}";
}

std::string PageData::Separator() {
  const bool first = first_;
  first_ = false;
  return first ? "" : ",\n";
}

// An object that is no event of the usual form goes in whole, after the
// events held before it, so that the block keeps --json's order.
std::string PageData::Entries(const Json& object) {
  if (object.value("event", "") == "run" && object.contains("rate") && object["rate"].is_number())
    rate_ = object["rate"].get<double>();
  std::optional<std::string> compact = Compact(object);
  if (!compact) return Flush() + Separator() + PageJson(JsonLine(object));
  if (held_ >= kChunk) *compact += Flush();
  return *compact;
}

std::string PageData::Flush() {
  if (held_ == 0) return {};
  std::string out = Separator() + "{\"order\":[" + order_ + "],\"frames\":[" + frames_ + "],\"columns\":{";
  for (std::size_t p = 0; p < present_.size(); ++p) {
    std::vector<std::string>& columns = chunk_[static_cast<std::size_t>(present_[p])];
    inChunk_[static_cast<std::size_t>(present_[p])] = 0;
    out += (p ? ",\"" : "\"") + std::to_string(present_[p]) + "\":[";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      out += (i ? ",[" : "[") + columns[i] + "]";
      columns[i].clear();
    }
    out += "]";
  }
  out += "}}";
  held_ = 0;
  order_.clear();
  frames_.clear();
  present_.clear();
  return out;
}

std::optional<std::string> PageData::Compact(const Json& e) {
  // Only an event of the usual form: t, frame, source, event, its fields, what.
  if (!rate_ || !e.is_object() || e.size() < 5) return {};
  auto it = e.begin();
  const auto next = [&](const char* key) { return it != e.end() && it.key() == key ? &*(it++) : nullptr; };
  const Json* t = next("t");
  const Json* frame = next("frame");
  const Json* source = next("source");
  const Json* kind = next("event");
  if (!t || !frame || !source || !kind || !t->is_number() || !frame->is_number_integer() || !source->is_string() ||
      !kind->is_string() || kind->get<std::string>() == "run" || kind->get<std::string>() == "summary")
    return {};
  std::vector<const Json*> values;
  Json fields = Json::array();
  Json set;
  Json lists = Json::object();
  for (; it != e.end() && it.key() != "what"; ++it) {
    fields.push_back(it.key());
    // A row's values, and what a plug-in read: columns named by the shape.
    if ((it.key() == "set" || it.key() == "read") && it->is_object()) {
      set = Json::array();
      for (const auto& [name, v] : it->items()) {
        set.push_back(name);
        values.push_back(&v);
      }
    } else if (it->is_array() && !it->empty() && it->size() <= 16 &&
               std::all_of(it->begin(), it->end(), [](const Json& v) { return v.is_number(); })) {
      // A short list of numbers (the eye's position): a value per element,
      // so that the page parses no array per event.
      lists[it.key()] = it->size();
      for (const Json& v : *it) values.push_back(&v);
    } else {
      values.push_back(&*it);
    }
  }
  if (it == e.end() || !it->is_string() || std::next(it) != e.end()) return {};
  const Json& what = *it;
  const bool keepWhat = PageWhat(e) != what.get<std::string>();

  std::string shapeKey = kind->dump() + source->dump() + fields.dump() + set.dump() + lists.dump() + (keepWhat ? "1" : "0");
  std::string out;
  auto [at, added] = shapes_.try_emplace(std::move(shapeKey), static_cast<int>(shapes_.size()));
  if (added) {
    Json shape = {{"shape", at->second}, {"event", *kind}, {"source", *source}, {"fields", fields}};
    if (!set.is_null()) shape["set"] = set;
    if (!lists.empty()) shape["lists"] = lists;
    shape["what"] = keepWhat;
    // The values that are numbers in its first event are columns of numbers.
    Json numbers = Json::array();
    std::vector<Column> columns(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
      if (values[i]->is_number()) {
        numbers.push_back(i);
        columns[i].number = true;
      }
    shape["numbers"] = numbers;
    columns_.push_back(std::move(columns));
    last_.emplace_back();
    out += Separator() + PageJson(JsonLine(shape));
    chunk_.emplace_back();
    inChunk_.push_back(0);
  }
  const long long f = frame->get<long long>();
  const double time = t->get<double>();
  const bool reckoned = firstTime_ && f >= 0 && *firstTime_ + static_cast<double>(f) / *rate_ == time;
  if (!firstTime_ && f == 0) firstTime_ = time;
  const std::string frames = reckoned ? std::to_string(f - lastFrame_) : "[" + std::to_string(f - lastFrame_) + "," + Value(*t) + "]";
  lastFrame_ = f;
  std::vector<Column>& columns = columns_[static_cast<std::size_t>(at->second)];
  std::vector<std::string> parts;
  parts.reserve(values.size() + 1);
  for (std::size_t i = 0; i < values.size(); ++i)
    parts.push_back(columns[i].number ? columns[i].Next(*values[i]) : Value(*values[i]));
  if (keepWhat) parts.push_back(Value(what));
  // In a column of numbers "0" is its last value again (any other change
  // is not, however often it repeats) and so is {"v"} written the same;
  // any other value is the same when it is written the same.
  std::optional<std::vector<std::string>>& last = last_[static_cast<std::size_t>(at->second)];
  bool same = last.has_value();
  for (std::size_t i = 0; same && i < parts.size(); ++i) {
    if (i < columns.size() && columns[i].number)
      same = parts[i] == "0" || (parts[i].starts_with("{\"v\":") && parts[i] == (*last)[i]);
    else
      same = parts[i] == (*last)[i];
  }
  last = std::move(parts);
  const std::size_t n = static_cast<std::size_t>(at->second);
  const std::string sep = held_ ? "," : "";
  ++held_;
  frames_ += sep + frames;
  if (same) {
    order_ += sep + std::to_string(-1 - at->second);
    return out;
  }
  order_ += sep + std::to_string(at->second);
  std::vector<std::string>& chunk = chunk_[n];
  if (!inChunk_[n]) {
    inChunk_[n] = 1;
    chunk.resize(last->size());
    present_.push_back(at->second);
    for (std::size_t i = 0; i < last->size(); ++i) chunk[i] = (*last)[i];
  } else {
    for (std::size_t i = 0; i < last->size(); ++i) chunk[i] += "," + (*last)[i];
  }
  return out;
}

ReportPage::~ReportPage() = default;  // a page never closed is no page: its part goes

bool ReportPage::Open(const std::string& path, bool replace) {
  if (!file_.Take("--html", path, replace, &error_, &exitCode_)) return false;
  if (!file_.Begin()) {
    error_ = file_.Error();
    exitCode_ = exit_code::kToolFailed;
    return false;
  }
  open_ = true;
  file_.Write(report_page_template::kHead);
  file_.Write("[\n");
  return true;
}

void ReportPage::Add(const nlohmann::ordered_json& object) {
  if (open_) file_.Write(data_.Entries(object));
}

bool ReportPage::Close() {
  if (!open_) return false;
  open_ = false;
  file_.Write(data_.Flush());
  file_.Write("\n]");
  file_.Write(report_page_template::kTail);
  if (file_.Commit()) return true;
  error_ = file_.Error();
  exitCode_ = exit_code::kToolFailed;
  return false;
}

void ReportPage::CloseAfterCrash() {
  if (!open_) return;
  open_ = false;
  file_.Write(data_.Flush());
  file_.Write("\n]");
  file_.Write(report_page_template::kTail);
  file_.CommitAfterCrash();
}
