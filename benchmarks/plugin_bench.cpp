// The native plug-ins' callback passes, each beside its baseline library,
// both loaded by the stand-in as the host loads them (passes.h).
//
//   plugin_bench [--dll_rows=FILE] [Google Benchmark flags]
//
// Counts each pass's instructions exactly, single-stepping it; then Google
// Benchmark times plug-in and baseline in alternating blocks within one
// benchmark, so that both meet the same machine. The counters plugin_ns,
// baseline_ns and ratio are per pass (the Time column is per pair of
// blocks). The table at the end gives the medians over the repetitions and
// the counts, with dll_bench's rows from FILE beside them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_common.h"
#include "passes.h"

namespace {

using bench::Case;
using bench::Prepared;

// Passes per timed block. Large enough that reading the clock twice a block
// is lost in it, even for the shortest pass.
constexpr int kBlock = 2048;

void Time(benchmark::State& state, const Case& c, const Prepared& p) {
  bench::UseConditions(c);
  TimeInTurn(
      state, kBlock, "plugin_ns", [&] { return bench::Block(p.plugin, c, kBlock); }, "baseline_ns",
      [&] { return bench::Block(p.baseline, c, kBlock); });
}

// The console report, then the table: the native rows, their medians filled
// in as they come, and the DLL's.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter(std::vector<bench::Row>& native, std::vector<bench::Row> dll)
      : native_(native), dll_(std::move(dll)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      for (bench::Row& row : native_) {
        if (row.name != run.run_name.function_name) continue;
        if (run.error_occurred) row.error = run.error_message;
        if (run.error_occurred || !ForTheTable(run)) continue;
        row.pluginNs = run.counters.at("plugin_ns").value;
        row.baselineNs = run.counters.at("baseline_ns").value;
        row.timeRatio = run.counters.at("ratio").value;
      }
    }
  }

  void Finalize() override {
    std::fflush(stdout);
    std::vector<std::pair<std::string, std::vector<bench::Row>>> targets = {{"native", native_}};
    if (!dll_.empty()) targets.emplace_back("DLL", dll_);
    bench::PrintTable(stdout, targets);
  }

 private:
  std::vector<bench::Row>& native_;
  std::vector<bench::Row> dll_;
};

}  // namespace

int main(int argc, char** argv) {
  // Our one flag, taken out before Google Benchmark sees the rest.
  std::vector<bench::Row> dll;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    constexpr std::string_view kDllRows = "--dll_rows=";
    if (i > 0 && std::string_view(argv[i]).starts_with(kDllRows)) {
      const char* path = argv[i] + kDllRows.size();
      std::FILE* in = std::fopen(path, "r");
      if (!in) {
        std::fprintf(stderr, "plugin_bench: cannot read %s\n", path);
        return 1;
      }
      dll = bench::ReadRows(in);
      std::fclose(in);
      continue;
    }
    args.push_back(argv[i]);
  }
  bool console = true;
  if (!InitializeWithDefaults(static_cast<int>(args.size()), args.data(), console)) return 1;
  if (const std::string problem = bench::CheckCounter(); !problem.empty()) {
    std::fprintf(stderr, "plugin_bench: %s\n", problem.c_str());
    return 1;
  }

  const std::vector<Case>& cases = bench::Cases();
  std::vector<std::unique_ptr<Prepared>> prepared;
  std::vector<bench::Row> native(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    prepared.push_back(std::make_unique<Prepared>());
    const Prepared& p = *prepared.back();
    bench::Prepare(c, *prepared.back());
    native[i].name = c.name;
    native[i].error = p.error;
    if (native[i].error.empty()) {
      const bench::Counted counted = bench::CountInstructions(p, c);
      native[i].plugin = counted.plugin;
      native[i].baseline = counted.baseline;
      native[i].floor = counted.floor;
      native[i].error = counted.error;
    }
    const std::string error = native[i].error;
    benchmark::RegisterBenchmark(c.name, [&c, &p, error](benchmark::State& state) {
      if (!error.empty())
        state.SkipWithError(error.c_str());
      else
        Time(state, c, p);
    })->Unit(benchmark::kMicrosecond);
  }
  TableReporter reporter(native, dll);
  RunBenchmarks(console, reporter);
  bool failed = false;
  for (const bench::Row& r : native) failed = failed || !r.error.empty();
  // Hosts in the reverse order of their making: each restores the one before.
  while (!prepared.empty()) prepared.pop_back();
  return failed ? 1 : 0;
}
