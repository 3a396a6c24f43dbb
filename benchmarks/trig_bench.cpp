// trig::Tan beside the C runtime's std::tan, per call, over the argument
// ranges that matter: a level camera's pitch, the reduced range itself, the
// camera's pitch angles, moderate and huge arguments; and the latency of one
// call at a few pitches (native only).
//
// Each case runs the same 4096 arguments through both functions in
// alternating blocks within one benchmark, so that both meet the same
// machine; the counters ours_ns, runtime_ns and ratio are per call. trig::Tan
// is inline, as the plug-in uses it; std::tan is the runtime's call. The
// latency cases chain the calls instead, each argument waiting on the result
// before, as the camera pass waits on its tangent: x = x0 + tan(x) * 0, the
// multiply and add (about 2 ns) included. The tables at the end give the
// medians over the repetitions, and for each range the instructions per
// call, counted exactly (step_count.h) over the first 1024 of its arguments:
// the same on every machine for trig::Tan, a property of the C library's
// version for std::tan.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_common.h"
#include "step_count.h"
#include "trig.h"

namespace {

constexpr int kArguments = 4096;

struct Range {
  const char* name;
  double (*draw)(std::mt19937_64&);
};

double Uniform(std::mt19937_64& g, double limit) {
  return std::uniform_real_distribution<double>(-limit, limit)(g);
}

const Range kRanges[] = {
    {"level |x| < 1/8", [](std::mt19937_64& g) { return Uniform(g, 0.125); }},
    {"small |x| < pi/4", [](std::mt19937_64& g) { return Uniform(g, 0.785398); }},
    {"camera [-1.6, 1.6]", [](std::mt19937_64& g) { return Uniform(g, 1.6); }},
    {"moderate |x| < 1e5", [](std::mt19937_64& g) { return Uniform(g, 1e5); }},
    // Every binade from 2^20 to DBL_MAX alike, either sign.
    {"huge 2^20 <= |x| <= DBL_MAX",
     [](std::mt19937_64& g) {
       const int e = std::uniform_int_distribution<int>(20, 1023)(g);
       return std::ldexp(std::uniform_real_distribution<double>(1.0, 2.0)(g), e) *
              ((g() & 1) ? -1.0 : 1.0);
     }},
};

constexpr int kCounted = 1024;

// One function over kCounted arguments, for the instruction counter: each
// result stored, so that no call is left out; the loop's own few
// instructions per call are counted with it, alike for both.
template <double (*F)(double)>
void OverArguments(std::uintptr_t xs, std::uintptr_t out, std::uintptr_t, std::uintptr_t) {
  const double* x = reinterpret_cast<const double*>(xs);
  double* y = reinterpret_cast<double*>(out);
  for (int i = 0; i < kCounted; ++i) y[i] = F(x[i]);
}
double OurTan(double x) { return trig::Tan(x); }
double RuntimeTan(double x) { return std::tan(x); }

// Instructions per call of trig::Tan and std::tan over the range's arguments.
std::array<double, 2> CountedPerCall(const std::vector<double>& arguments) {
  std::vector<double> out(kCounted);
  const std::uintptr_t args[4] = {reinterpret_cast<std::uintptr_t>(arguments.data()),
                                  reinterpret_cast<std::uintptr_t>(out.data()), 0, 0};
  std::array<double, 2> perCall{};
  const void* fns[2] = {reinterpret_cast<const void*>(&OverArguments<OurTan>),
                        reinterpret_cast<const void*>(&OverArguments<RuntimeTan>)};
  for (int i = 0; i < 2; ++i) {
    const bench::StepCount c = bench::CountCall(bench::ImageOf(fns[i]), fns[i], args);
    perCall[i] = static_cast<double>(c.own + c.elsewhere) / kCounted;
  }
  return perCall;
}

std::vector<double> ArgumentsOf(const Range& range) {
  std::mt19937_64 g(27);
  std::vector<double> arguments(kArguments);
  for (double& x : arguments) x = range.draw(g);
  return arguments;
}

// Nanoseconds for one pass over the arguments.
template <class F>
double Block(const std::vector<double>& arguments, F f) {
  const auto start = std::chrono::steady_clock::now();
  double sum = 0;
  for (double x : arguments) sum += f(x);
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void Time(benchmark::State& state, const Range& range) {
  std::vector<double> arguments = ArgumentsOf(range);
  benchmark::DoNotOptimize(arguments.data());
  TimeInTurn(
      state, kArguments, "ours_ns", [&] { return Block(arguments, [](double x) { return trig::Tan(x); }); },
      "runtime_ns", [&] { return Block(arguments, [](double x) { return std::tan(x); }); });
}

// Pitches for the latency cases: the polynomial's (0.05, 0.1) and the
// table's (0.3).
constexpr double kLatencyPitches[] = {0.05, 0.1, 0.3};

std::string LatencyName(double x) {
  char name[32];
  std::snprintf(name, sizeof name, "latency x = %g", x);
  return name;
}

// Nanoseconds for kArguments calls in a chain from x0; zero is 0 at run time.
template <class F>
double Chain(double x0, double zero, F f) {
  const auto start = std::chrono::steady_clock::now();
  double x = x0;
  for (int i = 0; i < kArguments; ++i) x = x0 + f(x) * zero;
  benchmark::DoNotOptimize(x);
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void Latency(benchmark::State& state, double x0) {
  double zero = 0.0;
  benchmark::DoNotOptimize(zero);
  TimeInTurn(
      state, kArguments, "ours_ns", [&] { return Chain(x0, zero, [](double x) { return trig::Tan(x); }); },
      "runtime_ns", [&] { return Chain(x0, zero, [](double x) { return std::tan(x); }); });
}

// The console report, then two tables of medians: trig::Tan, std::tan, ratio.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  explicit TableReporter(std::map<std::string, std::array<double, 2>> counted) : counted_(std::move(counted)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || !ForTheTable(run)) continue;
      const auto counter = [&run](const char* name) { return run.counters.at(name).value; };
      rows_[run.run_name.function_name] = {counter("ours_ns"), counter("runtime_ns"), counter("ratio")};
    }
  }

  void Finalize() override {
    std::fflush(stdout);
    std::printf("\n| arguments | trig::Tan ns/call | std::tan ns/call | ratio "
                "| trig::Tan instructions/call | std::tan instructions/call | instruction ratio |\n"
                "|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Range& r : kRanges) Row(r.name);
    std::printf("\n| dependent calls | trig::Tan ns/call | std::tan ns/call | ratio |\n|---|---:|---:|---:|\n");
    for (double x : kLatencyPitches) Row(LatencyName(x));
  }

 private:
  void Row(const std::string& name) const {
    const auto it = rows_.find(name);
    if (it == rows_.end()) return;
    std::string cell;  // a | in a name would end the table's cell
    for (char c : name) cell += c == '|' ? std::string("\\|") : std::string(1, c);
    std::printf("| %s | %.1f | %.1f | %.2f", cell.c_str(), it->second[0], it->second[1], it->second[2]);
    if (const auto n = counted_.find(name); n != counted_.end())
      std::printf(" | %.1f | %.1f | %.2f", n->second[0], n->second[1], n->second[0] / n->second[1]);
    std::printf(" |\n");
  }

  std::map<std::string, std::array<double, 3>> rows_;
  std::map<std::string, std::array<double, 2>> counted_;
};

}  // namespace

int main(int argc, char** argv) {
  bool console = true;
  if (!InitializeWithDefaults(argc, argv, console)) return 1;
  if (const std::string problem = bench::CheckCounter(); !problem.empty()) {
    std::fprintf(stderr, "trig_bench: %s\n", problem.c_str());
    return 1;
  }
  std::map<std::string, std::array<double, 2>> counted;
  for (const Range& r : kRanges) counted[r.name] = CountedPerCall(ArgumentsOf(r));

  for (const Range& r : kRanges)
    benchmark::RegisterBenchmark(r.name, [&r](benchmark::State& state) { Time(state, r); })
        ->Unit(benchmark::kMicrosecond);
  for (double x : kLatencyPitches)
    benchmark::RegisterBenchmark(LatencyName(x).c_str(), [x](benchmark::State& state) { Latency(state, x); })
        ->Unit(benchmark::kMicrosecond);
  TableReporter reporter(std::move(counted));
  RunBenchmarks(console, reporter);
  return 0;
}
