/*
 * Turns requests and answers into single JSON lines and back, for the parent and the child alike.
 * Ordinary answers go through the JSON library, but a crash answer is put together by hand in a
 * fixed buffer, from a seed formatted before the check began. FindAnswer reads both kinds the same
 * way, so the hand-written line must keep the field names AnswerLine uses.
 */
#include "check_protocol.h"

#include <cinttypes>
#include <cstdio>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "crash_guard.h"
#include "json_line.h"

namespace {

using Json = nlohmann::ordered_json;

// Padded to sixteen digits: 255 becomes 00000000000000ff. As text it survives JSON readers that
// hold numbers as doubles, which are exact only up to 2^53.
std::string Hex(std::uint64_t value) { return fmt::format("{:016x}", value); }

// The crash answer, laid out ahead: what comes before the message, and the
// seed's part, so that the handler only copies and escapes.
char seedText[32] = "0";

// Appends text to [out, end) as the inside of a JSON string, cutting it
// short rather than overflowing.
void AppendEscaped(char*& out, char* end, const char* text) {
  static const char hex[] = "0123456789abcdef";
  for (; *text; ++text) {
    const auto c = static_cast<unsigned char>(*text);
    // Room for the longest escape, six characters, and its terminator.
    char escaped[7] = {};
    if (c == '"' || c == '\\') {
      escaped[0] = '\\';
      escaped[1] = static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {  // our own texts are ASCII; anything else stays valid JSON
      const char u[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15], '\0'};
      for (int i = 0; i < 7; ++i) escaped[i] = u[i];
    } else {
      escaped[0] = static_cast<char>(c);
    }
    for (const char* e = escaped; *e; ++e) {
      if (out == end) return;
      *out++ = *e;
    }
  }
}

void Append(char*& out, char* end, const char* text) {
  for (; *text && out != end; ++text) *out++ = *text;
}

}  // namespace

std::string RequestText(const CheckRequest& r) {
  const CheckOptions& o = r.options;
  return JsonLine(Json{{"check", r.check},
                       {"plugin", o.plugin},
                       {"seed", o.seed.value_or(0)},
                       {"frames", o.frames},
                       {"x87", o.x87ControlWord},
                       {"strict", o.strict}});
}

CheckRequest ParseRequest(const std::string& text) {
  try {
    // Bad syntax, a missing key and a value of the wrong type all throw the library's exception,
    // so the caller has one kind of error to expect.
    const Json j = Json::parse(text);
    CheckRequest r;
    r.check = j.at("check").get<std::string>();
    r.options.plugin = j.at("plugin").get<std::string>();
    r.options.seed = j.at("seed").get<std::uint64_t>();
    r.options.frames = j.at("frames").get<long long>();
    r.options.x87ControlWord = j.at("x87").get<std::uint16_t>();
    r.options.strict = j.at("strict").get<bool>();
    return r;
  } catch (const Json::exception& e) {
    throw std::invalid_argument(std::string("not a check request: ") + e.what());
  }
}

std::string AnswerLine(const CheckAnswer& a) {
  Json j{{"status", a.status}, {"message", a.message}, {"seed", a.seed}};
  // The digest key is present even without a digest, as null, while empty `doing` and `details`
  // are left out.
  j["digest"] = a.digest ? Json(Hex(*a.digest)) : Json();
  if (!a.doing.empty()) j["doing"] = a.doing;
  if (!a.details.empty()) j["details"] = Json::parse(a.details);
  return JsonLine(j);
}

std::optional<CheckAnswer> FindAnswer(const std::string& output) {
  std::optional<CheckAnswer> found;
  std::size_t at = 0;
  // Goes through every line and keeps the last valid answer, so a CRASH line written after a PASS
  // is the one that counts.
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    // The last line may lack its newline if the child ended abruptly.
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    at = end + 1;
    // With `false` a line that is not JSON, such as a plug-in's own printing, gives a discarded
    // value instead of throwing, and the next test skips it.
    const Json j = Json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("status")) continue;  // a half line a crash cut short
    try {
      CheckAnswer a;
      a.status = j.at("status").get<std::string>();
      a.message = j.at("message").get<std::string>();
      a.seed = j.at("seed").get<std::uint64_t>();
      if (j.contains("digest") && j["digest"].is_string())
        a.digest = std::stoull(j["digest"].get<std::string>(), nullptr, 16);
      if (j.contains("doing")) a.doing = j["doing"].get<std::string>();
      if (j.contains("details") && j["details"].is_object()) a.details = j["details"].dump();
      // Assigned only once every field has been read, so a malformed line cannot spoil an earlier
      // answer.
      found = a;
    } catch (const std::exception&) {
      continue;
    }
  }
  return found;
}

void PrepareCrashAnswer(std::uint64_t seed) { std::snprintf(seedText, sizeof seedText, "%" PRIu64, seed); }

void WriteCrashAnswer(const char* what) {
  char line[1024];
  char* out = line;
  // Leaves space for the terminator even when the text fills everything up to `end`.
  char* const end = line + sizeof line - 2;
  // A line of its own, whatever the check had half written.
  Append(out, end, "\n{\"status\":\"CRASH\",\"message\":\"");
  // The 64 bytes held back are for what follows: 9 for the seed's key, up to 20 digits and 24 up
  // to the opening quote of `doing` make 53, so a long message cannot crowd them out.
  AppendEscaped(out, end - 64, what);
  Append(out, end, "\",\"seed\":");
  Append(out, end, seedText);
  Append(out, end, ",\"digest\":null,\"doing\":\"");
  // Keeps room for the closing quote, brace and newline, without which FindAnswer could not parse
  // the line.
  AppendEscaped(out, end - 4, crash_guard::WhatItIsDoing());
  Append(out, end, "\"}\n");
  *out = '\0';
  crash_guard::WriteOutput(line);
}
