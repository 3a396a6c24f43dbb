// Fault: one UpdateCallback in 2000 spins for 50 ms, as a plug-in that
// flushes a log or rebuilds a table now and then does: its mean stays low,
// but the host drops a frame every 100 s. The "cost" check must warn of it.
#include "fixture.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace {
constexpr double kSpin = 50e-3;  // seconds
unsigned calls = 0;

double Now() {
#if defined(_WIN32)
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
#else
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
#endif
}
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "rare_spin"); }

void PLUGIN_CDECL FixtureUpdate() {
  if (++calls % 2000 != 0) return;
  const double end = Now() + kSpin;
  while (Now() < end) {
  }
}
