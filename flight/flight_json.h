// A flight's objects as JSON, as `run --json` prints them and the pages read
// them: the plug-ins, facts, each event and the summary (flight_json.cpp).
// Numbers are exact: doubles as the shortest text that reads back as the
// same bits; texts escaped.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "flight.h"
#include "flight_text.h"
#include "host.h"

namespace flight_json {

// The version of run --json, its run object's "schema"
// (simhost/schemas/run.schema.json); version 2: camelCase keys.
inline constexpr const char* kRunSchema = "simhost-run/2";

using Json = nlohmann::ordered_json;

// A variable's value: an integer or a double, as the host holds it.
Json VariableJson(const host::Variable& v);
// {"event": "run", the scenario, its rows, the rate, the frames, the
// model ("engine"; absent without one), the plug-ins and the header's facts}.
Json Run(const std::string& scenario, std::size_t rows, double rate, long long frames, host::Model model,
         const host::Host& host, const host::Sources& sources, const std::vector<host::Fact>& header);
// Each loaded plug-in: name, path, info and version.
Json Plugins(const host::Host& host, const host::Sources& sources);
// The facts as the page lists them: a term, its lines, a line's source
// when it has one, and whether the fact is a fault.
Json Facts(const std::vector<host::Fact>& facts);
// {"t", "frame", "source", "event", the kind's own fields, "what"}.
Json Event(const host::FlightEvent& e, const host::Sources& sources);
// {"event": "summary", ...every field..., "facts"}.
Json Summary(const host::FlightSummary& s, const host::Sources& sources, double rate);

}  // namespace flight_json
