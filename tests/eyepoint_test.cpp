// Eyepoint as the host sees it: the camera block, the eye-point keys, the
// camera pass with its exact doubles, and the animation feed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "../eyepoint/trunc_int32.h"
#include "plugin_host.h"
#include "trig.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

constexpr double kPi = 3.1415926;
constexpr double kStep = kPi / 180;
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr int kLeft = 75, kRight = 77, kUp = 72, kDown = 80, kEnd = 79;

// Round-trip texts: equal exactly when the bits are (up to NaN payloads),
// and a failure shows every digit.
std::string R(double v) { return simhost::RealText(v); }
std::string F(float v) { return simhost::FloatText(v); }

// The plug-in's eye-point offsets as the test tracks them, same doubles,
// same operations in the same order.
struct Offsets {
  double heading = -0.28;
  double pitch = 0.42;
  double distance = 0.0;
  double height = 0.3;
};

// What one camera pass must hand the host.
struct Pass {
  double triple[3];
  Position3 placed;  // OffsetPosition's answer
  double result[3];
  float pitch, heading;
};

Pass Expected(const Offsets& o, const double (&position)[3], const double (&angles)[2],
              bool positionIsResult = false) {
  Pass e;
  const double t = trig::Tan(angles[0]);
  const double d = o.distance - t * o.distance;
  e.triple[0] = 0.0;
  e.triple[1] = kPi + angles[1];
  e.triple[2] = d;
  e.placed = simhost::OffsetPositionRule(position, e.triple);
  e.result[0] = e.placed.v[0];
  e.result[1] = e.placed.v[1];
  e.result[2] = t * d + (positionIsResult ? e.placed.v[2] : position[2]) + o.height;
  e.pitch = static_cast<float>(o.pitch + angles[0]);
  e.heading = static_cast<float>(o.heading + angles[1]);
  return e;
}

std::string Triple(const double (&v)[3]) {
  return "(" + R(v[0]) + ", " + R(v[1]) + ", " + R(v[2]) + ")";
}

constexpr double kPosition[3] = {100.5, -20.25, 7.75};
// With eyeDistance 0.1 + 0.1 + 0.1 these tell apart any other order of the
// sums, d computed as eyeDistance * (1 - t), and float rounding of the parts.
constexpr double kAngles[2] = {-0.3, 1.2};

class EyepointTest : public PluginHostTest {
 protected:
  void SetUp() override {
    eye = LoadAndStart("eyepoint");
    host.world.SetAircraftName("KT-27");
    host.ClearCalls();
  }

  void Key(int key, int modifier) { host.CallKey(eye, key, modifier); }
  void KeyInIntr(int key, int modifier, int times = 1) {
    host.world.activeCamera = fourcc("intr");
    for (int i = 0; i < times; ++i) Key(key, modifier);
  }

  std::array<double, 3> Camera(const double (&position)[3], const double (&angles)[2]) {
    std::array<double, 3> result{-999.0, -999.0, -999.0};
    host.CallCamera(eye, position, angles, result.data());
    return result;
  }

  void ExpectPlaced(const Pass& e, const std::array<double, 3>& result) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(R(result[i]), R(e.result[i])) << "result[" << i << "]";
    ASSERT_TRUE(host.world.viewDirection.has_value());
    EXPECT_EQ(F((*host.world.viewDirection)[0]), F(e.pitch)) << "pitch";
    EXPECT_EQ(F((*host.world.viewDirection)[1]), F(e.heading)) << "heading";
  }

  // A pass whose angles cancel the expected offsets: the view direction is
  // exactly (0, 0) only if both offsets are right to the last bit, and the
  // result shows eyeDistance and eyeHeight.
  void ExpectOffsets(const Offsets& o) {
    const double angles[2] = {-o.pitch, -o.heading};
    const auto result = Camera(kPosition, angles);
    ExpectPlaced(Expected(o, kPosition, angles), result);
  }

  // The SetPartAnimation calls of the last pass, as name=value.
  std::vector<std::string> Animations() const {
    std::vector<std::string> set;
    for (const auto& c : host.Calls()) {
      if (c.service != "SetPartAnimation") continue;
      EXPECT_EQ(c.args.at(0), "user-aircraft");
      set.push_back(c.args.at(1).substr(1, c.args.at(1).size() - 2) + "=" + c.args.at(2));
    }
    return set;
  }

  int eye = -1;
};

// ---- DLLInit, MessageCallback, QueryCallback

TEST_F(EyepointTest, RegistersIntrAfterStoringItsCallbacks) {
  ASSERT_EQ(host.world.registrations.size(), 1u);
  const auto& r = host.world.registrations[0];
  EXPECT_EQ(r.plugin, eye);
  EXPECT_EQ(r.registration, host.Plugin(eye).registration);
  EXPECT_EQ(r.classCode, fourcc("came"));
  EXPECT_EQ(r.itemCode, fourcc("intr"));
  EXPECT_THAT(r.callbackSlotsSetBefore, ElementsAre(4, 17, 24, 25));
  EXPECT_EQ(host.CameraOwner(fourcc("intr")), eye);
}

TEST_F(EyepointTest, CameIntrAnswersWithTheHostBlock) {
  auto& block = host.Plugin(eye).pluginBlock;
  std::int32_t* answer = nullptr;
  host.CallMessage(eye, fourcc("came"), fourcc("intr"), &answer);
  const std::string reference = std::to_string(host.Plugin(eye).referenceNumber);
  EXPECT_THAT(CallTexts(), ElementsAre("GetPluginBlock(" + reference + ")"));
  EXPECT_EQ(answer, block.data());
  EXPECT_EQ(block[0], fourcc("intr"));
  for (std::size_t i = 1; i < block.size(); ++i)
    EXPECT_EQ(static_cast<std::uint32_t>(block[i]), 0xA5A5A5A5u) << "word " << i;
}

TEST_F(EyepointTest, OtherMessagePairsDoNothing) {
  const std::pair<FourCC, FourCC> pairs[] = {
      {fourcc("came"), fourcc("cock")}, {fourcc("came"), 0},
      {fourcc("intr"), fourcc("came")}, {fourcc("CAME"), fourcc("intr")},
      {0, fourcc("intr")},              {fourcc("came"), fourcc("rtni")},
      {fourcc("came"), fourcc("INTR")}, {fourcc("emac"), fourcc("intr")}};
  std::int32_t sentinel = 0;
  for (const auto& [classCode, itemCode] : pairs) {
    std::int32_t* answer = &sentinel;
    host.CallMessage(eye, classCode, itemCode, &answer);
    EXPECT_EQ(answer, &sentinel)
        << simhost::CodeText(classCode) << "/" << simhost::CodeText(itemCode);
  }
  EXPECT_TRUE(host.Calls().empty());
  for (std::int32_t word : host.Plugin(eye).pluginBlock)
    EXPECT_EQ(static_cast<std::uint32_t>(word), 0xA5A5A5A5u);
}

TEST_F(EyepointTest, QueryAnswersZero) {
  EXPECT_EQ(host.CallQuery(eye), 0);
  KeyInIntr(kRight, 0);
  Camera(kPosition, kAngles);
  host.ClearCalls();
  EXPECT_EQ(host.CallQuery(eye), 0);
  EXPECT_TRUE(host.Calls().empty());
}

// ---- KeyCallback

struct KeyRow {
  const char* name;
  int key;
  int modifier;
  void (*apply)(Offsets&);  // null: the key changes nothing
};

class EyepointKeys : public EyepointTest, public ::testing::WithParamInterface<KeyRow> {};

// Each row is pressed with another camera active (nothing may change), then
// twice with "intr" active, so that a row which sets rather than adds shows.
TEST_P(EyepointKeys, ChangeTheOffsetsOnlyWhileIntrIsActive) {
  const KeyRow& row = GetParam();
  Offsets expected;
  host.world.activeCamera = fourcc("cock");
  Key(row.key, row.modifier);
  EXPECT_THAT(CallTexts(), ElementsAre("CurrentCamera(-> 'cock')"));
  ExpectOffsets(expected);

  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE("press " + std::to_string(press));
    host.world.activeCamera = fourcc("intr");
    host.ClearCalls();
    Key(row.key, row.modifier);
    EXPECT_THAT(CallTexts(), ElementsAre("CurrentCamera(-> 'intr')"));
    if (row.apply) row.apply(expected);
    ExpectOffsets(expected);
  }
}

const KeyRow kKeyRows[] = {
    {"Left", kLeft, 0, [](Offsets& o) { o.heading -= kStep; }},
    {"Right", kRight, 0, [](Offsets& o) { o.heading += kStep; }},
    {"Up", kUp, 0, [](Offsets& o) { o.pitch -= kStep; }},
    {"Down", kDown, 0, [](Offsets& o) { o.pitch += kStep; }},
    {"LeftModified", kLeft, 1, [](Offsets& o) { o.distance -= 0.1; }},
    {"RightModified", kRight, 1, [](Offsets& o) { o.distance += 0.1; }},
    {"UpModified", kUp, 1, [](Offsets& o) { o.height -= 0.1; }},
    {"DownModified", kDown, 1, [](Offsets& o) { o.height += 0.1; }},
    {"End", kEnd, 0, [](Offsets& o) { o.heading = 0.0; o.pitch = 0.0; }},
    {"EndModified", kEnd, 1, nullptr},
    {"LeftModifier2", kLeft, 2, nullptr},
    {"UpModifierMinus1", kUp, -1, nullptr},
    {"RightModifier257", kRight, 257, nullptr},
    {"Home", 71, 0, nullptr},
    {"PageUp", 73, 0, nullptr},
    {"Keypad5", 76, 0, nullptr},
    {"PageDown", 81, 0, nullptr},
    {"LeftReleased", kLeft | 0x80, 0, nullptr},
    {"LeftPlus256", kLeft + 256, 0, nullptr},
    {"Zero", 0, 0, nullptr},
    {"Negative", -kLeft, 0, nullptr},
};

void PrintTo(const KeyRow& row, std::ostream* os) { *os << row.name; }

INSTANTIATE_TEST_SUITE_P(Rows, EyepointKeys, ::testing::ValuesIn(kKeyRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EyepointTest, KeysNeedExactlyTheIntrCamera) {
  const FourCC others[] = {fourcc("cock"), fourcc("INTR"), fourcc("rtni"), fourcc("intr") + 1, 0};
  for (FourCC camera : others) {
    host.world.activeCamera = camera;
    for (int key : {kLeft, kRight, kUp, kDown, kEnd})
      for (int modifier : {0, 1}) Key(key, modifier);
  }
  ExpectOffsets(Offsets{});
}

// The offsets live for the whole load: never limited, not reset by passes
// for any aircraft nor by DLLKill, and End clears only the two angles.
TEST_F(EyepointTest, OffsetsAccumulateWithoutLimitForTheWholeLoad) {
  Offsets o;
  KeyInIntr(kRight, 0, 400);  // heading past 2 pi
  for (int i = 0; i < 400; ++i) o.heading += kStep;
  KeyInIntr(kDown, 0, 200);  // pitch past pi / 2
  for (int i = 0; i < 200; ++i) o.pitch += kStep;
  KeyInIntr(kLeft, 1, 50);
  for (int i = 0; i < 50; ++i) o.distance -= 0.1;
  KeyInIntr(kUp, 1, 60);
  for (int i = 0; i < 60; ++i) o.height -= 0.1;
  ExpectOffsets(o);

  host.world.SetAircraftName("KT-2");
  Camera(kPosition, kAngles);
  host.world.ApplyCameraRequest();
  host.CallKill(eye);
  host.world.SetAircraftName("KT-27");
  ExpectOffsets(o);

  KeyInIntr(kEnd, 0);
  o.heading = 0.0;
  o.pitch = 0.0;
  ExpectOffsets(o);
}

// ---- CameraCallback

TEST_F(EyepointTest, FirstPassUsesTheInitialOffsets) {
  const double position[3] = {1.5, 2.5, 7.75};
  const auto result = Camera(position, kAngles);
  ASSERT_TRUE(host.world.viewDirection.has_value());
  EXPECT_EQ(F((*host.world.viewDirection)[0]), F(static_cast<float>(kAngles[0] + 0.42)));
  EXPECT_EQ(F((*host.world.viewDirection)[1]), F(static_cast<float>(kAngles[1] - 0.28)));
  // eyeDistance 0: no distance in the triple, and only eyeHeight is added.
  const double triple[3] = {0.0, kPi + kAngles[1], 0.0};
  const Position3 placed = simhost::OffsetPositionRule(position, triple);
  EXPECT_THAT(CallTexts(), ::testing::Contains("OffsetPosition(" + Triple(position) + ", " +
                                               Triple(triple) + ", -> " + Triple(placed.v) + ")"));
  EXPECT_EQ(R(result[0]), R(placed.v[0]));
  EXPECT_EQ(R(result[1]), R(placed.v[1]));
  EXPECT_EQ(R(result[2]), R(position[2] + 0.3));
}

TEST_F(EyepointTest, FullPassCallsTheServicesInOrder) {
  Offsets o;
  KeyInIntr(kRight, 1, 3);
  for (int i = 0; i < 3; ++i) o.distance += 0.1;
  host.world.SetReal(fourcc("rpm1"), 2700);
  host.world.SetReal(fourcc("sped"), 100);
  host.world.SetReal(fourcc("alti"), 1500);
  host.world.SetReal(fourcc("vsi_"), -1);
  host.world.SetReal(fourcc("thro"), 1.0);
  host.ClearCalls();

  const auto result = Camera(kPosition, kAngles);
  const Pass e = Expected(o, kPosition, kAngles);
  ExpectPlaced(e, result);
  EXPECT_THAT(CallTexts(),
              ElementsAre("GetUserAircraft()", "GetObjectName(user-aircraft, \"KT-27\", 32)",
                          "ObjectValue(user-aircraft)", "NamedPart(user-aircraft, \"head\")",
                          "OffsetPosition(" + Triple(kPosition) + ", " + Triple(e.triple) +
                              ", -> " + Triple(e.placed.v) + ")",
                          "SetViewDirection(" + F(e.pitch) + ", " + F(e.heading) + ", 0)",
                          "SendRequest('getd', 'rpm1', 2700)", "SendRequest('getd', 'sped', 100)",
                          "SendRequest('getd', 'alti', 1500)", "SendRequest('getd', 'vsi_', -1)",
                          "SendRequest('getd', 'thro', 1)",
                          "SetPartAnimation(user-aircraft, \"rpm_aig\", 24)",
                          "SetPartAnimation(user-aircraft, \"sped_aig01\", 16)",
                          "SetPartAnimation(user-aircraft, \"alti_aig\", 15)",
                          "SetPartAnimation(user-aircraft, \"vsi_aig02\", 30)",
                          "SetPartAnimation(user-aircraft, \"thro_aig\", 30)",
                          "SetPartAnimation(user-aircraft, \"arm_left\", 30)"));

  // Each read's record, zero at load, carries exactly the fields of its row.
  struct Row {
    FourCC code;
    FourCC valueType;
    std::int32_t index, format;
    bool named;
  };
  const Row rows[] = {{fourcc("rpm1"), kReal, 1, 6, false},
                      {fourcc("sped"), 0, 0, 6, true},
                      {fourcc("alti"), 0, 0, 6, true},
                      {fourcc("vsi_"), 0, 0, 6, true},
                      {fourcc("thro"), 0, 0, 0, true}};
  std::vector<const simhost::ServiceCall*> requests;
  for (const auto& c : host.Calls())
    if (c.service == "SendRequest") requests.push_back(&c);
  ASSERT_EQ(requests.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const FourCC code = rows[i].code;
    VarRequest want{};
    want.operation = kGetd;
    want.variable = code;
    want.valueType = rows[i].valueType;
    want.index = rows[i].index;
    want.format = rows[i].format;
    if (rows[i].named) want.variable2 = code;
    EXPECT_EQ(std::memcmp(&requests[i]->sent, &want, sizeof want), 0) << simhost::CodeText(code);
  }
}

TEST_F(EyepointTest, SameArrayAsPositionAndResult) {
  Offsets o;
  KeyInIntr(kRight, 1, 3);
  for (int i = 0; i < 3; ++i) o.distance += 0.1;
  double shared[3] = {kPosition[0], kPosition[1], kPosition[2]};
  host.CallCamera(eye, shared, kAngles, shared);
  const Pass e = Expected(o, kPosition, kAngles, /*positionIsResult=*/true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(R(shared[i]), R(e.result[i])) << "member " << i;
  // Guard: with the position as handed in, the third member would differ.
  EXPECT_NE(R(e.result[2]), R(Expected(o, kPosition, kAngles).result[2]));
}

struct NameCase {
  const char* label;
  std::array<char, 32> bytes;
  bool isKt27;
};

std::array<char, 32> NameBytes(const char* text, char fill = '\0') {
  std::array<char, 32> bytes;
  bytes.fill(fill);
  std::memcpy(bytes.data(), text, std::strlen(text) + (fill ? 0 : 1));
  return bytes;
}

std::array<char, 32> Kt27ThenJunkAfterNul() {
  auto bytes = NameBytes("KT-27", 'Z');
  bytes[5] = '\0';
  return bytes;
}

class EyepointNames : public EyepointTest, public ::testing::WithParamInterface<NameCase> {};

// Every pass for another name asks for "cock", and every pass, whatever the
// name, places the camera and sets the view direction alike.
TEST_P(EyepointNames, OnlyKt27KeepsTheCameraAndAllArePlaced) {
  const NameCase& c = GetParam();
  host.world.aircraftName = c.bytes;
  const Pass e = Expected(Offsets{}, kPosition, kAngles);
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    host.ClearCalls();
    host.world.viewDirection.reset();
    const auto result = Camera(kPosition, kAngles);
    ExpectPlaced(e, result);
    const auto texts = CallTexts();
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ(texts[3], "NamedPart(user-aircraft, \"head\")");
    if (c.isKt27) {
      EXPECT_THAT(texts[4], ::testing::StartsWith("OffsetPosition("));
      EXPECT_FALSE(host.world.requestedCamera.has_value());
    } else {
      EXPECT_EQ(texts[4], "SelectCamera('cock')");
      EXPECT_THAT(texts[5], ::testing::StartsWith("OffsetPosition("));
      EXPECT_EQ(host.world.requestedCamera, fourcc("cock"));
    }
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "SelectCamera('cock')"), c.isKt27 ? 0 : 1);
    host.world.ApplyCameraRequest();
  }
}

// The host may leave the 32 bytes unterminated: that is another name, and
// on the sanitize preset a read past the plug-in's buffer would abort.
const NameCase kNames[] = {
    {"Kt27", NameBytes("KT-27"), true},
    {"Kt27WithJunkAfterTheNul", Kt27ThenJunkAfterNul(), true},
    {"LowerCase", NameBytes("kt-27"), false},
    {"TrailingBlank", NameBytes("KT-27 "), false},
    {"TrailingLetter", NameBytes("KT-27X"), false},
    {"Prefix", NameBytes("KT-2"), false},
    {"Empty", NameBytes(""), false},
    {"UnterminatedKt27", NameBytes("KT-27", 'X'), false},
    {"UnterminatedOther", NameBytes("", 'K'), false},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

INSTANTIATE_TEST_SUITE_P(Names, EyepointNames, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Animation feed

struct FeedCase {
  const char* name;
  double rpm, speed, alt, vs, thr;
  std::int32_t rpmValue, speedValue, altitudeValue, climbValue, throttleValue;
};

std::vector<std::string> AnimationTexts(std::int32_t rpm, std::int32_t speed, std::int32_t alt,
                                        std::int32_t climb, std::int32_t thr) {
  return {"rpm_aig=" + std::to_string(rpm),    "sped_aig01=" + std::to_string(speed),
          "alti_aig=" + std::to_string(alt),   "vsi_aig02=" + std::to_string(climb),
          "thro_aig=" + std::to_string(thr),   "arm_left=" + std::to_string(thr)};
}

class EyepointFeed : public EyepointTest, public ::testing::WithParamInterface<FeedCase> {
 protected:
  void SetVariables(double rpm, double speed, double alt, double vs, double thr) {
    host.world.SetReal(fourcc("rpm1"), rpm);
    host.world.SetReal(fourcc("sped"), speed);
    host.world.SetReal(fourcc("alti"), alt);
    host.world.SetReal(fourcc("vsi_"), vs);
    host.world.SetReal(fourcc("thro"), thr);
  }
};

// The same values for the KT-27 and any other aircraft. On the sanitize
// preset UBSan halts on any out-of-range float-to-int conversion.
TEST_P(EyepointFeed, SetsTheSixAnimations) {
  const FeedCase& c = GetParam();
  SetVariables(c.rpm, c.speed, c.alt, c.vs, c.thr);
  for (const char* name : {"KT-27", "KT-27X"}) {
    SCOPED_TRACE(name);
    host.world.SetAircraftName(name);
    host.ClearCalls();
    Camera(kPosition, kAngles);
    EXPECT_THAT(Animations(), ElementsAreArray(AnimationTexts(c.rpmValue, c.speedValue,
                                                              c.altitudeValue, c.climbValue,
                                                              c.throttleValue)));
  }
}

const FeedCase kFeedCases[] = {
    {"SpecValues", 2700, 100, 1500, 0, 1.0, 24, 16, 15, 0, 30},
    {"SmallestUnitDescent", 0, 0, 999, -1, 0.5, 0, 0, 29, 30, 15},
    {"NegativeAltitudeFullDescent", 0, 0, -250, -2000, 0, 0, 0, -7, 14, 0},
    {"WholeThousandsFullClimb", 0, 0, 2000, 2000, 0, 0, 0, 0, 14, 0},
    {"TowardZero", -2700, -100, -1999, 1e-9, -0.05, -24, -16, -29, 0, -1},
    {"TinyDescentLargeInRange", 0, 1e10, 999999, -1e-300, 71582788, 0, 1660000000, 29, 30,
     2147483640},
    // Beyond the int32 range: saturation. The altitude's whole thousands are
    // the same int32 conversion, so they saturate too.
    {"HugeSaturate", 1e300, -1e300, 3e12, 1e300, -1e300, kMax, kMin, kMax, kMax, kMin},
    {"HugeNegativeAltitude", 0, 0, -3e12, 0, 0, 0, 0, kMin, 0, 0},
    {"InfinitiesSaturate", -kInf, kInf, -kInf, kInf, kInf, kMin, kMax, kMin, kMax, kMax},
    {"NaNGivesZero", kNaN, kNaN, kNaN, kNaN, kNaN, 0, 0, 0, 0, 0},
    // (-inf + 2000) x a - (-inf) x b is NaN.
    {"DescentFromMinusInfinity", 0, 0, 0, -kInf, 0, 0, 0, 0, 0, 0},
};

void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, EyepointFeed, ::testing::ValuesIn(kFeedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EyepointFeed, ReadTheHostDoesNotFillKeepsThePreviousValue) {
  Camera(kPosition, kAngles);  // nothing set: every record still holds 0
  EXPECT_THAT(Animations(), ElementsAreArray(AnimationTexts(0, 0, 0, 0, 0)));

  SetVariables(2700, 100, 1500, 0, 1.0);
  host.ClearCalls();
  Camera(kPosition, kAngles);
  EXPECT_THAT(Animations(), ElementsAreArray(AnimationTexts(24, 16, 15, 0, 30)));

  host.world.variables.erase(fourcc("alti"));
  host.world.variables.erase(fourcc("thro"));
  host.world.SetReal(fourcc("rpm1"), 1000);
  host.world.SetReal(fourcc("sped"), 200);
  host.world.SetReal(fourcc("vsi_"), 2000);
  host.ClearCalls();
  Camera(kPosition, kAngles);
  EXPECT_THAT(Animations(), ElementsAreArray(AnimationTexts(8, 33, 15, 14, 30)));
}

// The conversion itself at the edges of the int32 range.
TEST(EyepointTruncToInt32, DefinedForEveryDouble) {
  const struct {
    double x;
    std::int32_t want;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {-0.0, 0},
      {5e-324, 0},
      {2147483647.0, kMax},
      {std::nextafter(2147483648.0, 0.0), kMax},
      {2147483648.0, kMax},
      {-2147483648.0, kMin},
      {std::nextafter(-2147483649.0, 0.0), kMin},
      {-2147483649.0, kMin},
      {1e300, kMax},
      {-1e300, kMin},
      {kInf, kMax},
      {-kInf, kMin},
      {kNaN, 0},
      {-kNaN, 0},
  };
  for (const auto& c : cases) {
    volatile double x = c.x;  // convert at run time, where UBSan watches
    EXPECT_EQ(TruncToInt32(x), c.want) << R(c.x);
  }
}

// ---- OffsetPosition's return by value on Win32

#if defined(_WIN32) && defined(__i386__)
// Calls fn(hidden, position, offset) as the plug-ins' compiler does for a
// 24-byte result and reports how far the callee moved esp: the host's
// convention is that the caller removes all three arguments, the hidden
// result pointer included, so the callee must leave esp untouched.
extern "C" void* eyepoint_test_call_returning_struct(const void* fn, void* hidden,
                                                     const void* position, const void* offset,
                                                     std::int32_t* espMoved);
asm(R"(
  .text
  .globl _eyepoint_test_call_returning_struct
_eyepoint_test_call_returning_struct:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl 20(%ebp)
  pushl 16(%ebp)
  pushl 12(%ebp)
  movl %esp, %ebx
  call *8(%ebp)
  movl %esp, %ecx
  subl %ebx, %ecx
  movl 24(%ebp), %edx
  movl %ecx, (%edx)
  leal -4(%ebp), %esp
  popl %ebx
  popl %ebp
  ret
)");
#endif

class EyepointServices : public PluginHostTest {};

// The plug-in's side of the convention is checked on every callback by the
// stand-in's trampoline; this is the stand-in's side, which the plug-in's
// camera pass relies on.
TEST_F(EyepointServices, OffsetPositionLeavesTheHiddenPointerToTheCaller) {
#if defined(_WIN32) && defined(__i386__)
  const double position[3] = {100.5, -20.25, 7.75};
  const double offset[3] = {0.25, 4.3415926, -1.5};
  Position3 out{{-1.0, -1.0, -1.0}};
  std::int32_t espMoved = -1;
  void* returned = eyepoint_test_call_returning_struct(
      reinterpret_cast<const void*>(simhost::Host::ServicesTable().OffsetPosition), &out, &position,
      &offset, &espMoved);
  EXPECT_EQ(espMoved, 0) << "4 would mean the callee popped the hidden pointer";
  EXPECT_EQ(returned, &out);
  const Position3 want = simhost::OffsetPositionRule(position, offset);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(R(out.v[i]), R(want.v[i])) << "member " << i;
#else
  GTEST_SKIP() << "the hidden result pointer convention is the 32-bit Windows host's";
#endif
}

}  // namespace
