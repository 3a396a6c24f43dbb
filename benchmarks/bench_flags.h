// The benchmarks' defaults: repetitions interleaved at random and medians
// reported, so that a shared machine's slower stretches fall on every case.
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
