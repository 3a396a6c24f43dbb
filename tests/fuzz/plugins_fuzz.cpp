// Drives Eyepoint and Enginewatch through the host stand-in with arbitrary
// sequences of keys, camera passes, updates and world changes, and checks
// after every pass what must hold whatever the input: the service calls in
// their fixed order, two "mfSS" writes with every warning, the throttle cut
// to exactly 0.8 of the value read, the animation values, the camera
// placement, and no call of a slot not modelled here.
//
// Both libraries are loaded once per process and keep their static state
// from input to input, as in the simulator. The checks depend on that state
// only through what the host saw (the values the requests returned) and
// through a mirror of the eye-point offsets and the sound handle that
// follows the plug-ins from load.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host.h"
#include "text.h"
#include "trig.h"

namespace {

using host::Call;
using host::Host;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Created once in LLVMFuzzerInitialize and not deleted. The checks reach the calls recorded and
// the world through it.
Host* theHost = nullptr;
int eyepoint = -1, enginewatch = -1;

// The plug-ins' state that outlives an input, mirrored since load.
struct EyeOffsets {
  // These must equal the plug-in's own starting values, or the first camera pass fails. Only
  // KeyPass changes them and only CameraPass reads them; heading and pitch are in radians.
  double heading = -0.28, pitch = 0.42, distance = 0.0, height = 0.3;
} eye;
// Not reset between inputs, because the plug-in keeps its handle too. A new input can therefore
// begin with a handle from an earlier world, and SoundStep expects the plug-in to ask about
// exactly that one.
SoundHandle soundHandle = 0;

// Sounds loaded in this input; the world, and its handles, are fresh for every input.
SoundHandle soundsLoaded = 0;

const char* passName = "";

// Lists the calls still recorded and aborts, which libFuzzer reports as a crash and saves the
// input for. The list is useful only while the calls have not been cleared, so End clears them
// last.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "plugins_fuzz: %s: %s\ncalls of the pass:\n", passName, what.c_str());
  for (const auto& c : theHost->Calls()) std::fprintf(stderr, "  %s\n", host::CallText(c).c_str());
  std::abort();
}

// The message is built only when the check fails.
#define REQUIRE(ok, what) \
  do {                    \
    if (!(ok)) Fail(what); \
  } while (false)

// Stricter than ==: 0.0 and -0.0 differ, and a NaN equals only a NaN with the same payload.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
// Equal to the last bit; any NaN matches any NaN, as the order of operands
// may pick another payload.
bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || SameBits(a, b); }
bool Same(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) ||
         std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// "KT-27" and its NUL in the first six bytes; nothing further counts.
bool IsKt27(const std::array<char, 32>& name) {
  // The NUL is part of the comparison, so "KT-270" and "KT-27 " do not match, while "KT-27"
  // followed by a NUL and leftover bytes does.
  const char target[6] = {'K', 'T', '-', '2', '7', '\0'};
  for (int i = 0; i < 6; ++i)
    if (name[i] != target[i]) return false;
  return true;
}

// Double to animation value: toward zero, NaN 0, saturating at the bounds.
std::int32_t AnimationValue(double x) {
  // True only for NaN. It has to come first: NaN fails both range checks below and would reach the
  // cast, which is undefined for it.
  if (x != x) return 0;
  // Truncating before the range checks keeps values just past a bound in range: 2147483647.5
  // becomes 2147483647 and is cast, while 2147483648.0 saturates.
  const double whole = std::trunc(x);
  if (whole > 2147483647.0) return kMax;
  if (whole < -2147483648.0) return kMin;
  return static_cast<std::int32_t>(whole);
}

// ---- Input

template <class T, std::size_t N>
T Pick(FuzzedDataProvider& in, const T (&table)[N]) {
  // The range includes both ends, hence N - 1. Adding to a table or reordering it changes which
  // entry an existing input selects.
  return table[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

double AnyDouble(FuzzedDataProvider& in) {
  // threshold_seeds.py picks from this table by index.
  static const double kEdges[] = {
      0.0, -0.0, kNaN, -kNaN, kInf, -kInf,
      std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
      std::numeric_limits<double>::lowest(), 1400, 171, 45, 2000, 800, 90, 20, 21,
      std::nextafter(1400.0, kInf), std::nextafter(171.0, kInf), std::nextafter(45.0, 0.0),
      std::nextafter(2000.0, kInf), 2147483647.5, 2147483648.0, -2147483648.5, -2147483649.0,
      2147483648000.0, -2147483649000.0, 1e300, -1e300, 3.1415926 / 2, -2000, 1.0, 0.5};
  // Four sources: any bit pattern, a listed edge, a value of ordinary size, and a whole number,
  // which can hit a threshold exactly.
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
    // The edges include thresholds and their neighbours, such as 1400 and the next double above
    // it, and altitudes whose thousandth leaves the 32-bit range: 2147483648000 / 1000 =
    // 2147483648.
    case 1: return Pick(in, kEdges);
    case 2: return in.ConsumeFloatingPointInRange(-5000.0, 5000.0);
    default: return in.ConsumeIntegralInRange(-3000, 5000);
  }
}

std::int32_t AnyInt32(FuzzedDataProvider& in) {
  // Half the draws stay near zero, because flags and statuses are tested against 0, which a draw
  // over the full range would almost never give.
  return in.ConsumeBool() ? in.ConsumeIntegralInRange(-2, 3) : in.ConsumeIntegral<std::int32_t>();
}

FourCC AnyCamera(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: return fourcc("intr");
    case 1: return fourcc("cock");
    default: return in.ConsumeIntegral<std::int32_t>();
  }
}

// ---- One pass's calls, in order

class Calls {
 public:
  // Made after the host has run the callback, so the calls are already recorded. It also sets the
  // name that Fail prints.
  Calls(const char* name, int plugin) : plugin_(plugin) { passName = name; }

  // The next call, which must be to T's service.
  template <class T>
  const T& Next() {
    // Takes the recorded calls one by one. The type asked for decides which service is due, so the
    // sequence of Next calls in a pass is itself the check of the order.
    const auto& calls = theHost->Calls();
    const char* service = host::NameOf(T::kService);
    if (next_ >= calls.size()) Fail(std::string("ended where ") + service + " was due");
    // Advanced before the messages are built, so they number calls from 1.
    const Call& c = calls[next_++];
    text_ = host::CallText(c);
    const T* payload = c.As<T>();
    if (!payload) Fail("call " + std::to_string(next_) + " is " + text_ + ", not " + service);
    if (c.plugin != plugin_) Fail("call " + std::to_string(next_) + " made for another plug-in");
    // This refers to the host's own record of the call, so callers must be done with it before End
    // clears the calls.
    return *payload;
  }

  // Text of the call Next returned last, for messages.
  const std::string& Text() const { return text_; }

  const host::SendRequestCall& Request(FourCC operation, FourCC variable) {
    const auto& c = Next<host::SendRequestCall>();
    // Both codes must match: a read of the right variable in the wrong place fails, and so does a
    // write where a read is due.
    REQUIRE(c.sent.operation == operation && c.sent.variable == variable,
            text_ + " is not '" + host::CodeText(operation) + "' '" + host::CodeText(variable) + "'");
    return c;
  }

  // Also what every pass owes: no unmodelled call, no stack fault, nothing left over.
  void End() {
    const auto& calls = theHost->Calls();
    if (next_ != calls.size()) Fail("unexpected " + host::CallText(calls[next_]));
    REQUIRE(theHost->UnmodelledSlotsCalled().empty(), "a slot not modelled here was called");
    REQUIRE(theHost->ContractFaults().empty(), "calling contract: " + theHost->ContractFaultTexts().front());
    // Last, so that a failure above can still list the calls, and needed so that the next pass
    // starts counting from an empty record.
    theHost->ClearCalls();
  }

 private:
  int plugin_;
  std::size_t next_ = 0;
  std::string text_;
};

// ---- Eyepoint

void KeyPass(FuzzedDataProvider& in) {
  // Besides the keys that act, the table has keys that must do nothing, among them values that
  // share low bits with 75: 75 | 0x80 is 203 and 75 + 256 is 331. The mirror below compares the
  // whole number.
  static const std::int32_t kKeys[] = {75, 77, 72, 80, 79, 71, 73, 76, 81, 75 | 0x80, 75 + 256,
                                        0, -75};
  const std::int32_t key = in.ConsumeBool() ? Pick(in, kKeys) : in.ConsumeIntegral<std::int32_t>();
  const std::int32_t modifier = in.ConsumeBool() ? in.ConsumeIntegralInRange(-1, 2)
                                                 : in.ConsumeIntegral<std::int32_t>();
  theHost->CallKey(eyepoint, key, modifier);

  Calls calls("key pass", eyepoint);
  const FourCC active = theHost->world.activeCamera;
  // REQUIRE evaluates the message after the condition, so Text() is that of the call Next has just
  // taken. The other checks rely on this too.
  REQUIRE(calls.Next<host::CurrentCameraCall>().camera == active, calls.Text() + " is not the active camera");
  calls.End();

  // With any other camera active the plug-in still asks for the camera, but the offsets must stay
  // as they are.
  if (active != fourcc("intr")) return;
  // One degree in radians, with this short value of pi. CameraPass compares to the last bit, so
  // the constant and the one-step-at-a-time additions must round as the plug-in's do; a count of
  // steps times kStep would drift from it.
  constexpr double kStep = 3.1415926 / 180;
  // Modifiers other than 0 and 1 change nothing. From the start, key 75 with modifier 0 moves
  // heading from -0.28 to about -0.29745.
  if (modifier == 0) {
    if (key == 75) eye.heading -= kStep;
    if (key == 77) eye.heading += kStep;
    if (key == 72) eye.pitch -= kStep;
    if (key == 80) eye.pitch += kStep;
    // Resets to zero, not to the starting -0.28 and 0.42, and leaves distance and height alone.
    if (key == 79) eye.heading = eye.pitch = 0.0;
  } else if (modifier == 1) {
    if (key == 75) eye.distance -= 0.1;
    if (key == 77) eye.distance += 0.1;
    if (key == 72) eye.height -= 0.1;
    if (key == 80) eye.height += 0.1;
  }
}

void CameraPass(FuzzedDataProvider& in) {
  double position[3], angles[2];
  for (double& v : position) v = AnyDouble(in);
  for (double& v : angles) v = AnyDouble(in);
  const bool shared = in.ConsumeBool();  // the host may hand one array for both
  // Values that show up in the comparison if the plug-in leaves an element of the result
  // unwritten.
  double separate[3] = {-999.0, -999.0, -999.0};
  double* result = shared ? position : separate;
  // Copied before the call, because with a shared array the plug-in writes its result over the
  // position.
  const double given[3] = {position[0], position[1], position[2]};
  const bool kt27 = IsKt27(theHost->world.aircraftName);
  // Cleared so that a camera request or view direction found after the call was made by this call,
  // not by an earlier pass.
  theHost->world.requestedCamera.reset();
  theHost->world.viewDirection.reset();
  theHost->CallCamera(eyepoint, position, angles, result);

  Calls calls("camera pass", eyepoint);
  calls.Next<host::GetUserAircraftCall>();
  const auto& name = calls.Next<host::GetObjectNameCall>();
  REQUIRE(name.object.isUserAircraft && name.capacity == 32, calls.Text() + " is not the user aircraft's, 32");
  REQUIRE(calls.Next<host::ObjectValueCall>().object.isUserAircraft, calls.Text() + " is not the user aircraft's");
  REQUIRE(calls.Next<host::NamedPartCall>().part == "head", calls.Text() + " is not \"head\"");
  // The aircraft's name decides only whether a camera is selected. The reads, animations and
  // placement that follow are the same for every aircraft.
  if (!kt27) {
    REQUIRE(calls.Next<host::SelectCameraCall>().camera == fourcc("cock"), calls.Text() + " is not 'cock'");
    REQUIRE(theHost->world.requestedCamera == fourcc("cock"), "no \"cock\" camera asked for");
  } else {
    REQUIRE(!theHost->world.requestedCamera, "a camera asked for the KT-27");
  }
  calls.Next<host::OffsetPositionCall>();
  REQUIRE(calls.Next<host::SetViewDirectionCall>().third == 0, calls.Text() + ": third argument not 0");
  double read[5];
  const FourCC kReads[5] = {fourcc("rpm1"), fourcc("sped"), fourcc("alti"), fourcc("vsi_"),
                            fourcc("thro")};
  // The expected values are computed from what the requests returned, not from the world, so they
  // hold for variables that were erased or set as the other kind.
  for (int i = 0; i < 5; ++i) read[i] = calls.Request(kGetd, kReads[i]).returned.value.real;

  const double rpm = read[0], speed = read[1], alt = read[2], vs = read[3], thr = read[4];
  const double thousands = alt / 1000;
  // The part of the altitude past whole thousands: 1500 gives 1.5 - 1 = 0.5 and the needle 30 *
  // 0.5 = 15. Beyond the 32-bit range the whole part saturates: 2147483648 - 2147483647 = 1 gives
  // 30. NaN stays NaN and ends as 0.
  const double fraction = thousands - static_cast<double>(AnimationValue(thousands));
  const std::int32_t throttle = AnimationValue(thr * 30);
  // In the order the plug-in must set them. For "vsi_aig02", 500 gives 3.636, so 3; -1000 gives
  // 1000 * 0.01533333 + 7.27273 = 22.606, so 22. NaN fails vs >= 0, takes the second formula and
  // ends as 0.
  const struct {
    const char* name;
    std::int32_t value;
  } animations[6] = {
      {"rpm_aig", AnimationValue(rpm * 0.0089)},
      {"sped_aig01", AnimationValue(speed * 0.166)},
      {"alti_aig", AnimationValue(30 * fraction)},
      {"vsi_aig02", vs >= 0 ? AnimationValue(vs * 0.00727273)
                            : AnimationValue((vs + 2000) * 0.01533333 - vs * 0.00727273)},
      {"thro_aig", throttle},
      {"arm_left", throttle}};
  for (const auto& a : animations) {
    const auto& c = calls.Next<host::SetPartAnimationCall>();
    REQUIRE(c.object.isUserAircraft && c.name == a.name && c.value == a.value,
            calls.Text() + " is not " + a.name + " = " + std::to_string(a.value));
  }
  calls.End();

  // Placement from the offsets as the keys left them.
  const double t = trig::Tan(angles[0]);
  // Kept in this form because distance * (1 - t) can round differently. With distance 0.1 and a
  // zero angle, t is 0 and d is 0.1.
  const double d = eye.distance - t * eye.distance;
  const double triple[3] = {0.0, 3.1415926 + angles[1], d};
  const Position3 placed = host::OffsetPositionRule(given, triple);
  // The third element adds t * d and the height to the position's third value. With a shared array
  // the offset call has already overwritten that value when it is read, so the placed one counts;
  // with separate arrays the given one does.
  const double want[3] = {placed.v[0], placed.v[1],
                          t * d + (shared ? placed.v[2] : given[2]) + eye.height};
  for (int i = 0; i < 3; ++i)
    REQUIRE(Same(result[i], want[i]), "result[" + std::to_string(i) + "] is " +
                                          host::RealText(result[i]) + ", not " +
                                          host::RealText(want[i]));
  const auto& view = theHost->world.viewDirection;
  // The test of view comes first, as it is empty if no direction was set. Each sum is made in
  // double and narrowed to float once; adding floats could differ in the last bit.
  REQUIRE(view && Same((*view)[0], static_cast<float>(eye.pitch + angles[0])) &&
              Same((*view)[1], static_cast<float>(eye.heading + angles[1])),
          "view direction off the offsets");
}

void MessagePass(FuzzedDataProvider& in) {
  const bool ours = in.ConsumeBool();
  const FourCC classCode = ours ? fourcc("came") : in.ConsumeIntegral<std::int32_t>();
  const FourCC itemCode = ours ? fourcc("intr") : AnyCamera(in);
  std::int32_t sentinel = 0;
  // The plug-in gets the address of this pointer. If it still points at the sentinel afterwards,
  // the message was not answered.
  std::int32_t* answer = &sentinel;
  auto& block = theHost->Plugin(eyepoint).pluginBlock.block;
  // Zeroed so that an "intr" left by an earlier message cannot pass for an answer to this one.
  block.fill(0);
  theHost->CallMessage(eyepoint, classCode, itemCode, &answer);

  Calls calls("message pass", eyepoint);
  // Tests the codes themselves rather than `ours`, since the arbitrary draws can also produce this
  // pair.
  if (classCode == fourcc("came") && itemCode == fourcc("intr")) {
    REQUIRE(calls.Next<host::GetPluginBlockCall>().reference == theHost->Plugin(eyepoint).referenceNumber,
            calls.Text() + " is not the reference number");
    REQUIRE(answer == block.data() && block[0] == fourcc("intr"), "camera block not answered");
  } else {
    REQUIRE(answer == &sentinel && block[0] == 0, "answered another pair");
  }
  calls.End();
  REQUIRE(theHost->CallQuery(eyepoint) == 0, "query answered non-zero");
  // The calls were cleared just above, so this End shows that the query made none.
  Calls("query", eyepoint).End();
}

// ---- Enginewatch

void SoundStep(Calls& calls) {
  REQUIRE(calls.Next<host::SoundStatusCall>().sound == soundHandle, calls.Text() + " is not the stored handle's");
  const auto& w = theHost->world;
  const auto of = w.soundStatusOf.find(soundHandle);
  // A status set for this handle overrides the general one. Non-zero ends the step after the
  // single status call; zero means the sound is loaded and started again.
  if ((of != w.soundStatusOf.end() ? of->second : w.soundStatus) != 0) return;
  const auto& load = calls.Next<host::LoadSoundCall>();
  // Handles count from 1 in each input, whatever the old handle was. The mirror moves on here, so
  // a second warning in the same pass must ask about the new handle.
  soundHandle = ++soundsLoaded;
  REQUIRE(load.file == "test.wav" && load.handle == soundHandle, calls.Text() + " is not test.wav as the next handle");
  const auto& started = calls.Next<host::StartSoundCall>();
  REQUIRE(started.sound == soundHandle && std::bit_cast<std::uint32_t>(started.level) == 0x3F400000u,
          "sound not started at level 0.75");
}

void TextStep(Calls& calls, const char* text) {
  const auto& shown = calls.Next<host::ShowTextCall>();
  REQUIRE(shown.text == text && shown.duration == 30, calls.Text() + " is not " + text + " for 30");
}

void MfssWrite(Calls& calls, std::int32_t value) {
  const auto& c = calls.Request(kSetd, fourcc("mfSS"));
  // Checks the value the plug-in sent; the next check covers what the host stored, which must also
  // be of integer kind.
  REQUIRE(c.sent.value.integer == value, "\"mfSS\" sent " + std::to_string(c.sent.value.integer) +
                                             ", not " + std::to_string(value));
  REQUIRE(c.written && c.written->isInteger && c.written->integer == value, "\"mfSS\" not written as an integer");
}

void Warning(Calls& calls, const char* text) {
  // The sound comes before the writes and the text after them.
  SoundStep(calls);
  MfssWrite(calls, 0);
  MfssWrite(calls, 3);
  TextStep(calls, text);
}

// Warnings and "mfSS" writes over the whole pass, apart from the order
// derived above: each warning text comes right after the two writes, 0 then
// 3; the oil text comes without them.
void CheckWarningWrites() {
  // Reads the calls without taking them, so it must run before End clears them.
  const auto& calls = theHost->Calls();
  std::vector<std::int32_t> mfss;  // values sent since the last text
  std::size_t warnings = 0, sends = 0;
  for (const auto& c : calls) {
    if (const auto* r = c.As<host::SendRequestCall>();
        r && r->sent.operation == kSetd && r->sent.variable == fourcc("mfSS")) {
      mfss.push_back(r->sent.value.integer);
      ++sends;
    }
    const auto* t = c.As<host::ShowTextCall>();
    if (!t) continue;
    const bool oil = t->text == "Oil T too low!";
    if (!oil) ++warnings;
    REQUIRE((oil ? mfss.empty() : mfss == std::vector<std::int32_t>{0, 3}),
            host::CallText(c) + " without its own \"mfSS\" writes");
    // Each text uses up the writes before it, so one pair cannot serve two warnings. Writes after
    // the last text remain and fail the check below.
    mfss.clear();
  }
  REQUIRE(mfss.empty() && sends == 2 * warnings, "\"mfSS\" writes without a warning");
}

void UpdatePass() {
  const bool kt27 = IsKt27(theHost->world.aircraftName);
  // Copied before the call, like the name, so the expectations rest on the world the plug-in was
  // given.
  const std::int32_t stateFlag = theHost->world.stateFlag;
  theHost->CallUpdate(enginewatch);

  Calls calls("update", enginewatch);
  CheckWarningWrites();
  calls.Next<host::GetUserAircraftCall>();
  const auto& name = calls.Next<host::GetObjectNameCall>();
  REQUIRE(name.object.isUserAircraft && name.capacity == 32, calls.Text() + " is not the user aircraft's, 32");
  const auto& state = calls.Next<host::ObjectStateCall>();
  REQUIRE(state.object.isUserAircraft && state.state == stateFlag, calls.Text() + " is not the state flag");
  // For any other aircraft the update ends here, without reading a variable.
  if (!kt27) return calls.End();

  const double rpm = calls.Request(kGetd, fourcc("rpm1")).returned.value.real;
  const double oilTemp = calls.Request(kGetd, fourcc("oilT")).returned.value.real;
  const std::int32_t carbHeat = calls.Request(kGetd, fourcc("chSw")).returned.value.integer;
  const double cht = calls.Request(kGetd, fourcc("eCHT")).returned.value.real;
  // The flag also decides the limit: rpm 1850 at cht 91 is a ratio of about 20.3, which warns with
  // the flag set and not without it.
  const double limit = stateFlag != 0 ? 20.0 : 21.0;
  if (stateFlag != 0) {
    // The comparisons are strict, so exactly 1400 does not warn, and a NaN makes them false and
    // warns of nothing.
    if (carbHeat != 0 && rpm > 1400) Warning(calls, "Carburator should be OFF");
  } else {
    if (cht > 171) Warning(calls, "CHT too hight!");
  }
  // cht > 90 is tested before the division, so the divisor is never zero. This warning can follow
  // one from above in the same pass: with no flag, cht 172 and rpm 3700 give both, as 3700 / 172
  // is about 21.5.
  if (rpm > 800 && cht > 90 && rpm / cht > limit)
    Warning(calls, "Light touch on the throttle, please!");
  if (oilTemp < 45 && rpm > 2000) {
    // Read only in this branch, and before the sound step. A throttle of 0.5 must be written back
    // as 0.5 * 0.8 = 0.4.
    const double throttle = calls.Request(kGetd, fourcc("thro")).returned.value.real;
    SoundStep(calls);
    const double cut = throttle * 0.8;
    const auto& write = calls.Request(kSetd, fourcc("thro"));
    REQUIRE(SameBits(write.sent.value.real, cut),
            "throttle " + host::RealText(throttle) + " cut to " +
                host::RealText(write.sent.value.real) + ", not " + host::RealText(cut));
    REQUIRE(write.written && !write.written->isInteger && SameBits(write.written->real, cut),
            "throttle write lost on the way");
    TextStep(calls, "Oil T too low!");
  }
  calls.End();
}

// ---- The world

void ChangeWorld(FuzzedDataProvider& in) {
  auto& w = theHost->world;
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0: {  // a name, the KT-27's often
      static const char* const kNames[] = {"KT-27", "kt-27", "KT-27 ", "KT-2", "KT-270", ""};
      if (in.ConsumeBool()) {
        w.SetAircraftName(Pick(in, kNames));
      } else {  // any 32 bytes, unterminated included
        const auto bytes = in.ConsumeBytes<char>(32);
        // ConsumeBytes returns fewer than 32 bytes when the input runs short, so the array is
        // filled first and the rest of the name is still determined by the input.
        w.aircraftName.fill(static_cast<char>(in.ConsumeIntegral<std::uint8_t>()));
        std::copy(bytes.begin(), bytes.end(), w.aircraftName.begin());
      }
      break;
    }
    case 1: w.stateFlag = AnyInt32(in); break;
    case 2:
      // Sets either the general status or that of one handle from 0 to 3: 0 is the handle before
      // any load, 1 to 3 are the first an input loads.
      if (in.ConsumeBool())
        w.soundStatus = AnyInt32(in);
      else
        w.soundStatusOf[in.ConsumeIntegralInRange(0, 3)] = AnyInt32(in);
      break;
    case 3: w.activeCamera = AnyCamera(in); break;
    case 4: w.ApplyCameraRequest(); break;
    case 5: {  // any value for any variable the plug-ins use, of either kind
      static const FourCC kCodes[] = {fourcc("rpm1"), fourcc("oilT"), fourcc("eCHT"),
                                      fourcc("thro"), fourcc("sped"), fourcc("alti"),
                                      fourcc("vsi_"), fourcc("chSw"), fourcc("mfSS")};
      const FourCC code = Pick(in, kCodes);
      const bool otherKind = in.ConsumeIntegralInRange(0, 7) == 0;
      // != flips the kind: an integer variable is normally set as an integer, and as a real in the
      // one draw of eight where otherKind is true.
      const bool integer = host::IsIntegerVariable(code) != otherKind;
      if (integer)
        w.SetInteger(code, AnyInt32(in));
      else
        w.SetReal(code, AnyDouble(in));
      break;
    }
    default: {  // the host no longer fills it: the record keeps what it had
      static const FourCC kAll[] = {fourcc("rpm1"), fourcc("oilT"), fourcc("eCHT"), fourcc("thro"),
                                    fourcc("sped"), fourcc("alti"), fourcc("vsi_"), fourcc("chSw")};
      // "mfSS" is not in this list because the passes expect only writes of it, never a read.
      w.variables.erase(Pick(in, kAll));
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // libFuzzer calls this once, before any input, so the plug-ins start a single time.
  theHost = new Host;  // for the whole process, like the plug-ins' state
  eyepoint = theHost->LoadAndStart(KT27_EYEPOINT);
  enginewatch = theHost->LoadAndStart(KT27_ENGINEWATCH);
  passName = "start";
  REQUIRE(theHost->UnmodelledSlotsCalled().empty(), "start-up called a slot not modelled here");
  REQUIRE(theHost->ContractFaults().empty(), "start-up broke the calling contract");
  // Start-up calls are not compared one by one; they are dropped so that the first pass sees only
  // its own.
  theHost->ClearCalls();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Carried over into the fresh world, because the plug-ins are started only once and would not
  // register their codes again.
  const auto registered = theHost->world.registeredCodes;
  theHost->world = host::World{};
  theHost->world.registeredCodes = registered;
  theHost->ClearCalls();
  // Restarts with the world's handles, while eye and soundHandle are left alone because the
  // plug-ins keep theirs.
  soundsLoaded = 0;

  FuzzedDataProvider in(data, size);
  // Each turn consumes at least the byte that picks the step, so the loop ends. If the input runs
  // out within a pass, the provider returns default values and the pass is still checked to its
  // end.
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0: KeyPass(in); break;
      case 1: CameraPass(in); break;
      case 2: UpdatePass(); break;
      case 3: MessagePass(in); break;
      // Takes both 4 and 5, so the world changes in two of six steps.
      default: ChangeWorld(in); break;
    }
  }
  return 0;
}
