// The one place where a flight becomes words: the run's header, each event
// and the summary. The text report prints these words, the JSON report
// carries them beside the typed fields, and the page shows them from there.
#pragma once

#include <string>
#include <vector>

#include "flight.h"
#include "host.h"
#include "scenario.h"

namespace host {

// Numbers readable (six significant digits, the text report's) or exact
// (the shortest text that reads back as the same bits).
enum class Digits { Readable, Exact };

// Whose an event or a line is: the plug-in's name (escaped), "scenario",
// "host", or "(none)" for a call made while no plug-in was being called.
class Sources {
 public:
  explicit Sources(const Host& host);
  const std::string& Of(int source) const;
  const std::vector<std::string>& Plugins() const { return names_; }

 private:
  std::vector<std::string> names_;
};

// A time in seconds to the millisecond, "1.050"; past 1e15 s a double has
// no milliseconds, and it is given exactly.
std::string SecondsText(double t);

// "write thro 0.8 -> 0.64", "text \"Oil T too low!\" for 30".
std::string EventText(const EventData& what, Digits digits = Digits::Readable);

// A line of a fact: a plug-in's line names it in `source`.
struct FactLine {
  std::string source;  // empty when the line is nobody's
  std::string text;
};

// A term and its lines, as the header and the summary list them: "frames",
// "27 at 20 Hz, 0.000 s to 1.300 s". A fact that fails the run (a breach of
// the calling contract, an unmodelled call under --strict, a run cut short) has its
// lines also as the run's error lines; JSON keeps the key "fault" for it.
struct Fact {
  std::string term;
  std::vector<FactLine> lines;
  bool failsRun = false;
};

// The calling contract's faults in families, each a fact of the summary and
// a list of its JSON: the term, the JSON member, and whether the member is
// written when the list is empty (the two lists the summary always had).
struct FaultFamily {
  const char* term;
  const char* json;
  bool always;
};
inline constexpr FaultFamily kFaultFamilies[] = {{"stack", "stackFaults", true},
                                                 {"FPU", "fpuFaults", true},
                                                 {"flags", "flagFaults", false},
                                                 {"SEH", "sehFaults", false},
                                                 {"table", "tableFaults", false}};
const FaultFamily& FamilyOf(Rule rule);

// A family's faults in the summary, one line each: "enginewatch:
// UpdateCallback left 1 value on the x87 register stack at frame 0 (t =
// 0.000 s)".
std::vector<std::string> FaultLines(const FlightSummary& summary, const Sources& sources, const FaultFamily& family);

// The run before it starts: the scenario, the frames, the model when there
// is one, each plug-in.
std::vector<Fact> HeaderFacts(const Host& host, const Sources& sources, const std::string& scenario,
                              std::size_t rows, double rate, long long frames, Model model = Model::None);
// A flight flown by hand (simhost live) as it starts: its rate, the model,
// each plug-in.
std::vector<Fact> LiveHeaderFacts(const Host& host, const Sources& sources, double rate,
                                  Model model = Model::None);
// The run after its last frame: frames, warnings, sounds, throttle, camera,
// unread variables, the calls to slots not modelled here (faults under
// --strict), and every fault list that is not empty.
std::vector<Fact> SummaryFacts(const FlightSummary& summary, const Sources& sources, double rate);

}  // namespace host
