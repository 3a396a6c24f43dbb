#include "init_faults.h"

#include <algorithm>

#include "callback_registry.h"
#include "plugin_info_fields.h"

namespace host {

namespace {

// Offsets from `from` on whose byte is no longer the canary.
template <class Block>
std::vector<std::size_t> WrittenFrom(const Block& block, std::size_t from) {
  std::vector<std::size_t> offsets;
  for (std::size_t i = from; i < block.size(); ++i)
    if (block[i] != kCanaryByte) offsets.push_back(i);
  return offsets;
}

// "0-5, 7-25 (MessageCallback, KeyCallback among them)": runs of slots, then
// the callbacks this host knows by name among them.
std::string SlotsText(const std::vector<int>& slots) {
  std::string runs, names;
  for (std::size_t i = 0; i < slots.size();) {
    std::size_t j = i;
    while (j + 1 < slots.size() && slots[j + 1] == slots[j] + 1) ++j;
    runs += (runs.empty() ? "" : ", ") + std::to_string(slots[i]) +
            (j > i ? (j == i + 1 ? ", " : "-") + std::to_string(slots[j]) : "");
    for (std::size_t k = i; k <= j; ++k)
      if (const char* name = CallbackName(slots[k])) names += (names.empty() ? "" : ", ") + std::string(name);
    i = j + 1;
  }
  if (names.empty()) return runs;
  return runs + " (" + names + (slots.size() == 1 ? ")" : " among them)");
}

}  // namespace

std::vector<std::string> InitFaults(const LoadedPlugin& p) {
  std::vector<std::string> faults;
  if (p.initResult != 1)
    faults.push_back("DLLInit returned " + std::to_string(p.initResult) + ", not 1");
  for (const InfoField& field : kInfoFields) {
    const auto* begin = p.infoBlock.data() + field.offset;
    if (std::find(begin, begin + kPluginInfoTextSize, 0) == begin + kPluginInfoTextSize)
      faults.push_back("PluginInfo " + std::string(field.name) + " (offset " + std::to_string(field.offset) +
                       ") has no NUL inside its " + std::to_string(kPluginInfoTextSize) + " bytes");
  }
  if (const auto past = WrittenFrom(p.infoBlock, sizeof(PluginInfo)); !past.empty())
    faults.push_back("wrote " + std::to_string(past.size()) + " bytes past the " + std::to_string(sizeof(PluginInfo)) +
                     "-byte PluginInfo (offsets " + std::to_string(past.front()) + " to " +
                     std::to_string(past.back()) + ")");
  if (const auto past = WrittenFrom(p.callbackBlock, sizeof(PluginCallbacks)); !past.empty())
    faults.push_back("wrote past the " + std::to_string(kPluginCallbackSlots) + "-slot callback table (slot " +
                     std::to_string(past.front() / sizeof(void*)) + ")");
  if (const std::vector<int> null = p.NullCallbackSlots(); !null.empty())
    faults.push_back(std::string(null.size() == 1 ? "set callback slot " : "set callback slots ") + SlotsText(null) +
                     " to NULL: the host would call address 0 (simhost calls no NULL slot); leave a slot it does not use as the host set it");
  return faults;
}

std::string InitFaultsLine(const LoadedPlugin& p) {
  const std::vector<std::string> faults = InitFaults(p);
  if (faults.empty()) return "";
  std::string line = "check would FAIL init: ";
  for (std::size_t i = 0; i < faults.size(); ++i) line += (i ? "; " : "") + faults[i];
  return line + "; run simhost check";
}

}  // namespace host
