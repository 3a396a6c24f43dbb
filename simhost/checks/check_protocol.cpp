/*
 * Turns a check's request and its result into JSON text and back, and packs a crash report as
 * plain bytes. The parent writes the request and the child reads it; the result travels the other
 * way. Each writer and its reader must agree on key names and types, so change them in pairs. A
 * bad request throws, while a bad answer comes back as none, which the parent counts as no answer.
 */
#include "check_protocol.h"

#include <cstring>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "child_channel.h"
#include "crash_guard.h"
#include "json_line.h"

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

// The json, timeout and only options are not sent, since they concern the parent; in the child
// they keep their defaults.
std::string RequestText(const CheckRequest& r) {
  const CheckOptions& o = r.options;
  return JsonLine(Json{{"command", "check"},
                       {"check", r.check},
                       {"plugin", o.plugin},
                       {"seed", o.seed.value_or(0)},
                       {"frames", o.frames},
                       {"x87", o.x87ControlWord},
                       {"strict", o.strict}});
}

CheckRequest ParseRequest(const std::string& text) {
  // at() throws for a missing key and get() for a wrong type, so both end as the one
  // invalid_argument below.
  try {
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

std::string AnswerText(const CheckResult& r) {
  Json j{{"status", static_cast<int>(r.status)}, {"message", r.message}};
  // Written as null when there is no digest, because ParseAnswer reads the key with at().
  j["digest"] = r.digest ? Json(fmt::format("{:016x}", *r.digest)) : Json();
  if (!r.details.empty()) j["details"] = Json::parse(r.details);
  return JsonLine(j);
}

std::optional<CheckResult> ParseAnswer(const std::string& text) {
  // Parsing without exceptions gives a discarded value for bad text; at() then throws on it inside
  // the try.
  const Json j = Json::parse(text, nullptr, false);
  try {
    CheckResult r;
    const int status = j.at("status").get<int>();
    // Checked before the cast, so that no number outside the enum becomes a status.
    if (status < static_cast<int>(CheckStatus::Pass) || status > static_cast<int>(CheckStatus::Skipped))
      return std::nullopt;
    r.status = static_cast<CheckStatus>(status);
    r.message = j.at("message").get<std::string>();
    if (j.at("digest").is_string()) r.digest = std::stoull(j["digest"].get<std::string>(), nullptr, 16);
    if (j.contains("details") && j["details"].is_object()) r.details = j["details"].dump();
    return r;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void SendCrashAnswer(const char* what) {
  char payload[512];
  // At most 128 bytes here and one NUL leave at least 383 of the 512 for what was being done;
  // longer text is cut.
  const std::size_t whatSize = std::min(std::strlen(what), std::size_t{128});
  std::memcpy(payload, what, whatSize);
  payload[whatSize] = '\0';
  const char* doing = crash_guard::WhatItIsDoing();
  const std::size_t doingSize = std::min(std::strlen(doing), sizeof payload - whatSize - 1);
  std::memcpy(payload + whatSize + 1, doing, doingSize);
  channel::SendNow(channel::Kind::CheckCrash, payload, whatSize + 1 + doingSize);
}
