// Steady-state passes of every callback make no heap allocation: the
// plug-ins run inside the host's frame loop. Counted around the calls, with
// the plug-ins on the quiet services, which allocate nothing themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "allocations.h"
#include "host.h"
#include "plugin_host.h"
#include "quiet.h"

namespace {

using host::Host;
using host::Quiet;

int LoadQuiet(Host& host, const std::string& path) {
  const int p = host.Load(path, {.privateCopy = true, .quiet = true});
  host::WatchAllocations(host.Plugin(p).library.Handle());
  host.Start(p);
  return p;
}

// Every callback of both plug-ins, in every branch they have, for the
// aircraft named: the KT-27 with its rules firing, or another.
void Frame(Host& host, int eyepoint, int enginewatch, const char* aircraft) {
  Quiet().SetAircraftName(aircraft);
  std::int32_t* answer = nullptr;
  host.CallMessage(eyepoint, fourcc("came"), fourcc("intr"), &answer);
  host.CallMessage(eyepoint, fourcc("came"), fourcc("cock"), &answer);
  for (FourCC camera : {fourcc("intr"), fourcc("cock")}) {
    Quiet().activeCamera = camera;
    for (std::int32_t key : {72, 75, 77, 79, 80, 30})
      for (std::int32_t modifier : {0, 1, 2}) host.CallKey(eyepoint, key, modifier);
  }
  double position[3] = {10, 20, 30};
  const double angles[2] = {0.05, 1.2};
  double result[3];
  host.CallCamera(eyepoint, position, angles, result);
  host.CallCamera(eyepoint, position, angles, position);
  host.CallQuery(eyepoint);
  // A quiet engine, then each rule in turn.
  struct Engine {
    double rpm, oil, cht;
    std::int32_t carbHeat;
  };
  for (const Engine& e : {Engine{1200, 60, 120, 0}, Engine{2500, 30, 100, 0},
                          Engine{2500, 60, 100, 0}, Engine{900, 60, 50, 1}}) {
    Quiet().SetReal(fourcc("rpm1"), e.rpm);
    Quiet().SetReal(fourcc("oilT"), e.oil);
    Quiet().SetReal(fourcc("eCHT"), e.cht);
    Quiet().SetInteger(fourcc("chSw"), e.carbHeat);
    for (std::int32_t sound : {0, 1}) {
      Quiet().soundStatus = sound;
      host.CallUpdate(enginewatch);
    }
  }
}

TEST(Allocations, SteadyStatePassesOfEveryCallbackAllocateNothing) {
  Host host;
  const int eyepoint = LoadQuiet(host, PluginPath("eyepoint"));
  const int enginewatch = LoadQuiet(host, PluginPath("enginewatch"));
  Quiet().SetReal(fourcc("thro"), 0.9);
  for (const char* aircraft : {"KT-27", "KT-28"}) Frame(host, eyepoint, enginewatch, aircraft);

  const std::uint32_t callsBefore = Quiet().TotalCalls();
  host::StartCountingAllocations();
  for (int frame = 0; frame < 50; ++frame)
    for (const char* aircraft : {"KT-27", "KT-28"}) Frame(host, eyepoint, enginewatch, aircraft);
  EXPECT_EQ(host::StopCountingAllocations(), 0u);
  // The passes did reach the host: warnings, throttle writes and animations.
  EXPECT_GT(Quiet().calls[host::SlotOf(host::Service::ShowText)], 0u);
  EXPECT_GT(Quiet().calls[host::SlotOf(host::Service::SetPartAnimation)], 0u);
  EXPECT_GT(Quiet().TotalCalls(), callsBefore);
}

// The counter itself: a plug-in that allocates on every update is seen.
TEST(Allocations, AnAllocatingPluginIsCounted) {
  Host host;
  const int p = LoadQuiet(host, FaultyPath("allocating"));
  host.CallUpdate(p);
  host::StartCountingAllocations();
  for (int frame = 0; frame < 10; ++frame) host.CallUpdate(p);
  EXPECT_GE(host::StopCountingAllocations(), 10u);
}

}  // namespace
