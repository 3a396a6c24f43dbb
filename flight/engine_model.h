// The stand-in's engine: a small model of the KT-27's engine that answers
// what the pilot and the plug-ins set, so that a flight can react to a
// throttle a plug-in cut. It is ours, not the host's: its constants are
// round figures of a light aircraft's engine (docs/engine-model.md gives
// each one's reason), good enough for the plug-ins' rules to meet an engine
// that slows, warms and cools.
//
// Stepped once a frame, after the frame's rows and before the plug-ins:
//   rpm1  follows the throttle from idle to full power, a lag of a second;
//   oilT  moves over minutes toward a temperature that grows with rpm1;
//   eCHT  moves toward one that grows with the throttle and falls with
//         airspeed and carburettor heat;
// from thro, chSw, sped and the outside air, airT (15 when unset). What the
// host holds is where each starts from: a row's or a plug-in's value stands
// in its frame and the model goes on from there.
//
// Plain IEEE arithmetic only (+ - * /, no library function): each lag is
// stepped by the implicit Euler rule, x += (target - x) * dt / (lag + dt),
// stable at any rate and the same bits natively and as a DLL.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "fourcc.h"
#include "world.h"

namespace host {

// Which model of the host's own a flight has: none (what the scenario and
// the plug-ins set stays as they set it) or the engine.
enum class Model { None, Engine };
// "none", "engine": the option's words.
const char* ModelName(Model model);
std::optional<Model> ModelNamed(std::string_view name);

namespace engine_model {

// The variables it sets, in this order, and those it reads.
inline constexpr FourCC kRpm = fourcc("rpm1");
inline constexpr FourCC kOil = fourcc("oilT");
inline constexpr FourCC kCht = fourcc("eCHT");
inline constexpr std::array<FourCC, 3> kModelled{kRpm, kOil, kCht};
inline constexpr FourCC kThrottle = fourcc("thro");
inline constexpr FourCC kCarbHeat = fourcc("chSw");
inline constexpr FourCC kAirspeed = fourcc("sped");
inline constexpr FourCC kOutside = fourcc("airT");

// The constants, each once; docs/engine-model.md has their table, with
// units and reasons, and a test holds the two together.
inline constexpr double kIdleRpm = 700;            // rpm, throttle closed
inline constexpr double kFullRpm = 2700;           // rpm, throttle open
inline constexpr double kRpmLag = 1;               // s
inline constexpr double kOilRiseAtFullRpm = 80;    // degrees over the outside air
inline constexpr double kOilLag = 300;             // s
inline constexpr double kChtRiseAtFullThrottle = 200;  // degrees over the outside air, standing still
inline constexpr double kChtAirspeedCooling = 0.5;     // degrees per unit of airspeed
inline constexpr double kChtCarbHeatCooling = 10;      // degrees with the carburettor heat on
inline constexpr double kChtLag = 60;              // s
inline constexpr double kOutsideAir = 15;          // degrees, when airT is unset

struct Constant {
  const char* name;
  double value;
  const char* unit;
};
inline constexpr Constant kConstants[] = {
    {"kIdleRpm", kIdleRpm, "rpm"},
    {"kFullRpm", kFullRpm, "rpm"},
    {"kRpmLag", kRpmLag, "s"},
    {"kOilRiseAtFullRpm", kOilRiseAtFullRpm, "°C"},
    {"kOilLag", kOilLag, "s"},
    {"kChtRiseAtFullThrottle", kChtRiseAtFullThrottle, "°C"},
    {"kChtAirspeedCooling", kChtAirspeedCooling, "°C per unit of sped"},
    {"kChtCarbHeatCooling", kChtCarbHeatCooling, "°C"},
    {"kChtLag", kChtLag, "s"},
    {"kOutsideAir", kOutsideAir, "°C"},
};

// What the model reads of a frame, each 0 when unset but the outside air:
// the throttle held to 0..1 (NaN: 0), carburettor heat, airspeed held to 0
// or more (NaN: 0).
struct Inputs {
  double throttle = 0;
  bool carbHeat = false;
  double airspeed = 0;
  double outside = kOutsideAir;
};
Inputs InputsOf(const World& world);

// Where each variable heads for these inputs, and rpm for the oil.
double RpmTarget(const Inputs& in);
double OilTarget(const Inputs& in, double rpm);
double ChtTarget(const Inputs& in);
// One step of a first-order lag over dt seconds.
double Lag(double value, double target, double lag, double dt);

// A cold engine at idle: where a variable the host does not hold yet starts.
double StartValue(FourCC code, const Inputs& in);

// One frame of the model on the world: each modelled variable the world
// does not hold starts cold; one that `setThisFrame` lists (a row set it)
// stays; the rest step by dt (0 in the first frame: nothing moves yet).
// Returns the values it changed, bit for bit, in kModelled's order.
std::vector<std::pair<FourCC, double>> Step(World& world, double dt, const std::vector<FourCC>& setThisFrame);

}  // namespace engine_model
}  // namespace host
