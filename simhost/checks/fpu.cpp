// fpu (Win32): every registered callback at the x87 precisions and rounding
// modes hosts leave, against a fresh thread's: the same service calls and
// the same results. What a call leaves in the FPU is the contract check's.
#include <map>

#include "call_digest.h"
#include "fpu.h"
#include "support.h"

using namespace checks;

namespace {

constexpr std::uint16_t kOtherModes[] = {host::fpu::k24BitPrecision, host::fpu::k64BitPrecision,
                                         host::fpu::kRoundDown, host::fpu::kRoundUp,
                                         host::fpu::kRoundTowardZero};

constexpr double kPitches[] = {0.05, 0.3, -1.2, 1.5707963, 100.0, 1e6, 1.8e6, 1e22, 1e300, 1.7976931348623157e308};

struct ModePass {
  std::map<host::Callback, std::uint64_t> digests;  // of the calls each callback made
};

// A fresh instance of the plug-in, every callback in every plain host state
// with the x87 control word at `word`.
ModePass Exercised(const CheckOptions& o, std::uint16_t word) {
  host::Host host;
  CheckOptions at = o;
  at.x87ControlWord = word;
  // A host of its own: the library is unloaded after each mode, so that
  // every mode starts from the plug-in's load-time state.
  const int p = StartPlugin(host, at);
  ModePass pass;
  std::map<host::Callback, host::Digest> digests;
  for (host::Callback c : KnownCallbacks(host.Plugin(p))) digests[c];
  Exercise(
      host, p, host.world,
      [&](host::Callback c, auto&& call) {
        crash_guard::Doing("%s at %s", host::NameOf(c), host::fpu::X87ModeName(word));
        host.ClearCalls();
        call();
        for (const host::Call& made : host.Calls()) digests[c].Add(made);
      },
      &digests);
  // The camera placed with the eye moved back, so that the pitch's tangent
  // reaches the result, at pitches up to the largest double.
  const auto has = [&](host::Callback c) { return digests.count(c) != 0; };
  if (has(host::Callback::CameraCallback)) {
    host.world.activeCamera = fourcc("intr");
    if (has(host::Callback::KeyCallback))
      for (int press = 0; press < 3; ++press) host.CallKey(p, 77, 1);
    for (double pitch : kPitches) {
      crash_guard::Doing("CameraCallback at pitch %g and %s", pitch, host::fpu::X87ModeName(word));
      const double position[3] = {10, 20, 30}, angles[2] = {pitch, 1.2};
      double result[3] = {};
      host.ClearCalls();
      host.CallCamera(p, position, angles, result);
      host::Digest& digest = digests[host::Callback::CameraCallback];
      for (const host::Call& made : host.Calls()) digest.Add(made);
      digest.AddValue(result);
    }
  }
  for (const auto& [c, digest] : digests) pass.digests[c] = digest.Value();
  return pass;
}

}  // namespace

CheckResult FpuCheck(const CheckOptions& o) {
  const ModePass fresh = Exercised(o, host::fpu::kFreshThread);
  if (fresh.digests.empty()) return Pass("no callback to call");
  Findings f;
  for (std::uint16_t word : kOtherModes) {
    const ModePass other = Exercised(o, word);
    for (const auto& [c, digest] : fresh.digests)
      if (other.digests.at(c) != digest)
        f.Warn(std::string(host::NameOf(c)) + ": results differ at " + host::fpu::X87ModeName(word));
  }
  std::vector<std::string> names;
  for (const auto& [c, digest] : fresh.digests) names.emplace_back(host::NameOf(c));
  return f.Result(Join(names) + (names.size() == 1 ? " gives" : " give") +
                  " the same service calls and results at 24-bit and 64-bit precision and in every rounding mode");
}
