// Enginewatch as the host sees it: the engine rules, the warnings they raise
// and the exact service calls each update makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plugin_host.h"

namespace {

using ::testing::ElementsAre;
using host::Host;
using host::RealText;
using Texts = std::vector<std::string>;

// Above and Below step to the neighbouring double, so a rule case can sit as close to a threshold
// as a double allows. Above(1400), for one, is 1400 plus 2^-42, enough to tell "above" from "at or
// above".
constexpr double kInf = std::numeric_limits<double>::infinity();
double Above(double x) { return std::nextafter(x, kInf); }
double Below(double x) { return std::nextafter(x, -kInf); }

// What the host holds for one update; the defaults fire nothing.
struct Engine {
  // With these defaults the rpm / cht ratio is 1000 / 100 = 10, the oil is warm, the switch is off
  // and cht lies below 171. A case therefore names only the inputs its own rule needs.
  std::int32_t stateFlag = 0;
  double rpm = 1000;
  double oilTemp = 60;
  std::int32_t carbHeat = 0;
  double cht = 100;
};

// `value` comes in as finished text because the host prints reals and integers differently: the
// caller passes RealText for the one and std::to_string for the other.
std::string Request(const char* operation, const char* variable, const std::string& value) {
  return std::string("SendRequest('") + operation + "', '" + variable + "', " + value + ")";
}

// Dumps the whole record, unused bytes included, with a blank after every eighth byte. Comparing
// two dumps as strings checks each byte and lets a failure show which one differs. The 4-byte
// buffer just holds two digits, the optional blank and the NUL.
std::string Hex(const VarRequest& r) {
  std::string text;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r);
  for (std::size_t i = 0; i < sizeof r; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x%s", bytes[i], i % 8 == 7 ? " " : "");
    text += b;
  }
  return text;
}

class EnginewatchTest : public PluginHostTest {
 protected:
  // The throttle of 0.5 is the value EffectTexts expects the oil rule to read. Clearing the calls
  // last keeps those made while loading out of every expected list.
  void SetUp() override {
    plugin = LoadAndStart("enginewatch");
    host.world.SetAircraftName("KT-27");
    host.world.SetReal(fourcc("thro"), 0.5);
    host.ClearCalls();
  }

  // Writes all five inputs, so a member the caller leaves out goes back to its default instead of
  // keeping the previous update's value. The throttle is not among them: what the oil rule wrote
  // stays in place across calls to Set.
  void Set(const Engine& e) {
    host.world.stateFlag = e.stateFlag;
    host.world.SetReal(fourcc("rpm1"), e.rpm);
    host.world.SetReal(fourcc("oilT"), e.oilTemp);
    host.world.SetInteger(fourcc("chSw"), e.carbHeat);
    host.world.SetReal(fourcc("eCHT"), e.cht);
  }

  void Update() { host.CallUpdate(plugin); }

  // Step 1 and the four reads, as a KT-27 update begins.
  static Texts Prologue(const Engine& e) {
    // Seven calls, in the order the plug-in must make them. They hold for any engine state, since
    // the rules act only after the last read.
    return {"GetUserAircraft()",
            "GetObjectName(user-aircraft, \"KT-27\", 32)",
            "ObjectState(user-aircraft, -> " + std::to_string(e.stateFlag) + ")",
            Request("getd", "rpm1", RealText(e.rpm)),
            Request("getd", "oilT", RealText(e.oilTemp)),
            Request("getd", "chSw", std::to_string(e.carbHeat)),
            Request("getd", "eCHT", RealText(e.cht))};
  }

  // Texts of the calls made so far to one of `services`.
  Texts CallsTo(std::initializer_list<const char*> services) const {
    // The outer loop runs over the recorded calls, so the texts come out in the order the calls
    // were made, whatever the order of `services`.
    Texts texts;
    for (const auto& c : host.Calls())
      for (const char* s : services)
        if (host::ServiceName(c) == s) texts.push_back(host::CallText(c));
    return texts;
  }

  // Matches on the record as the plug-in sent it, not as the host returned it. The results are
  // pointers to the recorded calls, so use them before the next ClearCalls.
  std::vector<const host::SendRequestCall*> Requests(FourCC operation, FourCC variable) const {
    std::vector<const host::SendRequestCall*> found;
    for (const auto* r : CallsOf<host::SendRequestCall>())
      if (r->sent.operation == operation && r->sent.variable == variable) found.push_back(r);
    return found;
  }

  // The "setd" requests, as "code before -> after".
  Texts Writes() const {
    // A request counts when the host recorded a written value. A variable that had none before
    // shows as "unset", so the first warning of a run gives "mfSS unset -> 0" and then "mfSS 0 ->
    // 3".
    Texts writes;
    for (const auto* r : CallsOf<host::SendRequestCall>())
      if (r->written)
        writes.push_back(host::CodeText(r->sent.variable) + " " +
                         (r->before ? host::VariableText(*r->before) : "unset") + " -> " +
                         host::VariableText(*r->written));
    return writes;
  }

  int plugin = -1;
};

// ---------------------------------------------------------------------------
// The rule table: inputs, and every call the host sees in order. The sound
// is reported busy (status 1), so each sound step is the one status query.

enum class Effect { Cht, CarbHeat, ThrottleCare, OilCold };

// A warning writes mfSS twice, first 0 and then 3, between the sound step and the text. Both
// writes are expected even when mfSS already holds 3 from an earlier warning.
Texts Warning(const char* text) {
  return {"SoundStatus(0, -> 1)", Request("setd", "mfSS", "0"), Request("setd", "mfSS", "3"),
          "ShowText(\"" + std::string(text) + "\", 30)"};
}

// The oil rule differs from the three warnings: it reads the throttle before its sound step,
// writes the throttle back lowered, here 0.5 * 0.8, and sends no mfSS.
Texts EffectTexts(Effect e) {
  switch (e) {
    case Effect::Cht: return Warning("CHT too hight!");
    case Effect::CarbHeat: return Warning("Carburator should be OFF");
    case Effect::ThrottleCare: return Warning("Light touch on the throttle, please!");
    case Effect::OilCold:
      return {Request("getd", "thro", "0.5"), "SoundStatus(0, -> 1)",
              Request("setd", "thro", RealText(0.5 * 0.8)), "ShowText(\"Oil T too low!\", 30)"};
  }
  return {};
}

// `effects` lists what must fire in the order of the calls, because the test appends their texts
// one after another to the prologue.
struct RuleCase {
  const char* name;
  Engine engine;
  std::vector<Effect> effects;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of its raw bytes, so it has to stay in the namespace of RuleCase.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

using E = Effect;
// Inputs are picked so that the rule under test alone decides. The oil cases use cht 150, which
// keeps 2500 / 150 = 16.7 under both ratio limits and stays below 171. ChtAt90 has a ratio of 2000
// / 90 = 22.2, so only the cht bound holds it back. The values 256 and 65536 have a zero low byte
// and zero low 16 bits, so a narrower read of the switch or the flag would take them for 0.
const RuleCase kRuleCases[] = {
    {"Quiet", {}, {}},
    // Carburettor heat: state flag set, switch on, rpm above 1400.
    {"CarbHeat", {.stateFlag = 1, .rpm = 1500, .carbHeat = 1}, {E::CarbHeat}},
    {"CarbHeatAtRpm1400", {.stateFlag = 1, .rpm = 1400, .carbHeat = 1}, {}},
    {"CarbHeatJustAboveRpm1400", {.stateFlag = 1, .rpm = Above(1400), .carbHeat = 1}, {E::CarbHeat}},
    {"CarbHeatSwitchOff", {.stateFlag = 1, .rpm = 1500, .carbHeat = 0}, {}},
    {"CarbHeatSwitch256IsOn", {.stateFlag = 1, .rpm = 1500, .carbHeat = 256}, {E::CarbHeat}},
    {"CarbHeatNeedsStateFlag", {.stateFlag = 0, .rpm = 1500, .carbHeat = 1}, {}},
    {"StateFlag65536IsSet", {.stateFlag = 65536, .rpm = 1500, .carbHeat = 1}, {E::CarbHeat}},
    // Cylinder-head temperature: state flag 0, cht above 171.
    {"ChtJustAbove171", {.cht = Above(171)}, {E::Cht}},
    {"ChtAt171", {.cht = 171}, {}},
    {"ChtNeedsStateFlagZero", {.stateFlag = 1, .cht = 200}, {}},
    // Throttle care: cht above 90 and rpm / cht above 20 (flag set) or 21.
    {"Ratio25WithStateFlag", {.stateFlag = 1, .rpm = 2500, .cht = 100}, {E::ThrottleCare}},
    {"Ratio16WithStateFlag", {.stateFlag = 1, .rpm = 2500, .cht = 150}, {}},
    {"Ratio20_5WithStateFlag", {.stateFlag = 1, .rpm = 2050, .cht = 100}, {E::ThrottleCare}},
    {"Ratio20_5WithoutStateFlag", {.rpm = 2050, .cht = 100}, {}},
    {"RatioExactly21", {.rpm = 2100, .cht = 100}, {}},
    {"Ratio21_21", {.rpm = 2100, .cht = 99}, {E::ThrottleCare}},
    {"Ratio21_01", {.rpm = 2101, .cht = 100}, {E::ThrottleCare}},
    {"ChtAt90", {.rpm = 2000, .cht = 90}, {}},
    {"ChtJustAbove90", {.rpm = 2000, .cht = Above(90)}, {E::ThrottleCare}},
    // Cold oil: oilTemp below 45 and rpm above 2000, whatever the flag.
    {"ColdOil", {.rpm = 2001, .oilTemp = 44, .cht = 150}, {E::OilCold}},
    {"OilAt45", {.rpm = 2500, .oilTemp = 45, .cht = 150}, {}},
    {"OilJustBelow45", {.rpm = 2500, .oilTemp = Below(45), .cht = 150}, {E::OilCold}},
    {"ColdOilAtRpm2000", {.rpm = 2000, .oilTemp = 30, .cht = 150}, {}},
    {"ColdOilJustAboveRpm2000", {.rpm = Above(2000), .oilTemp = 30, .cht = 150}, {E::OilCold}},
    {"ColdOilWithStateFlag", {.stateFlag = 1, .rpm = 2500, .oilTemp = 30, .cht = 150}, {E::OilCold}},
    // Up to two warnings and the oil rule in one call, in the steps' order.
    {"ChtThrottleCareAndOil", {.rpm = 4000, .oilTemp = 30, .cht = 180},
     {E::Cht, E::ThrottleCare, E::OilCold}},
    {"CarbHeatThrottleCareAndOil", {.stateFlag = 1, .rpm = 2500, .oilTemp = 30, .carbHeat = 1, .cht = 100},
     {E::CarbHeat, E::ThrottleCare, E::OilCold}},
};

class EnginewatchRules : public EnginewatchTest, public ::testing::WithParamInterface<RuleCase> {};

// Compares the complete call list, so an extra, missing or reordered call fails the case just as a
// wrong rule does.
TEST_P(EnginewatchRules, Case) {
  const RuleCase& c = GetParam();
  // With status 1 for the sound, no LoadSound or StartSound follows the query, which is what the
  // lists from Warning and EffectTexts assume.
  host.world.soundStatus = 1;
  Set(c.engine);
  Update();
  Texts expected = Prologue(c.engine);
  for (Effect e : c.effects) {
    const Texts t = EffectTexts(e);
    expected.insert(expected.end(), t.begin(), t.end());
  }
  EXPECT_EQ(CallTexts(), expected);
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique;
// hence "Ratio20_5" and not "Ratio20.5".
INSTANTIATE_TEST_SUITE_P(Table, EnginewatchRules, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

class EnginewatchUpdate : public EnginewatchTest {};

TEST_F(EnginewatchUpdate, OtherAircraftCostOnlyTheIdentification) {
  Set({.rpm = 4000, .oilTemp = 30, .carbHeat = 1, .cht = 180});  // would fire three rules
  // Takes the size explicitly because a text may carry a NUL inside, as "KT-27\0junk" does with
  // its 10 bytes. The rest of the 32 stays zero.
  auto name = [](const char* text, std::size_t size) {
    std::array<char, 32> n{};
    std::memcpy(n.data(), text, size);
    return n;
  };
  const std::array<char, 32> kt27WithJunk = name("KT-27\0junk", 10);
  // All 32 bytes are filled and none is a NUL, so the name merely begins with "KT-27" and has no
  // end inside the buffer.
  std::array<char, 32> unterminated;
  unterminated.fill('7');
  std::memcpy(unterminated.data(), "KT-27", 5);
  // "KT-2" appears a second time right after the one matching name, so a match carried over from
  // the update before would show.
  for (const auto& aircraft : {name("KT-28", 5), name("kt-27", 5), name("KT-2", 4), name("KT-270", 6),
                               name("KT-27 ", 6), name("", 0), unterminated, kt27WithJunk,
                               name("KT-2", 4)}) {
    host.world.aircraftName = aircraft;
    host.ClearCalls();
    Update();
    // Without a NUL, std::find returns the end and `given` becomes all 32 characters, as expected
    // for the unterminated name.
    const std::string given(aircraft.begin(), std::find(aircraft.begin(), aircraft.end(), '\0'));
    if (aircraft == kt27WithJunk) {
      // The prologue alone is 7 calls, so more than 7 shows that the name matched and the rules
      // ran.
      EXPECT_GT(host.Calls().size(), 7u) << "the bytes after the NUL are not the name's";
      continue;
    }
    EXPECT_THAT(CallTexts(), ElementsAre("GetUserAircraft()",
                                         "GetObjectName(user-aircraft, \"" + given + "\", 32)",
                                         "ObjectState(user-aircraft, -> 0)"))
        << given;
  }
}

// A host that writes the state flag again during the last of the four reads,
// through the address ObjectState was given.
namespace late_flag {
// The services table holds plain function pointers, which cannot capture anything, so the two
// replacements share their state through these variables. ObjectState stores the address anew in
// each update and SendRequest later writes through it.
std::int32_t* flag = nullptr;
std::int32_t value = 0;
void PLUGIN_CDECL ObjectState(const ObjectHandle* handle, std::int32_t* state) {
  flag = state;
  Host::ServicesTable().ObjectState(handle, state);
}
std::int32_t PLUGIN_CDECL SendRequest(VarRequest* request) {
  // Decided before the request is passed on, while the record is still as the plug-in sent it.
  const bool cht = request->operation == kGetd && request->variable == fourcc("eCHT");
  const std::int32_t result = Host::ServicesTable().SendRequest(request);
  // Writes only after the real service has answered the cht read, which is the last of the four,
  // so the new flag is in place when the plug-in goes on to its rules.
  if (cht && flag) *flag = value;
  return result;
}
}  // namespace late_flag

TEST_F(EnginewatchUpdate, StateFlagIsJudgedAfterTheFourReads) {
  // A copy of the host's table with two entries replaced; the other services stay the host's own.
  // CallInitPrivate then hands it to the plug-in that is already loaded.
  HostServices table = Host::ServicesTable();
  table.ObjectState = late_flag::ObjectState;
  table.SendRequest = late_flag::SendRequest;
  host.CallInitPrivate(plugin, &table, host.Plugin(plugin).referenceNumber);
  host.world.soundStatus = 1;
  // Carburettor heat only counts with the flag set, cht above 171 only without it.
  Set({.stateFlag = 0, .rpm = 1500, .carbHeat = 1, .cht = 100});
  // The flag turns from 0 to 1 in the first update and from 1 to 0 in the second. Judged by the
  // value ObjectState first gave, neither update would raise anything: the first would lack the
  // flag for carburettor heat, the second would have it set against the cht rule.
  late_flag::value = 1;
  Update();
  Set({.stateFlag = 1, .rpm = 1000, .carbHeat = 0, .cht = 200});
  late_flag::value = 0;
  Update();
  EXPECT_THAT(CallsTo({"ShowText"}), ElementsAre("ShowText(\"Carburator should be OFF\", 30)",
                                                 "ShowText(\"CHT too hight!\", 30)"));
}

TEST_F(EnginewatchUpdate, CarbHeatSwitchIsTheInt32InTheFirstFourValueBytes) {
  host.scribble.on = true;  // the host leaves garbage in the value's upper 4 bytes
  host.world.soundStatus = 1;
  Set({.stateFlag = 1, .rpm = 1500, .carbHeat = 0});
  // The switch is off for two updates and on for the third. The single text expected at the end
  // therefore belongs to the third, although the second read already had nonzero bytes above a
  // switch value of 0.
  Update();
  Update();
  Set({.stateFlag = 1, .rpm = 1500, .carbHeat = 1});
  Update();
  const auto reads = Requests(kGetd, fourcc("chSw"));
  ASSERT_EQ(reads.size(), 3u);
  std::uint32_t upper;
  std::memcpy(&upper, reads[1]->returned.value.bytes + 4, 4);
  // Guards the test itself: with zero upper bytes, a plug-in that tested all 8 value bytes would
  // pass too.
  EXPECT_NE(upper, 0u) << "the case needs garbage above the switch's int32";
  EXPECT_EQ(reads[1]->returned.value.integer, 0);
  EXPECT_THAT(CallsTo({"ShowText"}), ElementsAre("ShowText(\"Carburator should be OFF\", 30)"));
}

TEST_F(EnginewatchUpdate, PersistingWarningIsRaisedOnEveryCall) {
  Set({.cht = 200});
  for (int i = 0; i < 3; ++i) Update();
  const auto texts = CallsOf<host::ShowTextCall>();
  ASSERT_EQ(texts.size(), 3u);
  for (const auto* t : texts) {
    EXPECT_EQ(t->text, "CHT too hight!");
    EXPECT_EQ(t->duration, 30);
  }
  // Two mfSS writes for each of the three warnings.
  EXPECT_EQ(Requests(kSetd, fourcc("mfSS")).size(), 6u);
}

// 0.9 * 0.8 differs in its last bit from 0.9 * 4 / 5, 0.9 - 0.9 * 0.2,
// 0.9 / 1.25 and every float form of either factor.
TEST_F(EnginewatchUpdate, OilRuleWritesEightTenthsOfTheThrottleJustRead) {
  host.world.SetReal(fourcc("thro"), 0.9);
  Set({.rpm = 2500, .oilTemp = 30, .cht = 150});
  Update();
  // The second update starts from what the first one wrote, so the throttle goes from 0.9 to about
  // 0.72 and on to about 0.576.
  Update();
  host.world.SetReal(fourcc("thro"), 0.3);  // the pilot moves the lever
  Update();
  // This update and the next each sit exactly on one bound, rpm 2000 and then oil 45, so neither
  // may write. That is why three writes are expected from five updates.
  Set({.rpm = 2000, .oilTemp = 30, .cht = 150});
  Update();
  Set({.rpm = 2500, .oilTemp = 45, .cht = 150});
  Update();

  // Multiplied one step at a time in doubles, like the updates themselves, so that rounding
  // accumulates in the same way and the comparison can be exact.
  const double first = 0.9 * 0.8, second = first * 0.8, third = 0.3 * 0.8;
  const auto writes = Requests(kSetd, fourcc("thro"));
  ASSERT_EQ(writes.size(), 3u);
  const double before[] = {0.9, first, 0.3}, after[] = {first, second, third};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto* w = writes[i];
    // Must be an ASSERT: the next lines dereference both optionals.
    ASSERT_TRUE(w->before && w->written);
    EXPECT_EQ(RealText(w->before->real), RealText(before[i])) << i;
    EXPECT_EQ(RealText(w->written->real), RealText(after[i])) << i;
  }
  EXPECT_EQ(host.world.Real(fourcc("thro")), third);
  EXPECT_EQ(CallsOf<host::ShowTextCall>().size(), 3u);

  // Its own record: not the throttle read's, nor any other request's.
  EXPECT_EQ(writes[1]->record, writes[0]->record);
  EXPECT_EQ(writes[2]->record, writes[0]->record);
  // Skipping the writes leaves the four reads of each update and the oil rule's own throttle read,
  // and none of them may use the record that carries the write.
  for (const auto* r : CallsOf<host::SendRequestCall>()) {
    if (r->sent.operation == kSetd) continue;
    EXPECT_NE(r->record, writes[0]->record) << host::CodeText(r->sent.variable);
  }
}

// ---------------------------------------------------------------------------

class EnginewatchWarnings : public EnginewatchTest {};

TEST_F(EnginewatchWarnings, SoundStepFollowsTheStatusOfTheStoredHandle) {
  Set({.cht = 200});  // warning 3 alone
  Update();
  Texts expected = Prologue({.cht = 200});
  for (const char* t : {"SoundStatus(0, -> 0)", "LoadSound(\"test.wav\", -> 1)", "StartSound(1, 0.75)"})
    expected.push_back(t);
  for (const auto& t : Texts{Request("setd", "mfSS", "0"), Request("setd", "mfSS", "3"),
                             "ShowText(\"CHT too hight!\", 30)"})
    expected.push_back(t);
  EXPECT_EQ(CallTexts(), expected);

  std::vector<host::StartSoundCall> started;
  std::vector<std::string> loaded;
  // Copies the start and load details out before ClearCalls, so they add up over all updates while
  // each returned list covers only the calls since the last clearing.
  auto soundCalls = [&] {
    Texts t = CallsTo({"SoundStatus", "LoadSound", "StartSound"});
    for (const auto* s : CallsOf<host::StartSoundCall>()) started.push_back(*s);
    for (const auto* l : CallsOf<host::LoadSoundCall>()) loaded.push_back(l->file.value_or("(null)"));
    host.ClearCalls();
    return t;
  };
  soundCalls();  // the first warning's
  host.world.soundStatusOf[1] = 1;
  Update();
  EXPECT_THAT(soundCalls(), ElementsAre("SoundStatus(1, -> 1)"));
  // Status 0 for a handle already loaded makes the plug-in load the file again and start the new
  // handle 2 instead of restarting 1.
  host.world.soundStatusOf[1] = 0;
  Update();
  EXPECT_THAT(soundCalls(), ElementsAre("SoundStatus(1, -> 0)", "LoadSound(\"test.wav\", -> 2)",
                                        "StartSound(2, 0.75)"));
  // A negative status counts as busy too: only 0 leads to a load.
  host.world.soundStatusOf[2] = -1;
  Update();
  EXPECT_THAT(soundCalls(), ElementsAre("SoundStatus(2, -> -1)"));

  ASSERT_EQ(started.size(), 2u);
  // 0x3F400000 is the float 0.75 bit for bit, so a level that is merely close would fail.
  for (const host::StartSoundCall& s : started) EXPECT_EQ(std::bit_cast<std::uint32_t>(s.level), 0x3F400000u);
  EXPECT_THAT(loaded, ElementsAre("test.wav", "test.wav"));
}

TEST_F(EnginewatchWarnings, EachWarningAndTheOilRuleRunTheSoundStep) {
  // Set for handle 1 only. Handle 0 still reports 0, so the first warning loads and starts the
  // sound, and the two steps after it find handle 1 busy and only query it.
  host.world.soundStatusOf[1] = 1;  // playing once loaded
  Set({.stateFlag = 1, .rpm = 2500, .oilTemp = 30, .carbHeat = 1, .cht = 100});
  Update();
  EXPECT_THAT(CallsTo({"SoundStatus", "LoadSound", "StartSound", "ShowText"}),
              ElementsAre("SoundStatus(0, -> 0)", "LoadSound(\"test.wav\", -> 1)", "StartSound(1, 0.75)",
                          "ShowText(\"Carburator should be OFF\", 30)", "SoundStatus(1, -> 1)",
                          "ShowText(\"Light touch on the throttle, please!\", 30)",
                          "SoundStatus(1, -> 1)", "ShowText(\"Oil T too low!\", 30)"));
}

// Each "mfSS" send writes the operation, the variable and the int32 in the
// first 4 value bytes, nothing else: every other byte is as the host left it.
TEST_F(EnginewatchWarnings, MfssWritesTouchNothingButTheirOwnFields) {
  host.scribble.on = true;
  host.world.soundStatus = 1;
  Set({.stateFlag = 1, .rpm = 2500, .oilTemp = 30, .carbHeat = 1, .cht = 100});  // 4, 5, oil
  Update();
  Set({.cht = 200});  // 3
  Update();

  const auto sends = Requests(kSetd, fourcc("mfSS"));
  // Three warnings with two sends each; the oil rule adds none.
  ASSERT_EQ(sends.size(), 6u);
  VarRequest previous{};  // zero at load
  for (std::size_t i = 0; i < sends.size(); ++i) {
    // Starts from the record as the host returned it after the previous send, garbage included,
    // and overwrites just the three fields the plug-in may touch. A send that cleared or rebuilt
    // the record would differ in the other bytes.
    VarRequest expected = previous;
    expected.operation = kSetd;
    expected.variable = fourcc("mfSS");
    // Sends come in pairs, so an even index is the write of 0 and an odd one the write of 3.
    expected.value.integer = i % 2 == 0 ? 0 : 3;
    EXPECT_EQ(Hex(sends[i]->sent), Hex(expected)) << "send " << i;
    EXPECT_EQ(sends[i]->record, sends[0]->record);
    previous = sends[i]->returned;
  }
  // The throttle write stands fifth because the oil rule runs after both warnings of the first
  // update. The "3 -> 0" after it belongs to the second update, where mfSS still holds 3.
  EXPECT_THAT(Writes(), ElementsAre("mfSS unset -> 0", "mfSS 0 -> 3", "mfSS 3 -> 0", "mfSS 0 -> 3",
                                  "thro 0.5 -> 0.4", "mfSS 3 -> 0", "mfSS 0 -> 3"));
}

}  // namespace
