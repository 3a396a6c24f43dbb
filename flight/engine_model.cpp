#include "engine_model.h"

#include <algorithm>
#include <cstring>

namespace host {

const char* ModelName(Model model) { return model == Model::Engine ? "engine" : "none"; }

std::optional<Model> ModelNamed(std::string_view name) {
  if (name == "engine") return Model::Engine;
  if (name == "none") return Model::None;
  return std::nullopt;
}

namespace engine_model {
namespace {

// x held to [low, high]; NaN to low, so that a bad input idles the engine.
double Held(double x, double low, double high) {
  if (!(x > low)) return low;
  return x < high ? x : high;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

Inputs InputsOf(const World& world) {
  Inputs in;
  in.throttle = Held(world.Real(kThrottle).value_or(0), 0, 1);
  in.carbHeat = world.Integer(kCarbHeat).value_or(0) != 0;
  // No upper bound: a plug-in's airspeed is its own affair.
  const double airspeed = world.Real(kAirspeed).value_or(0);
  in.airspeed = airspeed > 0 ? airspeed : 0;
  in.outside = world.Real(kOutside).value_or(kOutsideAir);
  return in;
}

double RpmTarget(const Inputs& in) { return kIdleRpm + (kFullRpm - kIdleRpm) * in.throttle; }

double OilTarget(const Inputs& in, double rpm) {
  return in.outside + kOilRiseAtFullRpm * (Held(rpm, 0, kFullRpm) / kFullRpm);
}

double ChtTarget(const Inputs& in) {
  const double rise = kChtRiseAtFullThrottle * in.throttle - kChtAirspeedCooling * in.airspeed -
                      (in.carbHeat ? kChtCarbHeatCooling : 0);
  // Air and mixture cool the heads down to the outside air, never below.
  return in.outside + (rise > 0 ? rise : 0);
}

double Lag(double value, double target, double lag, double dt) {
  return value + (target - value) * (dt / (lag + dt));
}

double StartValue(FourCC code, const Inputs& in) { return code == kRpm ? kIdleRpm : in.outside; }

std::vector<std::pair<FourCC, double>> Step(World& world, double dt, const std::vector<FourCC>& setThisFrame) {
  const Inputs in = InputsOf(world);
  // Every target from the state the frame found, so the order of the steps
  // does not matter.
  const std::optional<double> rpm = world.Real(kRpm);
  const double targets[] = {RpmTarget(in), OilTarget(in, rpm.value_or(kIdleRpm)), ChtTarget(in)};
  const double lags[] = {kRpmLag, kOilLag, kChtLag};
  std::vector<std::pair<FourCC, double>> changed;
  for (std::size_t i = 0; i < kModelled.size(); ++i) {
    const FourCC code = kModelled[i];
    const std::optional<double> held = world.Real(code);
    double next;
    if (!held) {
      next = StartValue(code, in);
    } else if (std::find(setThisFrame.begin(), setThisFrame.end(), code) != setThisFrame.end()) {
      continue;
    } else {
      next = Lag(*held, targets[i], lags[i], dt);
      if (SameBits(next, *held)) continue;
    }
    world.SetReal(code, next);
    changed.emplace_back(code, next);
  }
  return changed;
}

}  // namespace engine_model
}  // namespace host
