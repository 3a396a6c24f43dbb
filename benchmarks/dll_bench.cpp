// The Win32 DLLs' callback passes under Wine, each beside its baseline DLL,
// both loaded by the Win32 stand-in as the host loads them (passes.h).
//
//   dll_bench.exe [--repetitions N] [--seconds S] [--filter TEXT] [--rows FILE]
//
// Counts each pass's instructions exactly, single-stepping it; then times
// plug-in and baseline in alternating blocks of passes for S seconds (0.2)
// per case and repetition, the cases in a new order each of N repetitions
// (12), so that a slower stretch of a shared machine falls on every case
// alike. --filter keeps the cases whose name holds TEXT. Prints the table
// of medians; --rows also writes its rows for
// plugin_bench to print beside the native ones. Exits 1 if a case could
// not be measured.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "passes.h"

namespace {

using bench::Case;
using bench::Prepared;

constexpr int kBlock = 2048;  // passes per timed block

struct Timed {
  std::vector<double> pluginNs, baselineNs, ratio;  // per pass, one per repetition
};

// Plug-in and baseline in turn, one block each, the one first that went
// second before, for about `seconds`.
void TimeInTurn(const Case& c, const Prepared& p, double seconds, Timed& into) {
  bench::UseConditions(c);
  double pluginNs = 0, baselineNs = 0;
  long blocks = 0;
  for (bool pluginFirst = true; pluginNs + baselineNs < seconds * 1e9 || blocks < 2; pluginFirst = !pluginFirst) {
    if (pluginFirst) {
      pluginNs += bench::Block(p.plugin, c, kBlock);
      baselineNs += bench::Block(p.baseline, c, kBlock);
    } else {
      baselineNs += bench::Block(p.baseline, c, kBlock);
      pluginNs += bench::Block(p.plugin, c, kBlock);
    }
    ++blocks;
  }
  const double passes = static_cast<double>(blocks) * kBlock;
  into.pluginNs.push_back(pluginNs / passes);
  into.baselineNs.push_back(baselineNs / passes);
  into.ratio.push_back(pluginNs / baselineNs);
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--repetitions N] [--seconds S] [--filter TEXT] [--rows FILE]\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 12;
  double seconds = 0.2;
  const char* rowsFile = nullptr;
  std::string filter;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage(argv[0]);
    if (!std::strcmp(argv[i], "--repetitions")) repetitions = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--filter")) filter = argv[i + 1];
    else if (!std::strcmp(argv[i], "--rows")) rowsFile = argv[i + 1];
    else return Usage(argv[0]);
  }
  if (repetitions < 1 || !(seconds > 0)) return Usage(argv[0]);
  if (const std::string problem = bench::CheckCounter(); !problem.empty()) {
    std::fprintf(stderr, "dll_bench: %s\n", problem.c_str());
    return 1;
  }

  std::vector<Case> cases;
  for (const Case& c : bench::Cases())
    if (std::string_view(c.name).find(filter) != std::string_view::npos) cases.push_back(c);
  std::vector<std::unique_ptr<Prepared>> prepared;
  std::vector<bench::Row> rows(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    prepared.push_back(std::make_unique<Prepared>());
    bench::Prepare(cases[i], *prepared.back());
    rows[i].name = cases[i].name;
    rows[i].error = prepared.back()->error;
    if (!rows[i].error.empty()) continue;
    const bench::Counted counted = bench::CountInstructions(*prepared.back(), cases[i]);
    rows[i].plugin = counted.plugin;
    rows[i].baseline = counted.baseline;
    rows[i].floor = counted.floor;
    rows[i].error = counted.error;
  }

  std::vector<Timed> timed(cases.size());
  std::vector<std::size_t> order(cases.size());
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 shuffle(27);
  for (int r = 0; r < repetitions; ++r) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (std::size_t i : order)
      if (rows[i].error.empty()) TimeInTurn(cases[i], *prepared[i], seconds, timed[i]);
  }
  bool failed = false;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    failed = failed || !rows[i].error.empty();
    rows[i].pluginNs = bench::Median(timed[i].pluginNs);
    rows[i].baselineNs = bench::Median(timed[i].baselineNs);
    rows[i].timeRatio = bench::Median(timed[i].ratio);
  }
  // Hosts in the reverse order of their making: each restores the one before.
  while (!prepared.empty()) prepared.pop_back();

  std::printf("The Win32 DLLs under Wine: medians of %d repetitions of %g s, blocks of %d passes\n", repetitions,
              seconds, kBlock);
  bench::PrintTable(stdout, {{"DLL", rows}});
  if (rowsFile) {
    std::FILE* out = std::fopen(rowsFile, "w");
    if (!out) {
      std::fprintf(stderr, "dll_bench: cannot write %s\n", rowsFile);
      return 1;
    }
    bench::WriteRows(out, rows);
    std::fclose(out);
  }
  return failed ? 1 : 0;
}
