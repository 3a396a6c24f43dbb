// The callback passes the benchmarks measure, each beside its baseline: a
// library of the benchmarks' own (baselines/), built as the plug-ins are and
// loaded by the same loader onto the same quiet services, that makes the
// plug-in's service calls in the case's conditions and nothing else. What
// the plug-in costs beyond its baseline is its own work: its logic, its
// arithmetic and the frame's forwarding. And beside its floor, a library of
// the same kind that makes the same calls and does, plainly written, only
// the work the behaviour needs for them (the request fields, the name
// compare, the conversions, the tangent where its value matters): what the
// plug-in costs beyond its floor is what its code could spare.
//
// Shared by plugin_bench (the native plug-ins, timed by Google Benchmark)
// and dll_bench (the Win32 DLLs under Wine, timed by itself); both count
// each pass's instructions exactly (step_count.h) and print their rows in
// one table (PrintTable).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "plugin_callbacks.h"
#include "quiet.h"
#include "step_count.h"

namespace bench {

// What the world holds in one case, alike for the quiet and the recording host.
struct Conditions {
  const char* aircraft = "KT-27";
  std::int32_t stateFlag = 0;
  std::int32_t soundStatus = 0;  // 0: every warning loads and starts the sound
  std::vector<std::pair<FourCC, double>> reals = {};
  std::vector<std::pair<FourCC, std::int32_t>> integers = {};
};

enum class PassKind { kCamera, kKey, kUpdate };

struct Case {
  const char* name;
  const char* plugin;    // library names, without folder or extension
  const char* baseline;
  const char* floor;
  PassKind kind;
  Conditions conditions;
  double throttle = 0.0;  // put back before every pass: the cold-oil rule cuts it
  // Presses of the right arrow with the modifier (eye distance + 0.1), made
  // on the plug-in after loading, before its first pass; its floor is built
  // with the eye distance they make.
  int eyeDistanceSteps = 0;
};

// The cases, in the order of the table. Each baseline's arguments are the
// plug-in's in its case's conditions.
const std::vector<Case>& Cases();

// One callback of a case's kind, called with the arguments every pass uses
// (the left arrow held, for a key).
struct Pass {
  PassKind kind = PassKind::kUpdate;
  const void* callback = nullptr;
};
void RunPass(const Pass& p);

// Nanoseconds for `passes` passes of p; for an update, the throttle is put
// back to the case's value before each.
double Block(const Pass& p, const Case& c, int passes);

// A case made ready: its plug-in, baseline and floor loaded afresh onto the
// quiet services, each after one pass; error says why the baseline or the
// floor does not stand for the plug-in, if one does not.
struct Prepared {
  host::Host host;
  Pass plugin, baseline, floor;
  Image pluginImage, baselineImage, floorImage;
  std::string error;
};

// Checks the baseline and the floor twice before they are used: through the
// recording host, call for call (service, arguments and every byte of each
// record sent) against the plug-in's first pass; and through the quiet
// host, calls per service slot in a steady-state pass.
void Prepare(const Case& c, Prepared& out);

// Puts the quiet world in the case's conditions, for passes of its prepared
// plug-in and baseline: one world serves every case.
void UseConditions(const Case& c);

// Instructions of one steady-state pass, its own (in its library's image)
// and in the services (the stand-in, the C runtime).
struct Instructions {
  std::uint64_t own = 0, services = 0;
  std::uint64_t Total() const { return own + services; }
};

struct Counted {
  Instructions plugin, baseline, floor;
  std::string error;  // a pass whose count moved from one pass to the next
};
Counted CountInstructions(const Prepared& prepared, const Case& c);

// One row of the table: medians of the timed repetitions, and the counts.
struct Row {
  std::string name;
  double pluginNs = 0, baselineNs = 0, timeRatio = 0;
  Instructions plugin, baseline, floor;
  std::string error;  // the case was not measured, and why
};

// Rows as tab-separated lines, so that one program can print another's.
void WriteRows(std::FILE* out, const std::vector<Row>& rows);
std::vector<Row> ReadRows(std::FILE* in);

// One table: for each case, a line per target ("native", "DLL") with time
// per pass, instructions per pass, both ratios to the baseline, and last the
// floor's instructions and the plug-in's instruction ratio to them.
void PrintTable(std::FILE* out, const std::vector<std::pair<std::string, std::vector<Row>>>& targets);

// The median of some values; 0 for none.
double Median(std::vector<double> values);

}  // namespace bench
