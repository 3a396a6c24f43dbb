// The part of JSON Schema that simhost/schemas/ uses, to hold every JSON
// line the suite makes simhost write to its schema: type, const, enum,
// properties, required, additionalProperties, items, oneOf, anyOf and $ref
// into $defs. A keyword it does not know fails, so that a schema cannot
// outgrow the validator unnoticed.
#pragma once

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace json_schema {

using Json = nlohmann::json;

// An unknown type name returns false, so a misspelt type in a schema fails each value held against
// it. Integer goes by how the number was parsed: 3 is an integer, 3.0 is only a number.
inline bool HasType(const Json& v, const std::string& type) {
  if (type == "object") return v.is_object();
  if (type == "array") return v.is_array();
  if (type == "string") return v.is_string();
  if (type == "integer") return v.is_number_integer();
  if (type == "number") return v.is_number();
  if (type == "boolean") return v.is_boolean();
  if (type == "null") return v.is_null();
  return false;
}

// Why `value` does not meet `schema`, or "" when it does; `root` holds $defs.
inline std::string Check(const Json& root, const Json& schema, const Json& value, const std::string& at = "") {
  // Annotations such as title are listed so that they pass, though nothing below reads them. A
  // keyword added here also needs its own step below, or it would be accepted without being
  // enforced.
  static const std::set<std::string> known = {"$schema", "$id", "title", "description", "$defs", "type", "const",
                                              "enum", "properties", "required", "additionalProperties", "items",
                                              "oneOf", "anyOf", "$ref"};
  // Only messages use this wording; `at` itself stays empty at the top, so that nested paths come
  // out as .events[0].frame.
  const std::string where = at.empty() ? "the line" : at;
  for (const auto& [key, unused] : schema.items())
    if (!known.count(key)) return "the schema uses " + key + ", which this validator does not know";
  // The target is checked against the same value and path, and on success the keywords beside $ref
  // still apply. For #/$defs/event, cutting off the prefix leaves event as the key in the root's
  // $defs.
  if (schema.contains("$ref")) {
    const std::string ref = schema["$ref"];
    const std::string prefix = "#/$defs/";
    if (ref.rfind(prefix, 0) != 0 || !root["$defs"].contains(ref.substr(prefix.size()))) return "no such $ref " + ref;
    if (std::string why = Check(root, root["$defs"][ref.substr(prefix.size())], value, at); !why.empty()) return why;
  }
  if (schema.contains("type")) {
    bool ok = false;
    if (schema["type"].is_string()) ok = HasType(value, schema["type"]);
    // With a single type name this loops over an empty array, so the result of the line above
    // stands; with a list, one matching name is enough.
    for (const Json& t : schema["type"].is_array() ? schema["type"] : Json::array()) ok = ok || HasType(value, t);
    if (!ok) return where + " is " + value.dump() + ", not of type " + schema["type"].dump();
  }
  // Numbers compare by value here, so 1 meets a const of 1.0.
  if (schema.contains("const") && value != schema["const"])
    return where + " is " + value.dump() + ", not " + schema["const"].dump();
  if (schema.contains("enum") && std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end())
    return where + " is " + value.dump() + ", none of " + schema["enum"].dump();
  // Values that are not objects skip this block: required alone does not demand an object, type
  // does.
  if (value.is_object()) {
    for (const Json& name : schema.value("required", Json::array()))
      if (!value.contains(name.get<std::string>())) return where + " lacks " + name.get<std::string>();
    const Json properties = schema.value("properties", Json::object());
    for (const auto& [key, member] : value.items()) {
      const std::string path = at + "." + key;
      if (properties.contains(key)) {
        if (std::string why = Check(root, properties[key], member, path); !why.empty()) return why;
      } else if (schema.contains("additionalProperties")) {
        // Reached only for members that properties does not name. False refuses them, a schema is
        // applied to each, and true lets them through, as does leaving the keyword out.
        const Json& extra = schema["additionalProperties"];
        if (extra.is_boolean() && !extra.get<bool>()) return where + " has " + key + ", which the schema does not name";
        if (extra.is_object())
          if (std::string why = Check(root, extra, member, path); !why.empty()) return why;
      }
    }
  }
  if (value.is_array() && schema.contains("items"))
    for (std::size_t i = 0; i < value.size(); ++i)
      if (std::string why = Check(root, schema["items"], value[i], at + "[" + std::to_string(i) + "]"); !why.empty())
        return why;
  // Exactly one alternative must match. The collected reasons are shown only when none did; with
  // two matches the message gives just the count.
  if (schema.contains("oneOf")) {
    int matches = 0;
    std::string whys;
    for (const Json& alternative : schema["oneOf"]) {
      const std::string why = Check(root, alternative, value, at);
      if (why.empty()) ++matches;
      else whys += (whys.empty() ? "" : " | ") + why;
    }
    if (matches != 1) return where + " matches " + std::to_string(matches) + " of oneOf" + (matches ? "" : ": " + whys);
  }
  // This has to stay the last check: the first match returns success at once, so a keyword handled
  // after it would be skipped.
  if (schema.contains("anyOf")) {
    std::string whys;
    for (const Json& alternative : schema["anyOf"]) {
      const std::string why = Check(root, alternative, value, at);
      if (why.empty()) return "";
      whys += (whys.empty() ? "" : " | ") + why;
    }
    return where + " matches none of anyOf: " + whys;
  }
  return "";
}

// Each schema is read on first use and kept for the life of the program. References handed out
// stay valid as others load, because a std::map does not move its elements.
inline const Json& Schema(const std::string& name) {
  static std::map<std::string, Json> loaded;
  auto it = loaded.find(name);
  if (it == loaded.end()) {
    std::ifstream in(std::string(KT27_SCHEMA_DIR) + "/" + name + ".schema.json");
    // A file that is missing or not JSON makes parse throw before anything is stored, so no empty
    // schema stays in the cache.
    it = loaded.emplace(name, Json::parse(in)).first;
  }
  return it->second;
}

// Why a line of `run --json` ("run") or `check --json` ("check") does not
// meet its schema, or "".
inline std::string CheckLine(const std::string& name, const std::string& line) {
  // With exceptions turned off, a malformed line yields a discarded value, which becomes a reason
  // like the others.
  const Json value = Json::parse(line, nullptr, false);
  if (value.is_discarded()) return "not JSON: " + line.substr(0, 200);
  const Json& schema = Schema(name);
  // The schema is passed twice because the recursion narrows the second argument while the first
  // keeps $defs within reach.
  return Check(schema, schema, value);
}

}  // namespace json_schema
