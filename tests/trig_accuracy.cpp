// The long accuracy run: trig::Sin, Cos and Tan against MPFR over many
// arguments, in threads.
//
//   build/native/bin/trig_accuracy [--count N] [--seed S] [--jobs J]
//
// N arguments (10^8 by default), a seventh from each of: random bit
// patterns, random exponents, camera angles in [-1.6, 1.6], |x| < 1/8
// (tan's polynomial), doubles within 3 ulps of k pi/2, reduced arguments at
// the edges of the table's cells and in their last cells; first the 1024
// doubles closest to a multiple of pi/2. Prints per function the largest
// error in ulps, where, and the share correctly rounded; then the same for
// each set of arguments; and the time taken. Exits 1 if any error reaches
// 1 ulp.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "trig_reference.h"

namespace {

using namespace trig_reference;

struct Draw {
  const char* name;
  double (*draw)(std::mt19937_64&);
};
constexpr Draw kDraws[] = {
    {"random bit patterns", RandomBits},   {"random exponents", RandomExponent},
    {"camera angles", CameraAngle},        {"below 1/8", BelowOneEighth},
    {"within 3 ulps of k pi/2", NearHalfPiMultiple}, {"table cell edges", NearCellEdge},
    {"last table cells", LastTableCell},
};
constexpr std::size_t kDrawCount = std::size(kDraws);

struct Totals {
  Stats perFunction[3];
  Stats perSet[kDrawCount + 1][3];  // the draws, then the 1024 closest to k pi/2
  void Add(std::size_t set, int f, const Stats& s) {
    perFunction[f].Add(s);
    perSet[set][f].Add(s);
  }
};

void Run(std::uint64_t first, std::uint64_t count, std::uint64_t seed, Totals& totals, std::mutex& m) {
  std::mt19937_64 g(seed);
  Mpfr mpfr;
  Stats local[kDrawCount][3];
  for (std::uint64_t i = first; i < first + count; ++i) {
    const std::size_t set = i % kDrawCount;
    const double x = kDraws[set].draw(g);
    for (int f = 0; f < 3; ++f) {
      bool correct;
      const double error = mpfr.UlpError(kFunctions[f], x, Ours(kFunctions[f], x), &correct);
      local[set][f].Add(x, error, correct);
    }
  }
  const std::lock_guard<std::mutex> lock(m);
  for (std::size_t set = 0; set < kDrawCount; ++set)
    for (int f = 0; f < 3; ++f) totals.Add(set, f, local[set][f]);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t count = 100000000, seed = 1;
  unsigned jobs = 6;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--count")) count = std::strtoull(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--jobs")) jobs = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    else {
      std::fprintf(stderr, "usage: %s [--count N] [--seed S] [--jobs J]\n", argv[0]);
      return 2;
    }
  }
  if (jobs == 0) jobs = 1;
  const auto start = std::chrono::steady_clock::now();
  Totals totals;
  {
    Mpfr mpfr;
    std::vector<double> hard;
    for (const auto& c : ClosestToHalfPiMultiples()) hard.push_back(c.x);
    for (int f = 0; f < 3; ++f) totals.Add(kDrawCount, f, Measure(mpfr, kFunctions[f], hard));
  }
  std::mutex m;
  std::vector<std::thread> threads;
  const std::uint64_t share = count / jobs;
  for (unsigned j = 0; j < jobs; ++j) {
    const std::uint64_t first = j * share, n = j + 1 == jobs ? count - first : share;
    threads.emplace_back(Run, first, n, seed * 1000003 + j, std::ref(totals), std::ref(m));
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  bool ok = true;
  const auto row = [](const char* set, Function f, const Stats& s) {
    std::printf("| %s%s | %llu | %.4f | %a | %.5f%% |\n", set, Name(f), static_cast<unsigned long long>(s.count),
                s.maxError, s.worstArgument, 100.0 * s.Share());
  };
  std::printf("| function | arguments | max error (ulp) | at | correctly rounded |\n|---|---:|---:|---|---:|\n");
  for (int f = 0; f < 3; ++f) {
    row("", kFunctions[f], totals.perFunction[f]);
    ok = ok && totals.perFunction[f].maxError < 1.0;
  }
  std::printf("\n| set, function | arguments | max error (ulp) | at | correctly rounded |\n|---|---:|---:|---|---:|\n");
  for (std::size_t set = 0; set <= kDrawCount; ++set)
    for (int f = 0; f < 3; ++f) {
      const std::string name = std::string(set < kDrawCount ? kDraws[set].name : "1024 closest to k pi/2") + ", ";
      row(name.c_str(), kFunctions[f], totals.perSet[set][f]);
    }
  std::printf("%.0f s, %u threads, seed %llu\n", seconds, jobs, static_cast<unsigned long long>(seed));
  return ok ? 0 : 1;
}
