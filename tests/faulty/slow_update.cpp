// Fault: the UpdateCallback waits 80 us on every call, as a plug-in that
// polls or sleeps inside the frame does; the host's frame at 20 Hz has 50
// ms for everything. The "cost" check must warn, naming the callback.
#include "fixture.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace {
constexpr double kWait = 80e-6;  // seconds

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

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "slow_update"); }

void PLUGIN_CDECL FixtureUpdate() {
  const double end = Now() + kWait;
  while (Now() < end) {
  }
}
