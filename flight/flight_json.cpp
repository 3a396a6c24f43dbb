/*
 * Turns a flight into JSON objects: one for the run's start, one for each event, one for the
 * summary. Event writes the fields that events share and leaves the rest to Fill, which chooses
 * them by the event's kind; Run and Summary build on Plugins and Facts. The sentences in the
 * output come from the functions of flight_text.h, so the JSON and the text tell a flight in the
 * same words. Keys come out in the order they are first set, since ordered_json keeps insertion
 * order, so moving a statement moves its key.
 */
#include "flight_json.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <string>

#include "overloaded.h"
#include "plugin_info_fields.h"
#include "text.h"

namespace {

using Json = nlohmann::ordered_json;

using host::EscapedText;

std::string Code(FourCC code) { return host::CodeText(code); }

// A float as the double of its shortest decimal text, so that 0.75f reads 0.75.
double FloatValue(float value) {
  const std::string text = host::FloatText(value);
  // The widened float stands if the text does not parse, because from_chars leaves its target
  // alone on failure. Widening alone would show 0.1f as 0.10000000149011612.
  double d = value;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

using flight_json::VariableJson;

Json RowJson(const host::ScenarioRow& row) {
  // An explicit object, so that a row that sets nothing gives {} and not null. A key is present
  // only when the row set that field.
  Json set = Json::object();
  if (row.aircraft) set["aircraft"] = EscapedText(*row.aircraft);
  if (row.state) set["state"] = *row.state;
  if (row.camera) set["camera"] = Code(*row.camera);
  if (row.sound) set["sound"] = *row.sound;
  // A braced list of pairs that each begin with a string becomes an object in this library, here
  // {"code": ..., "modifier": ...}, not an array of arrays.
  if (row.key) set["key"] = {{"code", row.key->scanCode}, {"modifier", row.key->modifier}};
  static const char* const positions[] = {"px", "py", "pz"};
  for (int i = 0; i < 3; ++i)
    if (row.position[i]) set[positions[i]] = *row.position[i];
  if (row.angles[0]) set["pitch"] = *row.angles[0];
  if (row.angles[1]) set["heading"] = *row.angles[1];
  for (const auto& [code, value] : row.variables) set[Code(code)] = VariableJson(value);
  return set;
}

// Adds the kind's own fields to an object that already holds the common ones. There is one lambda
// for each alternative and no catch-all, so a kind added to EventData does not compile until it
// has a case here.
void Fill(Json& j, const host::EventData& what) {
  namespace ev = host::event;
  std::visit(host::Overloaded{
                 [&](const ev::Row& r) {
                   // The event only points at its row, so the row must still be alive when the
                   // event is written.
                   j["line"] = r.row->line;
                   j["set"] = RowJson(*r.row);
                   if (!r.row->comments.empty()) {
                     // The reference points into j, whose members ordered_json keeps in a vector:
                     // setting another key of j may move them, so the list is filled before
                     // anything else is added.
                     Json& comments = j["comments"] = Json::array();
                     for (const std::string& c : r.row->comments) comments.push_back(EscapedText(c));
                   }
                 },
                 [&](const ev::Registration& r) {
                   j["class"] = Code(r.classCode);
                   j["item"] = Code(r.itemCode);
                   j["registration"] = r.registration;
                 },
                 [&](const ev::Text& t) {
                   j["text"] = EscapedText(t.text);
                   j["duration"] = t.duration;
                 },
                 [&](const ev::SoundLoad& s) {
                   j["file"] = EscapedText(s.file);
                   j["handle"] = s.handle;
                 },
                 [&](const ev::SoundStart& s) {
                   j["handle"] = s.handle;
                   j["level"] = FloatValue(s.level);
                 },
                 [&](const ev::Write& w) {
                   j["variable"] = Code(w.variable);
                   // A default Json is null: the key is there even when the host held no value,
                   // which keeps "unset" apart from a value of 0.
                   j["before"] = w.before ? VariableJson(*w.before) : Json();
                   j["after"] = VariableJson(w.after);
                 },
                 [&](const ev::CameraRequest& c) {
                   j["camera"] = Code(c.camera);
                 },
                 [&](const ev::CameraSwitch& c) {
                   j["from"] = Code(c.from);
                   j["to"] = Code(c.to);
                 },
                 [&](const ev::Eye& eye) {
                   j["position"] = eye.position;
                 },
                 [&](const ev::View& v) {
                   j["pitch"] = FloatValue(v.pitch);
                   j["heading"] = FloatValue(v.heading);
                 },
                 [&](const ev::Animation& a) {
                   j["name"] = EscapedText(a.name);
                   j["before"] = a.before ? Json(*a.before) : Json();
                   j["value"] = a.value;
                 },
                 [&](const ev::ServiceCall& c) {
                   j["slot"] = c.call.slot;
                   j["call"] = host::CallText(c.call);
                 },
                 [&](const ev::Model& m) {
                   Json& set = j["set"] = Json::object();
                   for (const auto& [code, value] : m.set) set[Code(code)] = value;
                 },
                 [&](const ev::Reads& r) {
                   Json& read = j["read"] = Json::object();
                   // A variable that was read while unset stays in the list with null, so the
                   // reads are complete.
                   for (const auto& [code, value] : r.answers) read[Code(code)] = value ? VariableJson(*value) : Json();
                 },
                 [&](const ev::Unmodelled& t) {
                   j["slot"] = t.slot;
                   // Hex text: a 64-bit word would lose digits as a JSON number.
                   Json& seen = j["seen"] = Json::array();
                   for (std::uintptr_t word : t.seen) seen.push_back(host::WordText(word));
                 },
             },
             what);
}

}  // namespace

namespace flight_json {

// The type survives in the text: an integer 1 is written as 1, a real 1 as 1.0.
Json VariableJson(const host::Variable& v) { return v.isInteger ? Json(v.integer) : Json(v.real); }

Json Run(const std::string& scenario, std::size_t rows, double rate, long long frames, host::Model model,
         const host::Host& host, const host::Sources& sources, const std::vector<host::Fact>& header) {
  Json run = {{"event", "run"}, {"schema", kRunSchema}, {"scenario", EscapedText(scenario)}, {"rows", rows}, {"rate", rate}, {"frames", frames}};
  // Only when there is one: without it a run's JSON is what it always was.
  if (model != host::Model::None) run["model"] = host::ModelName(model);
  // Set after the model, so that "model", when present, stands between "frames" and "plugins".
  run["plugins"] = Plugins(host, sources);
  run["facts"] = Facts(header);
  return run;
}

Json Plugins(const host::Host& host, const host::Sources& sources) {
  Json plugins = Json::array();
  for (int p = 0; p < host.PluginCount(); ++p) {
    const auto& plugin = host.Plugin(p);
    // The array position is the index that events carry as their plug-in. The name is taken from
    // sources and not from the plug-in, so it matches the "source" of the events exactly; sources
    // must therefore be made from this same host, after loading.
    plugins.push_back({{"name", sources.Of(p)},
                       {"path", EscapedText(plugin.path)},
                       {"info", EscapedText(plugin.InfoText(host::kInfoNameOffset))},
                       {"version", EscapedText(plugin.InfoText(host::kInfoVersionOffset))}});
  }
  return plugins;
}

Json Facts(const std::vector<host::Fact>& facts) {
  Json list = Json::array();
  for (const host::Fact& fact : facts) {
    Json lines = Json::array();
    for (const host::FactLine& line : fact.lines)
      lines.push_back(line.source.empty() ? Json{{"text", line.text}} : Json{{"source", line.source}, {"text", line.text}});
    Json j = {{"term", fact.term}, {"lines", lines}};
    // Written only when true: a fact without the key is no fault.
    if (fact.failsRun) j["fault"] = true;
    list.push_back(j);
  }
  return list;
}

Json Event(const host::FlightEvent& e, const host::Sources& sources) {
  Json j = {{"t", e.time}, {"frame", e.frame}, {"source", sources.Of(e.plugin)}, {"event", host::KindOf(e.what)}};
  // Fill assigns by key, so a kind's field named like one of the four above would overwrite it;
  // "what" is likewise taken by the sentence set next.
  Fill(j, e.what);
  j["what"] = host::EventText(e.what);
  return j;
}

Json Summary(const host::FlightSummary& s, const host::Sources& sources, double rate) {
  Json warnings = Json::array();
  for (const auto& w : s.warnings)
    warnings.push_back({{"source", sources.Of(w.plugin)}, {"text", EscapedText(w.text)}, {"count", w.count}});
  // "traps": the stored name of the unmodelled calls (docs/simhost.md).
  Json unmodelled = Json::array();
  for (const auto& t : s.unmodelled) unmodelled.push_back({{"source", sources.Of(t.plugin)}, {"slot", t.slot}, {"count", t.count}});
  Json unread = Json::array();
  for (FourCC code : s.unreadVariables) unread.push_back(Code(code));
  Json unset = Json::array();
  for (const auto& u : s.unsetReads)
    unset.push_back({{"variable", Code(u.variable)}, {"source", sources.Of(u.plugin)}, {"frame", u.frame}, {"t", u.time}});
  Json types = Json::array();
  // A mismatch means that the two types differ, so the type set is the opposite of the type read:
  // readAsInteger gives "readAs": "int" and "setAs": "real".
  const auto type = [](bool integer) { return integer ? "int" : "real"; };
  for (const auto& m : s.typeMismatches)
    types.push_back({{"variable", Code(m.variable)},
                     {"source", sources.Of(m.plugin)},
                     {"readAs", type(m.readAsInteger)},
                     {"setAs", type(!m.readAsInteger)},
                     {"setBy", sources.Of(m.setBy)},
                     {"frame", m.frame},
                     {"t", m.time},
                     {"count", m.count}});
  // Stays null when no plug-in wrote the throttle.
  Json lowest;
  if (const auto& l = s.lowestThrottle) lowest = {{"source", sources.Of(l->plugin)}, {"value", l->value}, {"t", l->time}};
  Json summary = {{"event", "summary"},
                  {"frames", s.frames},
                  {"start", s.start},
                  {"end", s.end},
                  {"warnings", warnings},
                  {"soundsLoaded", s.soundsLoaded},
                  {"soundsStarted", s.soundsStarted},
                  {"lowestThrottle", lowest},
                  {"finalThrottle", s.finalThrottle ? Json(*s.finalThrottle) : Json()},
                  {"camera", Code(s.camera)},
                  {"pendingCamera", s.pendingCamera ? Json(Code(*s.pendingCamera)) : Json()},
                  {"unread", unread},
                  {"unset", unset},
                  {"typeMismatches", types},
                  {"traps", unmodelled}};
  // A family marked always has its key even with an empty list; the others appear only with lines.
  // The loop takes references because FaultLines recognises a family by its address, and a copy
  // would match no fault.
  for (const host::FaultFamily& family : host::kFaultFamilies)
    if (std::vector<std::string> lines = host::FaultLines(s, sources, family); family.always || !lines.empty())
      summary[family.json] = lines;
  if (!s.misuses.empty()) summary["misuses"] = s.misuses;
  // Present only when a breach ended the run. A run its caller cut short has no key of its own
  // here; it is told by the "cut short" entry of the facts.
  if (const auto& stop = s.stopped) summary["stopped"] = {{"frame", stop->frame}, {"t", stop->time}, {"planned", stop->planned}};
  summary["facts"] = Facts(host::SummaryFacts(s, sources, rate));
  return summary;
}

}  // namespace flight_json

