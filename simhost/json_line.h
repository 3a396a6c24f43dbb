// A JSON value as one line of text, without the newline, as --json, the page
// and check --json write them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// Texts are escaped before they get here; replacing invalid UTF-8 is the last
// resort, so that no byte from a plug-in can end the run.
template <class Json>
std::string JsonLine(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The version of check --json, its first line's "schema" (run's is
// flight_json.h's kRunSchema); the schemas themselves are
// simhost/schemas/*.schema.json. Version 2: camelCase keys, typed details;
// version 1's "stopped after" stays beside "stoppedAfter" for this version.
inline constexpr const char* kCheckSchema = "simhost-check/2";
