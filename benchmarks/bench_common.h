// What the benchmarks share: their defaults (repetitions interleaved at
// random and medians reported, so that a shared machine's slower stretches
// fall on every case), timing two functions in turn, and the run itself.
#pragma once

#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

// Initialises Google Benchmark with the defaults, then the command line's
// flags, which come later and win. Returns false on an unknown flag; sets
// console when the console reporter (and our table after it) is wanted.
inline bool InitializeWithDefaults(int argc, char** argv, bool& console) {
  static char repetitions[] = "--benchmark_repetitions=12";
  static char minTime[] = "--benchmark_min_time=0.2";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  static std::vector<char*> args;
  args = {argv[0], repetitions, minTime, interleave, aggregates};
  args.insert(args.end(), argv + 1, argv + argc);
  console = true;
  for (char* a : args)
    if (std::string_view(a).starts_with("--benchmark_format=") && std::string_view(a) != "--benchmark_format=console")
      console = false;
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  return !benchmark::ReportUnrecognizedArguments(n, args.data());
}

// Times first() and second(), each returning the nanoseconds of one block of
// calls, in turn and in alternating order, so that both meet the same
// machine: a slower stretch (another process, a lower clock) falls on both.
// Sets the counters firstName and secondName per call, and their ratio.
template <class First, class Second>
void TimeInTurn(benchmark::State& state, double callsPerBlock, const char* firstName, First first,
                const char* secondName, Second second) {
  double firstNs = 0, secondNs = 0;
  bool firstFirst = true;
  for (auto _ : state) {
    if (firstFirst) {
      firstNs += first();
      secondNs += second();
    } else {
      secondNs += second();
      firstNs += first();
    }
    firstFirst = !firstFirst;
  }
  const double calls = static_cast<double>(state.iterations()) * callsPerBlock;
  state.counters[firstName] = firstNs / calls;
  state.counters[secondName] = secondNs / calls;
  state.counters["ratio"] = firstNs / secondNs;
}

// The run a table is made from: a case's median over the repetitions, or its
// one run when there are none.
inline bool ForTheTable(const benchmark::BenchmarkReporter::Run& run) {
  using Run = benchmark::BenchmarkReporter::Run;
  return (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") ||
         (run.run_type == Run::RT_Iteration && run.repetitions <= 1);
}

// Runs the registered benchmarks: through table, the console report with our
// table after it, or through the format the flags asked for.
inline void RunBenchmarks(bool console, benchmark::BenchmarkReporter& table) {
  if (console)
    benchmark::RunSpecifiedBenchmarks(&table);
  else
    benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
