// The stand-in's engine model: where each variable heads and how it gets
// there, how a frame's rows and the model share the world, its constants
// against their table in the docs, and flights of the real plug-ins with it,
// down to the bits a whole flight gives on every target.
#include "engine_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "call_digest.h"
#include "flight.h"
#include "flight_text.h"
#include "plugin_host.h"
#include "scenario_support.h"

namespace {

namespace em = host::engine_model;
using host::FlightEvent;
using host::FlightSummary;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------- the model alone

TEST(EngineModel, EachVariableHeadsForWhatItsInputsSay) {
  const struct {
    const char* what;
    em::Inputs in;
    double rpm, cht;
  } cases[] = {
      {"closed", {0, false, 0, 15}, 700, 15},
      {"half", {0.5, false, 0, 15}, 1700, 115},
      {"full, standing", {1, false, 0, 15}, 2700, 215},
      {"full at 90", {1, false, 90, 15}, 2700, 170},
      {"full with carb heat", {1, true, 0, 15}, 2700, 205},
      // The heads never cool below the outside air.
      {"idle and fast", {0.1, true, 300, 15}, 900, 15},
      {"a cold day", {0.5, false, 0, -10}, 1700, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(em::RpmTarget(c.in), c.rpm);
    EXPECT_EQ(em::ChtTarget(c.in), c.cht);
  }
  // The oil: the outside air plus a rise in proportion to rpm, held to 0..full.
  const em::Inputs day{0, false, 0, 15};
  for (const auto& [rpm, oil] : std::vector<std::pair<double, double>>{
           {2700, 95}, {1350, 55}, {0, 15}, {5400, 95}, {-100, 15}, {kNaN, 15}})
    EXPECT_EQ(em::OilTarget(day, rpm), oil) << rpm;
}

TEST(EngineModel, InputsAreReadFromTheWorldAndHeldToTheirRange) {
  host::World w;
  em::Inputs in = em::InputsOf(w);
  EXPECT_EQ(in.throttle, 0);
  EXPECT_FALSE(in.carbHeat);
  EXPECT_EQ(in.airspeed, 0);
  EXPECT_EQ(in.outside, 15);
  const struct {
    double throttle, held;
  } throttles[] = {{0.25, 0.25}, {1, 1}, {1.5, 1}, {-0.5, 0}, {kNaN, 0}};
  for (const auto& t : throttles) {
    w.SetReal(em::kThrottle, t.throttle);
    EXPECT_EQ(em::InputsOf(w).throttle, t.held) << t.throttle;
  }
  w.SetInteger(em::kCarbHeat, 2);
  w.SetReal(em::kAirspeed, -5);
  w.SetReal(em::kOutside, -10);
  in = em::InputsOf(w);
  EXPECT_TRUE(in.carbHeat);
  EXPECT_EQ(in.airspeed, 0);
  EXPECT_EQ(in.outside, -10);
  w.SetReal(em::kAirspeed, kNaN);
  EXPECT_EQ(em::InputsOf(w).airspeed, 0);
}

TEST(EngineModel, ALagTakesAboutItsTimeAndNeverOvershoots) {
  EXPECT_EQ(em::Lag(0, 1, 1, 0.05), 0.05 / 1.05);
  EXPECT_EQ(em::Lag(3, 1, 1, 0), 3);  // no time, no move
  // A second at 20 Hz goes about two thirds of the way, as a lag of a second should.
  double x = 0;
  for (int i = 0; i < 20; ++i) x = em::Lag(x, 1, em::kRpmLag, 0.05);
  EXPECT_NEAR(x, 1 - std::exp(-1.0), 0.01);
  // However long the step, never past the target, from either side.
  for (double dt : {0.001, 1.0, 1000.0, 1e9}) {
    EXPECT_LE(em::Lag(0, 1, 1, dt), 1) << dt;
    EXPECT_GT(em::Lag(0, 1, 1, dt), 0) << dt;
    EXPECT_GE(em::Lag(2, 1, 1, dt), 1) << dt;
  }
}

TEST(EngineModel, AFrameStartsWhatIsUnsetKeepsWhatARowSetAndReportsChangesOnly) {
  host::World w;
  w.SetReal(em::kThrottle, 1);
  // First frame: a cold engine at idle, nothing moves yet.
  EXPECT_THAT(em::Step(w, 0, {}), ElementsAre(Pair(em::kRpm, 700.0), Pair(em::kOil, 15.0), Pair(em::kCht, 15.0)));
  // Next frame: each steps toward its target, from the values the frame found.
  const double k = 0.05;
  EXPECT_THAT(em::Step(w, k, {}),
              ElementsAre(Pair(em::kRpm, em::Lag(700, 2700, 1, k)), Pair(em::kOil, em::Lag(15, 15 + 80 * (700.0 / 2700), 300, k)),
                          Pair(em::kCht, em::Lag(15, 215, 60, k))));
  // A row set rpm1 this frame: it stands, and the oil heads for what it says.
  w.SetReal(em::kRpm, 2200);
  const double oil = *w.Real(em::kOil);
  const auto set = em::Step(w, k, {em::kThrottle, em::kRpm});
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[0], std::pair(em::kOil, em::Lag(oil, 15 + 80 * (2200.0 / 2700), 300, k)));
  EXPECT_EQ(w.Real(em::kRpm), 2200);
  // The next frame goes on from the row's value.
  EXPECT_EQ(em::Step(w, k, {})[0], std::pair(em::kRpm, em::Lag(2200, 2700, 1, k)));
  // At rest on its targets, the engine reports nothing.
  host::World still;
  em::Step(still, 0, {});
  still.SetReal(em::kOil, 15 + 80 * (700.0 / 2700));
  EXPECT_THAT(em::Step(still, k, {}), IsEmpty());
  // A value that is not a number stays so; the others go on (the oil
  // heads for what the frame's rpm1 says, where it is already).
  still.SetReal(em::kCht, kNaN);
  still.SetReal(em::kThrottle, 0.5);
  EXPECT_THAT(em::Step(still, k, {}), ElementsAre(Pair(em::kRpm, em::Lag(700, 1700, 1, k))));
  EXPECT_TRUE(std::isnan(*still.Real(em::kCht)));
}

// docs/engine-model.md's table is the constants', in their order.
TEST(EngineModel, TheDocsTableIsTheCodesConstants) {
  std::ifstream docs(KT27_DOCS_DIR "/engine-model.md");
  ASSERT_TRUE(docs) << KT27_DOCS_DIR "/engine-model.md";
  std::vector<std::string> rows, want;
  for (std::string line; std::getline(docs, line);) {
    if (line.rfind("| `k", 0) != 0) continue;
    // "| `name` | value | unit | reason |": the first three cells.
    std::vector<std::string> cells;
    std::stringstream cellsOf(line.substr(1));
    for (std::string cell; cells.size() < 3 && std::getline(cellsOf, cell, '|');)
      cells.push_back(cell.substr(1, cell.size() - 2));
    ASSERT_EQ(cells.size(), 3u) << line;
    EXPECT_GT(line.size(), cells[0].size() + cells[1].size() + cells[2].size() + 20) << "no reason: " << line;
    rows.push_back(cells[0] + " " + cells[1] + " " + cells[2]);
  }
  for (const em::Constant& c : em::kConstants)
    want.push_back("`" + std::string(c.name) + "` " + host::RealText(c.value) + " " + c.unit);
  EXPECT_EQ(rows, want);
}

TEST(EngineModel, ItsNamesAreTheOptionsWords) {
  EXPECT_EQ(host::ModelNamed("engine"), host::Model::Engine);
  EXPECT_EQ(host::ModelNamed("none"), host::Model::None);
  EXPECT_EQ(host::ModelNamed("Engine"), std::nullopt);
  EXPECT_STREQ(host::ModelName(host::Model::Engine), "engine");
  EXPECT_STREQ(host::ModelName(host::Model::None), "none");
}

// ---------------------------------------------------------------- flights with the plug-ins

class EngineModelFlight : public PluginHostTest {
 protected:
  FlightSummary Fly(const std::string& csv, host::Model model) {
    events.clear();
    lines.clear();
    scenario = host::ParseScenario(csv, "test.csv");
    return Fly(model);
  }
  FlightSummary Fly(host::Model model) {
    const host::Sources sources(host);
    return host::Fly(host, scenario, {.model = model}, [&](const FlightEvent& e) {
      events.push_back(e);
      lines.push_back(std::to_string(e.frame) + " " + sources.Of(e.plugin) + " " +
                      host::EventText(e.what, host::Digits::Exact));
    });
  }
  // The lines of the events of one kind ("text", "model").
  std::vector<std::string> Lines(std::string_view kind) const {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < events.size(); ++i)
      if (kind == host::KindOf(events[i].what)) kept.push_back(lines[i]);
    return kept;
  }
  // The throttle's writes: frame and value.
  std::vector<std::pair<long long, double>> Cuts() const {
    std::vector<std::pair<long long, double>> cuts;
    for (const FlightEvent& e : events)
      if (const auto* w = std::get_if<host::event::Write>(&e.what); w && w->variable == em::kThrottle)
        cuts.emplace_back(e.frame, w->after.real);
    return cuts;
  }
  // The model's value of a variable in frame f, if it set one there.
  std::optional<double> Modelled(long long f, FourCC code) const {
    for (const FlightEvent& e : events)
      if (const auto* m = std::get_if<host::event::Model>(&e.what); m && e.frame == f)
        for (const auto& [c, v] : m->set)
          if (c == code) return v;
    return std::nullopt;
  }

  host::Scenario scenario;
  std::vector<FlightEvent> events;
  std::vector<std::string> lines;
};

// Full power with cold oil for half a minute: without the model the engine
// stays at 2200 and every frame cuts; with it the engine slows with the
// throttle and the cuts stop, leaving the throttle where the last one did.
TEST_F(EngineModelFlight, ACutEngineSlowsAndTheThrottleSettles) {
  LoadAndStart("enginewatch");
  const std::string csv = "t,aircraft,state,sound,rpm1,oilT,eCHT,chSw,thro\n0,KT-27,0,1,2200,20,60,0,1\n30\n";
  FlightSummary s = Fly(csv, host::Model::None);
  EXPECT_EQ(Cuts().size(), 601u);
  EXPECT_LT(s.lowestThrottle->value, 1e-50);
  EXPECT_THAT(Lines("text"), ::testing::SizeIs(601));

  s = Fly(csv, host::Model::Engine);
  const auto cuts = Cuts();
  ASSERT_GE(cuts.size(), 2u);
  EXPECT_LE(cuts.size(), 10u);
  // Frame 0 cuts: the plug-in read the row's 2200, not the model's idle.
  EXPECT_EQ(cuts.front().first, 0);
  EXPECT_EQ(Modelled(0, em::kRpm), std::nullopt);
  // One cut a frame until the engine is down to 2000, none after.
  for (std::size_t i = 0; i < cuts.size(); ++i) EXPECT_EQ(cuts[i].first, static_cast<long long>(i));
  EXPECT_EQ(s.lowestThrottle->value, cuts.back().second);
  EXPECT_EQ(s.finalThrottle, cuts.back().second);
  EXPECT_GT(cuts.back().second, 0.1);
  EXPECT_EQ(s.warnings.size(), 1u);
  EXPECT_EQ(s.warnings[0].count, static_cast<long>(cuts.size()));
  // The engine settles on what the throttle left, and the oil warms.
  EXPECT_NEAR(*host.world.Real(em::kRpm), 700 + 2000 * cuts.back().second, 1e-6);
  EXPECT_GT(*host.world.Real(em::kOil), 20);
  // What the model does not set is the scenario's, as without it.
  EXPECT_EQ(host.world.Integer(em::kCarbHeat), 0);
}

// A row that sets a modelled variable sets it in its frame: the plug-ins
// read the row's value, the model reports nothing for it there, and goes on
// from it in the next frame.
TEST_F(EngineModelFlight, ARowSetsAModelledVariableInItsFrameAndTheModelGoesOnFromIt) {
  LoadAndStart("enginewatch");
  Fly("t,aircraft,state,sound,rpm1,oilT,eCHT,chSw,thro\n0,KT-27,0,1,900,20,60,0,0.1\n1,,,,2500\n1.5\n",
      host::Model::Engine);
  const long long row = 20;  // t = 1 at 20 Hz
  EXPECT_EQ(Modelled(row, em::kRpm), std::nullopt);
  ASSERT_FALSE(Cuts().empty());
  EXPECT_EQ(Cuts()[0], std::pair(row, 0.1 * 0.8));
  EXPECT_EQ(Modelled(row + 1, em::kRpm), em::Lag(2500, 700 + 2000 * (0.1 * 0.8), em::kRpmLag, 1.0 / 20));
  // Before the row the engine headed for 900 from 900: it did not move.
  for (long long f = 0; f < row; ++f) EXPECT_EQ(Modelled(f, em::kRpm), std::nullopt) << f;
}

// Without the model nothing of it is there: no event, no fact.
TEST_F(EngineModelFlight, WithoutItTheFlightIsAsItWas) {
  LoadAndStart("enginewatch");
  Fly("t,aircraft,thro\n0,KT-27,0.5\n1\n", host::Model::None);
  EXPECT_THAT(Lines("model"), IsEmpty());
  EXPECT_EQ(host.world.Real(em::kRpm), std::nullopt);
  const host::Sources sources(host);
  for (host::Model model : {host::Model::None, host::Model::Engine}) {
    bool told = false;
    for (const host::Fact& f : host::HeaderFacts(host, sources, "s.csv", 2, 20, 21, model)) told = told || f.term == "model";
    EXPECT_EQ(told, model == host::Model::Engine);
  }
}

// The bundled run-up with the model, every event in exact digits, digested:
// the native suite and the Win32 one under Wine check the same figure, so
// the model and the plug-ins give the same bits on both.
TEST_F(EngineModelFlight, TheColdRunUpGivesTheSameBitsOnEveryTarget) {
  LoadAndStart("eyepoint");
  LoadAndStart("enginewatch");
  scenario = host::ReadScenario(KT27_SCENARIO_DIR "/cold-engine-run-up.csv");
  const FlightSummary s = Fly(host::Model::Engine);
  host::Digest digest;
  for (const std::string& line : lines) digest.Add(line.data(), line.size() + 1);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest.Value()));
  EXPECT_EQ(lines.size(), 12058u);
  EXPECT_EQ(std::string(hex), "df6bc8701ae4e814");
  EXPECT_EQ(host::RealText(s.lowestThrottle->value), "0.1677721600000001");
  EXPECT_EQ(s.warnings.at(0).count, 12);
}

}  // namespace
