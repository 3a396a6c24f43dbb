// What the checks share: the plug-in started as the host starts it, plain
// host states that reach every rule of our plug-ins, and the wording of
// findings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "call_digest.h"
#include "callback_registry.h"
#include "checks.h"
#include "crash_guard.h"
#include "host.h"
#include "platform.h"

namespace checks {

using host::kWin32;

CheckResult Pass(std::string message);
CheckResult Warn(std::string message);
CheckResult Fail(std::string message);

// What a check found wrong; it passes when nothing was.
class Findings {
 public:
  void Warn(std::string why) { Add(CheckStatus::Warn, std::move(why)); }
  void Fail(std::string why) { Add(CheckStatus::Fail, std::move(why)); }
  CheckResult Result(std::string passed) const;

 private:
  void Add(CheckStatus status, std::string why) {
    status_ = std::max(status_, status);
    whys_.push_back(std::move(why));
  }
  CheckStatus status_ = CheckStatus::Pass;
  std::vector<std::string> whys_;
};

// Each breach of the calling contract the host saw, `suffix` after it: a
// WARN for the rules that depend on the host (call_gate.h), a FAIL for the rest.
void AddContractFaults(Findings& f, const host::Host& host, const std::string& suffix = "");

// "UpdateCallback kept 8192 bytes more of heap over its 500 calls after the
// first frame: 16 bytes per call", the growth WARN of every check that
// measures it; `over` says over which calls.
std::string KeptText(const std::string& call, long long bytes, std::uint64_t calls, const std::string& over);

// "a, b and 3 more" when `most` is set and there are more.
std::string Join(const std::vector<std::string>& items, std::size_t most = 0);
std::string Lower(std::string text);

// Loads the plug-in for calls with esp at 0 mod 16 (misaligned calls are
// the stack check's) and the options' x87 control word.
int LoadPlugin(host::Host& host, const CheckOptions& o, host::LoadOptions load = {});
// The host's start of a plug-in LoadPlugin loaded: DLLGetSDKVersion,
// DLLInitPrivate, DLLInit; for a check that acts in between.
void StartLoaded(host::Host& host, int p);
// LoadPlugin, then StartLoaded.
int StartPlugin(host::Host& host, const CheckOptions& o, host::LoadOptions load = {});

// The known callbacks the plug-in set (non-null), in slot order.
std::vector<host::Callback> KnownCallbacks(const host::LoadedPlugin& p);
std::vector<std::string> CallbackNames(const std::vector<host::Callback>& callbacks);

// A plain host state: the KT-27 or another aircraft, and an engine state.
struct HostState {
  const char* aircraft;
  double rpm, oilTemperature, cylinderHead;
  std::int32_t carbHeat, soundStatus;
};
inline constexpr HostState kStates[] = {
    {"KT-27", 1200, 60, 120, 0, 0}, {"KT-27", 2500, 30, 100, 0, 0}, {"KT-27", 2500, 60, 100, 0, 1},
    {"KT-27", 900, 60, 50, 1, 0},   {"KT-28", 2500, 30, 100, 0, 0},
};

// Sets one state in the recording world or the quiet one.
template <class W>
void Apply(W& world, const HostState& s) {
  world.SetAircraftName(s.aircraft);
  world.SetReal(fourcc("rpm1"), s.rpm);
  world.SetReal(fourcc("oilT"), s.oilTemperature);
  world.SetReal(fourcc("eCHT"), s.cylinderHead);
  world.SetInteger(fourcc("chSw"), s.carbHeat);
  world.SetReal(fourcc("thro"), 0.9);
  world.SetReal(fourcc("sped"), 120.0);
  world.SetReal(fourcc("alti"), 1500.0);
  world.SetReal(fourcc("vsi_"), 2.5);
  world.soundStatus = s.soundStatus;
}

// Every registered callback in every plain host state. around(callback,
// call) makes the one call into the plug-in; what a call hands back (the
// camera's result, the query's answer) goes into `returned`, if given.
template <class W, class Around>
void Exercise(host::Host& host, int p, W& world, Around&& around,
              std::map<host::Callback, host::Digest>* returned = nullptr) {
  using host::Callback;
  const std::vector<Callback> callbacks = KnownCallbacks(host.Plugin(p));
  auto has = [&](Callback c) { return std::find(callbacks.begin(), callbacks.end(), c) != callbacks.end(); };
  for (const HostState& s : kStates) {
    Apply(world, s);
    world.activeCamera = fourcc("intr");
    if (has(Callback::MessageCallback))
      for (FourCC item : {fourcc("intr"), fourcc("cock")}) {
        std::int32_t* answer = nullptr;
        around(Callback::MessageCallback, [&] { host.CallMessage(p, fourcc("came"), item, &answer); });
      }
    if (has(Callback::KeyCallback))
      for (FourCC camera : {fourcc("intr"), fourcc("cock")}) {
        world.activeCamera = camera;
        for (std::int32_t key : {72, 75, 77, 80, 79})
          for (std::int32_t modifier : {0, 1})
            around(Callback::KeyCallback, [&] { host.CallKey(p, key, modifier); });
      }
    world.activeCamera = fourcc("intr");
    if (has(Callback::CameraCallback)) {
      double position[3] = {10, 20, 30}, result[3] = {};
      const double angles[2] = {0.05, 1.2};
      around(Callback::CameraCallback, [&] { host.CallCamera(p, position, angles, result); });
      around(Callback::CameraCallback, [&] { host.CallCamera(p, position, angles, position); });
      if (returned) {
        (*returned)[Callback::CameraCallback].AddValue(result);
        (*returned)[Callback::CameraCallback].AddValue(position);
      }
    }
    if (has(Callback::QueryCallback))
      around(Callback::QueryCallback, [&] {
        const std::int32_t answer = host.CallQuery(p);
        if (returned) (*returned)[Callback::QueryCallback].AddValue(answer);
      });
    if (has(Callback::UpdateCallback)) around(Callback::UpdateCallback, [&] { host.CallUpdate(p); });
  }
}

// Makes the call, saying which callback it is in case it crashes.
inline auto Named() {
  return [](host::Callback c, auto&& call) {
    crash_guard::Doing("%s", host::NameOf(c));
    call();
  };
}

}  // namespace checks
