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

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr int kLeft = 75, kRight = 77, kUp = 72, kDown = 80, kEnd = 79;

// Round-trip texts: equal exactly when the bits are (up to NaN payloads),
// and a failure shows every digit.
std::string R(double v) { return host::RealText(v); }
std::string F(float v) { return host::FloatText(v); }

// The eye-point offsets, as literal doubles.
struct Offsets {
  double heading, pitch, distance, height;
};
constexpr Offsets kInitialOffsets{-0.28, 0.42, 0.0, 0.3};

constexpr double kPosition[3] = {100.5, -20.25, 7.75};
// With eyeDistance 0.1 + 0.1 + 0.1 these tell apart any other order of the
// sums, d computed as eyeDistance * (1 - t), and float rounding of the parts.
constexpr double kAngles[2] = {-0.3, 1.2};

// What one camera pass with kPosition and kAngles must hand the host, worked
// out from the camera's formula in doubles (t = tan(-0.3) =
// -0.30933624960962325, pi = 3.1415926):
//   triple    = (0, pi + 1.2, d) with d = eyeDistance - t * eyeDistance
//   result[2] = t * d + z + eyeHeight, z the position's third member, or the
//               host's answer to OffsetPosition when position is result
//   view      = (float(0.42 + -0.3), float(-0.28 + 1.2)) = (0.12f, 0.92f)
// result[0] and result[1] are the host's answer, copied.
struct PassCase {
  const char* name;
  int distanceSteps;  // presses of the right arrow with the modifier first
  bool positionIsResult;
  double tripleHeading, tripleDistance, result2;
};

const PassCase kPassCases[] = {
    // d = 0: t * d = -0, and 7.75 + 0.3 = 8.05.
    {"InitialOffsets", 0, false, 4.3415926, 0.0, 8.05},
    // eyeDistance 0.30000000000000004: d = 0.30000000000000004 + 0.30933624960962325 *
    // 0.30000000000000004 = 0.39280087488288706; t * d = -0.12150842946965157.
    {"ThreeDistanceSteps", 3, false, 4.3415926, 0.39280087488288706, 7.9284924505203485},
    // The host's z: 7.75 + d * cos(0) * cos(4.3415926) = 7.607665537401432.
    {"ThreeDistanceStepsSharedArray", 3, true, 4.3415926, 0.39280087488288706, 7.78615798792178},
};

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

  // The last OffsetPosition call.
  host::OffsetPositionCall Placement() const {
    const auto placements = CallsOf<host::OffsetPositionCall>();
    EXPECT_FALSE(placements.empty());
    return placements.empty() ? host::OffsetPositionCall{} : *placements.back();
  }

  void ExpectView(float pitch, float heading) {
    ASSERT_TRUE(host.world.viewDirection.has_value());
    EXPECT_EQ(F((*host.world.viewDirection)[0]), F(pitch)) << "pitch";
    EXPECT_EQ(F((*host.world.viewDirection)[1]), F(heading)) << "heading";
  }

  // A pass with kPosition and kAngles, against a case of kPassCases.
  void ExpectPass(const PassCase& c, const double (&position)[3], const std::array<double, 3>& result) {
    const host::OffsetPositionCall placed = Placement();
    EXPECT_EQ(R(placed.offset[0]), "0");
    EXPECT_EQ(R(placed.offset[1]), R(c.tripleHeading));
    EXPECT_EQ(R(placed.offset[2]), R(c.tripleDistance));
    EXPECT_EQ(R(result[0]), R(placed.result[0]));
    EXPECT_EQ(R(result[1]), R(placed.result[1]));
    EXPECT_EQ(R(result[2]), R(c.result2));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(R(placed.position[i]), R(position[i])) << "position[" << i << "]";
    ExpectView(0.12f, 0.92f);
  }

  // The offsets, observed without any arithmetic of the test's own: angles
  // that cancel the angle offsets give a view of exactly (0, 0) only if both
  // are right to the last bit; with both angles 0 the tangent is 0, so the
  // triple carries eyeDistance itself and result[2] is eyeHeight itself.
  void ExpectOffsets(const Offsets& o) {
    constexpr double kOrigin[3] = {0.0, 0.0, 0.0};
    const double cancel[2] = {-o.pitch, -o.heading};
    Camera(kOrigin, cancel);
    ExpectView(0.0f, 0.0f);
    const auto result = Camera(kOrigin, {0.0, 0.0});
    EXPECT_EQ(R(Placement().offset[2]), R(o.distance)) << "eyeDistance";
    EXPECT_EQ(R(result[2]), R(o.height)) << "eyeHeight";
  }

  // The SetPartAnimation calls of the last pass, as name=value.
  std::vector<std::string> Animations() const {
    std::vector<std::string> set;
    for (const auto* a : CallsOf<host::SetPartAnimationCall>()) {
      EXPECT_TRUE(a->object.isUserAircraft);
      set.push_back(a->name.value_or("(null)") + "=" + std::to_string(a->value));
    }
    return set;
  }

  int eye = -1;
};

// ---- DLLInit, MessageCallback, QueryCallback

class EyepointStart : public PluginHostTest {};

TEST_F(EyepointStart, RegistersIntrAfterStoringItsCallbacks) {
  const int eye = LoadAndStart("eyepoint");
  const std::string registration = std::to_string(host.Plugin(eye).registration);
  EXPECT_THAT(CallTexts(), ElementsAre("RegisterCode(" + registration + ", 'came', 'intr')"));
  const auto registrations = CallsOf<host::RegisterCodeCall>();
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(host.Calls()[0].plugin, eye);
  EXPECT_THAT(registrations[0]->callbackSlotsSetBefore, ElementsAre(4, 17, 24, 25));
  EXPECT_EQ(host.world.CameraOwner(fourcc("intr")), eye);
}

TEST_F(EyepointTest, CameIntrAnswersWithTheHostBlock) {
  auto& block = host.Plugin(eye).pluginBlock.block;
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
        << host::CodeText(classCode) << "/" << host::CodeText(itemCode);
  }
  EXPECT_TRUE(host.Calls().empty());
  for (std::int32_t word : host.Plugin(eye).pluginBlock.block)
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

// Each step is pi / 180 with pi = 3.1415926 (0.017453292222222222), added
// to or taken from an angle offset in doubles; each distance and height step
// is 0.1. The offsets after one press and after two.
struct KeyRow {
  const char* name;
  int key;
  int modifier;
  Offsets once, twice;
};

class EyepointKeys : public EyepointTest, public ::testing::WithParamInterface<KeyRow> {};

// Each row is pressed with another camera active (nothing may change), then
// twice with "intr" active, so that a row which sets rather than adds shows.
TEST_P(EyepointKeys, ChangeTheOffsetsOnlyWhileIntrIsActive) {
  const KeyRow& row = GetParam();
  host.world.activeCamera = fourcc("cock");
  Key(row.key, row.modifier);
  EXPECT_THAT(CallTexts(), ElementsAre("CurrentCamera(-> 'cock')"));
  ExpectOffsets(kInitialOffsets);

  for (const Offsets& expected : {row.once, row.twice}) {
    SCOPED_TRACE(&expected == &row.once ? "one press" : "two presses");
    host.world.activeCamera = fourcc("intr");
    host.ClearCalls();
    Key(row.key, row.modifier);
    EXPECT_THAT(CallTexts(), ElementsAre("CurrentCamera(-> 'intr')"));
    ExpectOffsets(expected);
  }
}

constexpr Offsets kSame = kInitialOffsets;
const KeyRow kKeyRows[] = {
    {"Left", kLeft, 0, {-0.2974532922222223, 0.42, 0.0, 0.3}, {-0.3149065844444445, 0.42, 0.0, 0.3}},
    {"Right", kRight, 0, {-0.2625467077777778, 0.42, 0.0, 0.3}, {-0.24509341555555555, 0.42, 0.0, 0.3}},
    {"Up", kUp, 0, {-0.28, 0.4025467077777778, 0.0, 0.3}, {-0.28, 0.38509341555555554, 0.0, 0.3}},
    {"Down", kDown, 0, {-0.28, 0.4374532922222222, 0.0, 0.3}, {-0.28, 0.45490658444444443, 0.0, 0.3}},
    {"LeftModified", kLeft, 1, {-0.28, 0.42, -0.1, 0.3}, {-0.28, 0.42, -0.2, 0.3}},
    {"RightModified", kRight, 1, {-0.28, 0.42, 0.1, 0.3}, {-0.28, 0.42, 0.2, 0.3}},
    {"UpModified", kUp, 1, {-0.28, 0.42, 0.0, 0.19999999999999998}, {-0.28, 0.42, 0.0, 0.09999999999999998}},
    {"DownModified", kDown, 1, {-0.28, 0.42, 0.0, 0.4}, {-0.28, 0.42, 0.0, 0.5}},
    // End zeroes the two angles, not back to -0.28 and 0.42.
    {"End", kEnd, 0, {0.0, 0.0, 0.0, 0.3}, {0.0, 0.0, 0.0, 0.3}},
    {"EndModified", kEnd, 1, kSame, kSame},
    {"LeftModifier2", kLeft, 2, kSame, kSame},
    {"UpModifierMinus1", kUp, -1, kSame, kSame},
    {"RightModifier257", kRight, 257, kSame, kSame},
    {"Home", 71, 0, kSame, kSame},
    {"PageUp", 73, 0, kSame, kSame},
    {"Keypad5", 76, 0, kSame, kSame},
    {"PageDown", 81, 0, kSame, kSame},
    {"LeftReleased", kLeft | 0x80, 0, kSame, kSame},
    {"LeftPlus256", kLeft + 256, 0, kSame, kSame},
    {"Zero", 0, 0, kSame, kSame},
    {"Negative", -kLeft, 0, kSame, kSame},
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
  ExpectOffsets(kInitialOffsets);
}

// The offsets live for the whole load: never limited, not reset by passes
// for any aircraft nor by DLLKill, and End clears only the two angles.
TEST_F(EyepointTest, OffsetsAccumulateWithoutLimitForTheWholeLoad) {
  KeyInIntr(kRight, 0, 400);  // heading past 2 pi
  KeyInIntr(kDown, 0, 200);   // pitch past pi / 2
  KeyInIntr(kLeft, 1, 50);
  KeyInIntr(kUp, 1, 60);
  // -0.28 + 400 steps, 0.42 + 200 steps, 0 - 50 x 0.1, 0.3 - 60 x 0.1, one at a time in doubles.
  const Offsets accumulated{6.701316888888863, 3.9106584444444317, -4.999999999999998, -5.699999999999996};
  ExpectOffsets(accumulated);

  host.world.SetAircraftName("KT-2");
  Camera(kPosition, kAngles);
  host.world.ApplyCameraRequest();
  host.CallKill(eye);
  host.world.SetAircraftName("KT-27");
  ExpectOffsets(accumulated);

  KeyInIntr(kEnd, 0);
  ExpectOffsets({0.0, 0.0, accumulated.distance, accumulated.height});
}

// ---- CameraCallback

class EyepointPasses : public EyepointTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(EyepointPasses, PlaceTheCameraByTheFormula) {
  const PassCase& c = GetParam();
  KeyInIntr(kRight, 1, c.distanceSteps);
  host.ClearCalls();
  if (c.positionIsResult) {
    double shared[3] = {kPosition[0], kPosition[1], kPosition[2]};
    host.CallCamera(eye, shared, kAngles, shared);
    ExpectPass(c, kPosition, {shared[0], shared[1], shared[2]});
  } else {
    ExpectPass(c, kPosition, Camera(kPosition, kAngles));
  }
}

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, EyepointPasses, ::testing::ValuesIn(kPassCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EyepointTest, FullPassCallsTheServicesInOrder) {
  KeyInIntr(kRight, 1, 3);
  host.world.SetReal(fourcc("rpm1"), 2700);
  host.world.SetReal(fourcc("sped"), 100);
  host.world.SetReal(fourcc("alti"), 1500);
  host.world.SetReal(fourcc("vsi_"), -1);
  host.world.SetReal(fourcc("thro"), 1.0);
  host.ClearCalls();

  Camera(kPosition, kAngles);
  const auto texts = CallTexts();
  ASSERT_EQ(texts.size(), 17u);
  EXPECT_THAT(texts[4], ::testing::StartsWith("OffsetPosition((100.5, -20.25, 7.75), (0, 4.3415926, "
                                              "0.39280087488288706), -> ("));
  EXPECT_THAT(std::vector<std::string>(texts.begin() + 5, texts.end()),
              ElementsAre("SetViewDirection(0.12, 0.92, 0)",
                          "SendRequest('getd', 'rpm1', 2700)", "SendRequest('getd', 'sped', 100)",
                          "SendRequest('getd', 'alti', 1500)", "SendRequest('getd', 'vsi_', -1)",
                          "SendRequest('getd', 'thro', 1)",
                          "SetPartAnimation(user-aircraft, \"rpm_aig\", 24)",
                          "SetPartAnimation(user-aircraft, \"sped_aig01\", 16)",
                          "SetPartAnimation(user-aircraft, \"alti_aig\", 15)",
                          "SetPartAnimation(user-aircraft, \"vsi_aig02\", 30)",
                          "SetPartAnimation(user-aircraft, \"thro_aig\", 30)",
                          "SetPartAnimation(user-aircraft, \"arm_left\", 30)"));
  EXPECT_THAT(std::vector<std::string>(texts.begin(), texts.begin() + 4),
              ElementsAre("GetUserAircraft()", "GetObjectName(user-aircraft, \"KT-27\", 32)",
                          "ObjectValue(user-aircraft)", "NamedPart(user-aircraft, \"head\")"));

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
  const auto requests = CallsOf<host::SendRequestCall>();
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
    EXPECT_EQ(std::memcmp(&requests[i]->sent, &want, sizeof want), 0) << host::CodeText(code);
  }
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
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    host.ClearCalls();
    host.world.viewDirection.reset();
    const auto result = Camera(kPosition, kAngles);
    ExpectPass(kPassCases[0], kPosition, result);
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
    {"Cruise", 2700, 100, 1500, 0, 1.0, 24, 16, 15, 0, 30},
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
    // Next to truncation steps, so that a change in the last digit of any
    // factor moves a value across one (0.0089 to 0.0088 or 0.0090, 1000 to
    // 999 or 1001, 2000 to 1999 or 2001, and so on). Each input is the double
    // just short of, or just past, a step: 11235.95505617977 x 0.0089 and
    // 6024.096385542166 x 0.166 fall just short of 100 and 1000,
    // 3.333333333333332 x 30 just short of 100.
    {"JustShortOfRpmSpeedThrottleSteps", 11235.95505617977, 6024.096385542166, 0, 0, 3.333333333333332,
     99, 999, 0, 0, 99},
    // 30 x (123.03333333333328 - 123) falls just short of 1, 30 x 0.033333333333333336 just past it.
    {"AltitudeJustShortOfAStep", 0, 0, 123033.33333333328, 0, 0, 0, 0, 0, 0, 0},
    {"AltitudeJustPastAStep", 0, 0, 33.333333333333336, 0, 0, 0, 0, 1, 0, 0},
    // 3299.998762500463 x 0.00727273 falls just short of 24; the next double up, just past it.
    {"ClimbJustShortOfAStep", 0, 0, 0, 3299.998762500463, 0, 0, 0, 0, 23, 0},
    {"ClimbJustPastAStep", 0, 0, 0, 3299.998762500464, 0, 0, 0, 0, 24, 0},
    // (vs + 2000) x 0.01533333 - vs x 0.00727273: just past 30 for -82.706,
    // just short of 26 for -578.947.
    {"DescentJustPastAStep", 0, 0, 0, -82.706, 0, 0, 0, 0, 30, 0},
    {"DescentJustShortOfAStep", 0, 0, 0, -578.947, 0, 0, 0, 0, 25, 0},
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
      reinterpret_cast<const void*>(host::Host::ServicesTable().OffsetPosition), &out, &position,
      &offset, &espMoved);
  EXPECT_EQ(espMoved, 0) << "4 would mean the callee popped the hidden pointer";
  EXPECT_EQ(returned, &out);
  const Position3 want = host::OffsetPositionRule(position, offset);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(R(out.v[i]), R(want.v[i])) << "member " << i;
#else
  GTEST_SKIP() << "the hidden result pointer convention is the 32-bit Windows host's";
#endif
}

}  // namespace
