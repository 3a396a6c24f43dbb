/*
 * Builds the results that checks return, and brings a plug-in to the point where its callbacks can
 * be called. LoadPlugin comes before StartLoaded, which takes the number it returns; StartPlugin
 * does both. A check can then gather its warnings and failures in a Findings, whose Result turns
 * them into one CheckResult.
 */
#include "support.h"

#include <cctype>
#include <fmt/format.h>
#include <cstring>

#include "text.h"

namespace checks {

CheckResult Pass(std::string message) { return {CheckStatus::Pass, std::move(message), std::nullopt, {}}; }
CheckResult Warn(std::string message) { return {CheckStatus::Warn, std::move(message), std::nullopt, {}}; }
CheckResult Fail(std::string message) { return {CheckStatus::Fail, std::move(message), std::nullopt, {}}; }

// `passed` is used only when nothing was added; otherwise the reasons are joined in the order they
// came.
CheckResult Findings::Result(std::string passed) const {
  if (whys_.empty()) return Pass(std::move(passed));
  std::string message;
  for (const auto& why : whys_) message += (message.empty() ? "" : "; ") + why;
  return {status_, message, std::nullopt, {}};
}

std::string KeptText(const std::string& call, long long bytes, std::uint64_t calls, const std::string& over) {
  // Zero calls divide as one, though the text still gives the real count. 1000 bytes over 7 calls
  // reads 142, over 300 calls 3.33.
  const long long n = static_cast<long long>(std::max<std::uint64_t>(calls, 1));
  // Under a byte per call, a whole number would say none.
  const std::string perCall = bytes % n == 0 || bytes / n >= 100 ? std::to_string(bytes / n)
                                                                 : fmt::format("{:.2f}", static_cast<double>(bytes) / n);
  return call + " kept " + std::to_string(bytes) + " bytes more of heap over its " + std::to_string(calls) + " calls " +
         over + ": " + perCall + " bytes per call";
}

std::string Join(const std::vector<std::string>& items, std::size_t most) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A `most` of 0 sets no limit. Five items with `most` 3 give "a, b, c and 2 more".
    if (most && i == most) return text + " and " + std::to_string(items.size() - most) + " more";
    text += (i ? ", " : "") + items[i];
  }
  return text;
}

std::string Lower(std::string text) {
  // Passing a negative char to tolower is undefined, hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

int LoadPlugin(host::Host& host, const CheckOptions& o, host::LoadOptions load) {
  host.SetStackOffset(0);
  host.SetX87ControlWord(o.x87ControlWord);
  crash_guard::Doing("loading the library");
  // Overrides whatever the caller passed; `load` is a copy, so the caller's own options stay as
  // they were.
  load.tripHandedTable = true;
  return host.Load(o.plugin, load);
}

void StartLoaded(host::Host& host, int p) {
  crash_guard::Doing("starting the plug-in (DLLGetSDKVersion, DLLInitPrivate, DLLInit)");
  host.Start(p);
}

int StartPlugin(host::Host& host, const CheckOptions& o, host::LoadOptions load) {
  const int p = LoadPlugin(host, o, load);
  StartLoaded(host, p);
  return p;
}

std::vector<host::Callback> KnownCallbacks(const host::LoadedPlugin& p) {
  const auto set = p.CallbackSlotsSet();
  std::vector<host::Callback> known;
  for (const host::CallbackEntry& e : host::kCallbacks) {
    if (std::find(set.begin(), set.end(), e.slot) == set.end()) continue;
    void* pointer = nullptr;
    // The block is indexed in pointer-sized steps: with 4-byte pointers, slot 3 starts at byte 12.
    // A slot that was set to null is left out below.
    std::memcpy(&pointer, p.callbackBlock.data() + e.slot * sizeof(void*), sizeof pointer);
    if (pointer) known.push_back(e.callback);
  }
  return known;
}

std::vector<std::string> CallbackNames(const std::vector<host::Callback>& callbacks) {
  std::vector<std::string> names;
  for (host::Callback c : callbacks) names.emplace_back(host::NameOf(c));
  return names;
}

void AddContractFaults(Findings& f, const host::Host& host, const std::string& suffix) {
  const std::vector<std::string> texts = host.ContractFaultTexts();
  // Texts and faults are matched by index, so both lists must keep the same order and length.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (host::IsWarning(host.ContractFaults()[i].rule))
      f.Warn(texts[i] + suffix);
    else
      f.Fail(texts[i] + suffix);
  }
}

}  // namespace checks
