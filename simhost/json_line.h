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
