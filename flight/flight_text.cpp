/*
 * Puts a flight into words: a line for each event, and facts, each a term with its lines, for the
 * header and the summary. EventText goes through Words, which applies one choice of digits
 * throughout an event. HeaderFacts and LiveHeaderFacts describe a flight from its host and
 * settings, and SummaryFacts describes what came of it. Sources supplies the names for all of
 * them, so it is made once the plug-ins are loaded. Contract faults are grouped by FamilyOf and
 * matched by address, so a family has to be passed on as a reference into kFaultFamilies.
 */
#include "flight_text.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "init_faults.h"
#include "overloaded.h"
#include "plugin_info_fields.h"
#include "text.h"

namespace host {
namespace {

// Holds the choice of digits for the texts of an event: Digits::Readable rounds to six significant
// digits, anything else goes to RealText or FloatText. Integers are written in full either way.
class Words {
 public:
  explicit Words(Digits digits) : digits_(digits) {}

  std::string Num(double value) const {
    return digits_ == Digits::Readable ? SignificantText(value, 6) : RealText(value);
  }
  // A separate overload so that FloatText sees the float itself: widened to a double, 0.7f is
  // 0.699999988079071.
  std::string Num(float value) const {
    return digits_ == Digits::Readable ? SignificantText(value, 6) : FloatText(value);
  }
  std::string Value(const Variable& v) const { return v.isInteger ? std::to_string(v.integer) : Num(v.real); }

  std::string Row(const ScenarioRow& row) const {
    std::string text = "line " + std::to_string(row.line) + ":";
    auto add = [&](const std::string& item) { text += (text.back() == ':' ? " " : ", ") + item; };
    if (row.aircraft) add("aircraft " + QuotedText(*row.aircraft));
    if (row.state) add("state " + std::to_string(*row.state));
    if (row.camera) add("camera " + CodeText(*row.camera));
    if (row.sound) add("sound " + std::to_string(*row.sound));
    // Any modifier other than 0 is shown as "+1", whatever its value: scan code 30 with a modifier
    // reads "key 30+1".
    if (row.key) add("key " + std::to_string(row.key->scanCode) + (row.key->modifier ? "+1" : ""));
    static const char* const positions[] = {"px", "py", "pz"};
    for (int i = 0; i < 3; ++i)
      if (row.position[i]) add(std::string(positions[i]) + " " + Num(*row.position[i]));
    if (row.angles[0]) add("pitch " + Num(*row.angles[0]));
    if (row.angles[1]) add("heading " + Num(*row.angles[1]));
    for (const auto& [code, value] : row.variables) add(CodeText(code) + " " + Value(value));
    // Still ending in ':' means that no item was added. A row that has only comments also reads
    // this way, since comments are not part of this text.
    if (text.back() == ':') text += " (nothing set)";
    return text;
  }

  std::string Event(const EventData& what) const {
    namespace ev = event;
    return std::visit(
        Overloaded{
            [&](const ev::Row& r) { return Row(*r.row); },
            [](const ev::Registration& r) {
              return "registers " + CodeText(r.classCode) + "/" + CodeText(r.itemCode) + " (registration " +
                     std::to_string(r.registration) + ")";
            },
            [](const ev::Text& t) { return "text " + QuotedText(t.text) + " for " + std::to_string(t.duration); },
            [](const ev::SoundLoad& s) {
              return "sound " + QuotedText(s.file) + " loaded as " + std::to_string(s.handle);
            },
            [&](const ev::SoundStart& s) {
              return "sound " + std::to_string(s.handle) + " started at " + Num(s.level);
            },
            [&](const ev::Write& w) {
              // The test is whether there was a value, not what it was: an earlier 0 reads "0 ->
              // 1", and only a variable the host did not hold reads "(unset) -> 1".
              return "write " + CodeText(w.variable) + " " + (w.before ? Value(*w.before) : std::string("(unset)")) +
                     " -> " + Value(w.after);
            },
            [](const ev::CameraRequest& c) { return "asks for camera " + CodeText(c.camera); },
            [](const ev::CameraSwitch& c) { return "camera " + CodeText(c.from) + " -> " + CodeText(c.to); },
            [&](const ev::Eye& eye) {
              return "eye at (" + Num(eye.position[0]) + ", " + Num(eye.position[1]) + ", " + Num(eye.position[2]) +
                     ")";
            },
            [&](const ev::View& v) { return "view pitch " + Num(v.pitch) + ", heading " + Num(v.heading); },
            [](const ev::Animation& a) {
              // A first value reads "= 3", a later change "3 -> 4".
              return "animation " + EscapedText(a.name) + " " +
                     (a.before ? std::to_string(*a.before) + " -> " : std::string("= ")) + std::to_string(a.value);
            },
            [](const ev::ServiceCall& c) { return fmt::format("call {:>3} {}", c.call.slot, CallText(c.call)); },
            [&](const ev::Model& m) {
              std::string text = "engine model:";
              for (const auto& [code, value] : m.set) text += (text.back() == ':' ? " " : ", ") + CodeText(code) + " " + Num(value);
              return text;
            },
            [&](const ev::Reads& r) {
              std::string text = "read";
              // Here the bare word "read" marks that nothing was added yet, as the colon does in
              // the texts above.
              for (const auto& [code, value] : r.answers)
                text += (text == "read" ? " " : ", ") + CodeText(code) + " " + (value ? Value(*value) : std::string("unset"));
              return text;
            },
            [](const ev::Unmodelled& t) {
              return "called service slot " + std::to_string(t.slot) +
                     ", not modelled here: answered with 0 (the summary counts the later calls)";
            },
        },
        what);
  }

 private:
  Digits digits_;
};

// Readable numbers: the summary's.
std::string Num(double value) { return SignificantText(value, 6); }
std::string Times(long count) { return std::to_string(count) + (count == 1 ? " time" : " times"); }

// A fact of a single line that has no source and does not fail the run.
Fact Line(std::string term, std::string text) { return {std::move(term), {{"", std::move(text)}}, false}; }

}  // namespace

// Takes the names once, in load order, so that a plug-in's index is also its place in names_. A
// plug-in loaded afterwards would be given as "(none)".
Sources::Sources(const Host& host) {
  for (int p = 0; p < host.PluginCount(); ++p) names_.push_back(EscapedText(host.Plugin(p).name));
}

// The two special numbers are negative, so they are tested before the range check, which gives
// "(none)" for every other number that is no plug-in's index. The reference returned is to a
// static string or into names_, so it should not be kept longer than this object.
const std::string& Sources::Of(int source) const {
  static const std::string scenario = "scenario", hostSource = "host", none = "(none)";
  if (source == kScenarioSource) return scenario;
  if (source == kHostSource) return hostSource;
  if (source < 0 || source >= static_cast<int>(names_.size())) return none;
  return names_[static_cast<std::size_t>(source)];
}

// Larger times go to RealText instead of being written with three decimals, and so do infinities
// and NaN, for which the comparison is false.
std::string SecondsText(double t) { return std::abs(t) < 1e15 ? DecimalsText(t, 3) : RealText(t); }

std::string EventText(const EventData& what, Digits digits) { return Words(digits).Event(what); }

namespace {

void AddPluginFacts(std::vector<Fact>& facts, const Host& host, const Sources& sources) {
  for (int p = 0; p < host.PluginCount(); ++p) {
    const LoadedPlugin& plugin = host.Plugin(p);
    facts.push_back({"plug-in",
                     {{sources.Of(p), EscapedText(plugin.InfoText(kInfoNameOffset)) + " " +
                                          EscapedText(plugin.InfoText(kInfoVersionOffset)) + "  (" +
                                          EscapedText(plugin.path) + ")"}},
                     false});
    // Start-up faults make a fact of their own, right after the plug-in's and marked as failing
    // the run; a plug-in without any adds nothing.
    if (const std::string line = InitFaultsLine(plugin); !line.empty())
      facts.push_back({"init", {{sources.Of(p), line}}, true});
  }
}

// Adds nothing without the engine model. The sentence names the variables the model reads and
// sets, so it has to follow any change to them.
void AddModelFact(std::vector<Fact>& facts, Model model) {
  if (model == Model::Engine)
    facts.push_back(Line("model", "engine, the stand-in's own and not the host's: it sets rpm1, oilT and eCHT "
                                  "every frame from thro, chSw, sped and airT (docs/engine-model.md)"));
}

}  // namespace

std::vector<Fact> HeaderFacts(const Host& host, const Sources& sources, const std::string& scenario,
                              std::size_t rows, double rate, long long frames, Model model) {
  std::vector<Fact> facts;
  facts.push_back(Line("scenario", EscapedText(scenario) + ", " + std::to_string(rows) + " rows"));
  facts.push_back(Line("flying", std::to_string(frames) + " frames at " + Num(rate) + " Hz"));
  AddModelFact(facts, model);
  AddPluginFacts(facts, host, sources);
  return facts;
}

// The header of a flight without a scenario: there are no rows or frames to count beforehand, so
// only the rate is given.
std::vector<Fact> LiveHeaderFacts(const Host& host, const Sources& sources, double rate, Model model) {
  std::vector<Fact> facts;
  facts.push_back(Line("flying", "by hand, at " + Num(rate) + " Hz"));
  AddModelFact(facts, model);
  AddPluginFacts(facts, host, sources);
  return facts;
}

// Maps a rule to its family by position, so the order of kFaultFamilies and the indices here must
// change together. There is no default label, which lets a compiler that checks switches over
// enums point out a new rule; until it is listed, such a rule falls to the last return. Callers
// compare the address of the result, so it must stay a reference into the array.
const FaultFamily& FamilyOf(Rule rule) {
  switch (rule) {
    case Rule::StackPointer:
    case Rule::SavedRegister:
    case Rule::CallerFrame:
    case Rule::StackDepth: return kFaultFamilies[0];
    case Rule::X87Stack:
    case Rule::X87ControlWord:
    case Rule::X87Exceptions:
    case Rule::Mxcsr: return kFaultFamilies[1];
    case Rule::DirectionFlag:
    case Rule::AlignmentFlag: return kFaultFamilies[2];
    case Rule::SehHead: return kFaultFamilies[3];
    case Rule::ServicesTable:
    case Rule::HandedBlock:
    case Rule::HostBlock:
    case Rule::PluginInfo:
    case Rule::CallbackTable:
    case Rule::Answer: break;
  }
  return kFaultFamilies[4];
}

std::vector<std::string> FaultLines(const FlightSummary& s, const Sources& sources, const FaultFamily& family) {
  // A run stops at its first breach: every fault it has was made there.
  std::string where;
  // Without a stop the place stays empty and the lines end after the fault itself. Frame -1 stands
  // for start-up, which has no frame number to show.
  if (s.stopped)
    where = s.stopped->frame < 0 ? " while starting"
                                 : " at frame " + std::to_string(s.stopped->frame) + " (t = " +
                                       SecondsText(s.stopped->time) + " s)";
  std::vector<std::string> lines;
  for (const ContractFault& f : s.contractFaults)
    if (&FamilyOf(f.rule) == &family) lines.push_back(ContractFaultText(f, sources.Of(f.plugin)) + where);
  return lines;
}

std::vector<Fact> SummaryFacts(const FlightSummary& s, const Sources& sources, double rate) {
  std::vector<Fact> facts;
  // A stopped run shows how far it came, such as "12 of 400"; otherwise the number of frames
  // stands alone.
  const std::string flown = s.stopped ? std::to_string(s.frames) + " of " + std::to_string(s.stopped->planned)
                                      : std::to_string(s.frames);
  // With no frame flown, as when starting already broke the contract, there is no first or last
  // time to give, so the span is left out.
  const std::string span = s.frames ? ", " + SecondsText(s.start) + " s to " + SecondsText(s.end) + " s" : "";
  facts.push_back(Line("frames", flown + " at " + Num(rate) + " Hz" + span +
                                     (s.stopped ? ": the run stopped at the first contract fault" : "")));
  Fact warnings{"warnings", {}, false};
  for (const WarningCount& w : s.warnings)
    warnings.lines.push_back({sources.Of(w.plugin), QuotedText(w.text) + " " + Times(w.count)});
  // This fact is always listed, so a run without warnings says so; the facts further down are left
  // out when they have nothing to tell.
  if (warnings.lines.empty()) warnings.lines.push_back({"", "none shown"});
  facts.push_back(std::move(warnings));
  facts.push_back(
      Line("sounds", std::to_string(s.soundsLoaded) + " loaded, " + std::to_string(s.soundsStarted) + " started"));
  // The lowest and the final value are independent. A throttle that only the scenario set to 0.5
  // reads "not written by a plug-in, 0.5 at the end", and a final value of 0 is still shown.
  const auto& lowest = s.lowestThrottle;
  std::string throttle = lowest ? "lowest left by a plug-in " + Num(lowest->value) + " (" + sources.Of(lowest->plugin) +
                                      " at " + SecondsText(lowest->time) + " s)"
                                : std::string("not written by a plug-in");
  if (s.finalThrottle) throttle += ", " + Num(*s.finalThrottle) + " at the end";
  facts.push_back(Line("throttle", throttle));
  facts.push_back(Line("camera", CodeText(s.camera) + " at the end" +
                                     (s.pendingCamera ? ", " + CodeText(*s.pendingCamera) + " asked for" : "")));
  if (!s.unreadVariables.empty()) {
    std::string codes;
    for (FourCC code : s.unreadVariables) codes += (codes.empty() ? "" : ", ") + CodeText(code);
    facts.push_back(Line("unread", codes + ": set by the scenario, read by no plug-in"));
  }
  if (!s.unsetReads.empty()) {
    Fact unset{"unset", {}, false};
    for (const UnsetRead& u : s.unsetReads)
      unset.lines.push_back({sources.Of(u.plugin), QuotedText(CodeText(u.variable)) + " read at " + SecondsText(u.time) +
                                                       " s, set by no row or plug-in before: the record kept its value"});
    facts.push_back(std::move(unset));
  }
  if (!s.typeMismatches.empty()) {
    Fact types{"types", {}, false};
    const auto type = [](bool integer) { return integer ? "an int32" : "a double"; };
    for (const TypeMismatch& m : s.typeMismatches) {
      const std::string code = CodeText(m.variable);
      // For a value the scenario set, the hint names the type the plug-in reads, not the one the
      // value has: "thro" read as an int32 gives "thro:int". For a value a plug-in wrote, that
      // plug-in is named instead.
      types.lines.push_back(
          {sources.Of(m.plugin),
           QuotedText(code) + " read as " + type(m.readAsInteger) + " at " + SecondsText(m.time) + " s" +
               (m.count > 1 ? " (" + Times(m.count) + ")" : "") + ", set as " + type(!m.readAsInteger) + " by " +
               (m.setBy == kScenarioSource ? "the scenario (" + code + (m.readAsInteger ? ":int" : ":real") +
                                                 " in its header gives the type)"
                                           : sources.Of(m.setBy)) +
               ": handed over converted"});
    }
    facts.push_back(std::move(types));
  }
  // The lists: each one that is not empty, each entry a line that stands
  // alone; every one fails the run but the unmodelled calls without --strict.
  const auto listed = [&](const char* term, std::vector<std::string> lines, bool failsRun) {
    if (lines.empty()) return;
    Fact fact{term, {}, failsRun};
    for (std::string& line : lines) fact.lines.push_back({"", std::move(line)});
    facts.push_back(std::move(fact));
  };
  const auto failing = [&](const char* term, std::vector<std::string> lines) { listed(term, std::move(lines), true); };
  // Strict changes two things together: the wording of each line and whether the fact fails the
  // run.
  std::vector<std::string> unmodelled;
  for (const UnmodelledCount& t : s.unmodelled)
    unmodelled.push_back("plug-in " + sources.Of(t.plugin) + " called service slot " + std::to_string(t.slot) +
                    (t.count > 1 ? " (" + Times(t.count) + ")" : "") + ", not modelled here: " +
                    (s.strict ? "a fault under --strict" : "answered with 0"));
  listed("unmodelled", std::move(unmodelled), s.strict);
  // Passed with s.strict, so misuses also fail the run only under strict. The list is copied,
  // since the summary is const and listed moves the lines out of what it gets.
  listed("misuses", s.misuses, s.strict);
  // A family of warnings alone (call_gate.h) is told, a fault only under --strict.
  for (const FaultFamily& family : kFaultFamilies) {
    // One fault that is more than a warning is enough to make the whole family's fact fail,
    // including the lines for its warnings. A family without faults gives false here and is then
    // dropped by listed, as it has no lines.
    const bool fails = std::any_of(s.contractFaults.begin(), s.contractFaults.end(), [&](const ContractFault& f) {
      return &FamilyOf(f.rule) == &family && (s.strict || !IsWarning(f.rule));
    });
    listed(family.term, FaultLines(s, sources, family), fails);
  }
  // Being cut short fails the run with or without strict. The frame named is the first one not
  // flown, so a stop at frame 12 means that frames 0 to 11 were flown.
  if (s.cutShort)
    failing("cut short", {"the run was cut short at frame " + std::to_string(s.cutShort->frame) + " (t = " +
                         SecondsText(s.cutShort->time) + " s): " + s.cutShort->why});
  return facts;
}

}  // namespace host
