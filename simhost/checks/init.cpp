// init: the entry points in the host's order, and what DLLInit writes.
#include <nlohmann/json.hpp>

#include "init_faults.h"
#include "plugin_info_fields.h"
#include "support.h"
#include "text.h"

using namespace checks;

namespace {

// Given the same type as the plug-in's answer, so that the comparison below is between two signed
// 32-bit numbers.
constexpr std::int32_t kSdkVersion = PLUGIN_SDK_VERSION;

std::string FieldText(const host::LoadedPlugin& p, std::size_t offset) {
  return host::QuotedText(p.InfoText(offset));
}

}  // namespace

// Makes the entry point calls itself, one by one, to keep what each returns. Nothing is judged
// until DLLInit is back, so one wrong answer does not hide the later ones.
CheckResult InitCheck(const CheckOptions& o) {
  host::Host host;
  const int index = LoadPlugin(host, o);
  host::LoadedPlugin& p = host.Plugin(index);
  const std::int32_t reference = p.referenceNumber;
  // Set before each call, so that a crash report names the entry point that was running.
  crash_guard::Doing("DLLGetSDKVersion");
  const std::int32_t sdk = host.CallGetSDKVersion(index);
  crash_guard::Doing("DLLGetReferenceNumber before DLLInitPrivate");
  // Asked before the plug-in has been handed its number, so the value is reported but not judged.
  const std::int32_t before = host.CallGetReferenceNumber(index);
  crash_guard::Doing("DLLInitPrivate");
  const std::int32_t returned = host.CallInitPrivate(index, p.table, reference);
  crash_guard::Doing("DLLGetReferenceNumber after DLLInitPrivate");
  const std::int32_t after = host.CallGetReferenceNumber(index);
  crash_guard::Doing("DLLInit");
  // The return value is only reported; what DLLInit wrote is judged through InitFaults.
  const std::int32_t init = host.CallInit(index, &p.Callbacks(), &p.Info(), p.registration);

  Findings f;
  const std::string ref = std::to_string(reference);
  if (sdk != kSdkVersion)
    f.Warn("reports SDK version " + std::to_string(sdk) + "; this host's is " + std::to_string(kSdkVersion));
  if (returned != reference)
    f.Warn("DLLInitPrivate returned " + std::to_string(returned) + ", not the reference number " + ref);
  // A FAIL, where a wrong return value from DLLInitPrivate is just a WARN: this is the number the
  // plug-in gives when asked after it was handed one.
  if (after != reference)
    f.Fail("DLLGetReferenceNumber gives " + std::to_string(after) + " after DLLInitPrivate handed it " + ref);
  // Kept in a variable because the list is used twice: as FAILs here and as "faults" in the
  // details. The mismatches found above are not in that list.
  const std::vector<std::string> faults = host::InitFaults(p);
  for (const std::string& fault : faults) f.Fail(fault);
  std::vector<std::string> set;
  // Slots that were written, but with a null pointer; they are listed and marked rather than left
  // out.
  const std::vector<int> null = p.NullCallbackSlots();
  for (int slot : p.CallbackSlotsSet()) {
    // Slots past the callback table are not callbacks, so they neither appear in the text nor keep
    // the warning below from being given.
    if (slot >= static_cast<int>(kPluginCallbackSlots)) continue;
    const char* name = host::CallbackName(slot);
    // A slot 30 without a known name and holding null would read "30 (unknown to this host)
    // (NULL)".
    set.push_back(std::to_string(slot) + (name ? std::string(" ") + name : " (unknown to this host)") +
                  (std::find(null.begin(), null.end(), slot) != null.end() ? " (NULL)" : ""));
  }
  if (set.empty()) f.Warn("set no callback, so the host never calls it");
  nlohmann::ordered_json callbacks = nlohmann::ordered_json::array();
  for (int slot : p.CallbackSlotsSet()) {
    // The same bound as in the loop above, so that the text and the details list the same slots.
    if (slot >= static_cast<int>(kPluginCallbackSlots)) continue;
    const char* name = host::CallbackName(slot);
    // A slot without a known name gets a JSON null as its callback, which a reader can tell from
    // any name.
    callbacks.push_back({{"slot", slot},
                         {"callback", name ? nlohmann::ordered_json(name) : nlohmann::ordered_json()},
                         {"null", std::find(null.begin(), null.end(), slot) != null.end()}});
  }
  CheckResult result = f.Result("SDK " + std::to_string(sdk) + "; reference number " + std::to_string(before) +
                  " before DLLInitPrivate, " + std::to_string(after) + " after; DLLInit returned " +
                  std::to_string(init) + "; " + FieldText(p, host::kInfoNameOffset) + " " +
                  FieldText(p, host::kInfoVersionOffset) + "; callbacks set: " + (set.empty() ? "none" : Join(set)));
  // Strings that come from the plug-in may not be valid UTF-8, on which dump throws by default;
  // the replace handler puts U+FFFD in place of the bad bytes. The indent of -1 keeps it on one
  // line.
  result.details = nlohmann::ordered_json{{"sdkVersion", sdk},
                                          {"referenceBefore", before},
                                          {"referenceAfter", after},
                                          {"initResult", init},
                                          {"callbacks", callbacks},
                                          {"faults", faults}}
                       .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return result;
}
