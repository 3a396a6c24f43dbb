// What one frame of each plug-in costs, service calls through the stand-in
// included. The stand-in's log is cleared every few thousand frames so that
// its growth does not dominate.
#include <benchmark/benchmark.h>

#include <string>

#include "host.h"

namespace {

std::string Plugin(const char* name) { return std::string(KT27_PLUGIN_DIR) + "/" + name + ".so"; }

void ClearNow(simhost::Host& host) {
  if (host.Calls().size() > 100000) {
    host.ClearCalls();
    host.world.texts.clear();
    host.world.writes.clear();
    host.world.soundsStarted.clear();
    host.world.soundsLoaded.clear();
  }
}

void EyepointCameraPass(benchmark::State& state) {
  simhost::Host host;
  const int p = host.LoadAndStart(Plugin("eyepoint"), {.privateCopy = true});
  host.world.SetAircraftName("KT-27");
  for (FourCC code : {fourcc("rpm1"), fourcc("sped"), fourcc("alti"), fourcc("vsi_"), fourcc("thro")})
    host.world.SetReal(code, 1234.5);
  const double position[3] = {10, 20, 30}, angles[2] = {0.05, 1.2};
  double result[3];
  for (auto _ : state) {
    host.CallCamera(p, position, angles, result);
    benchmark::DoNotOptimize(result);
    ClearNow(host);
  }
}
BENCHMARK(EyepointCameraPass);

// state.range(0): 0 a quiet engine, 1 every rule firing on every frame.
void EnginewatchUpdate(benchmark::State& state) {
  simhost::Host host;
  const int p = host.LoadAndStart(Plugin("enginewatch"), {.privateCopy = true});
  host.world.SetAircraftName("KT-27");
  const bool firing = state.range(0) == 1;
  host.world.stateFlag = 0;
  host.world.SetReal(fourcc("rpm1"), firing ? 2500 : 1200);
  host.world.SetReal(fourcc("oilT"), firing ? 30 : 60);
  host.world.SetReal(fourcc("eCHT"), firing ? 100 : 120);
  host.world.SetInteger(fourcc("chSw"), 0);
  host.world.SetReal(fourcc("thro"), 0.9);
  for (auto _ : state) {
    host.CallUpdate(p);
    ClearNow(host);
  }
}
BENCHMARK(EnginewatchUpdate)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
