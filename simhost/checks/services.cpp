// services: which service slots the plug-in calls while starting and in a
// plain run; a slot not modelled here is a WARN, or under --strict a FAIL.
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "service_registry.h"
#include "tally.h"

#include "support.h"

using namespace checks;

namespace {

// The slots called, each with its count; those not modelled here and those
// called through the handed table marked.
std::string SlotDetails(const host::Host& host) {
  std::map<int, std::pair<std::string, long>> called;
  for (const host::Call& call : host.Calls()) {
    auto& entry = called[call.slot];
    entry.first = host::ServiceName(call);
    ++entry.second;
  }
  nlohmann::ordered_json slots = nlohmann::ordered_json::array();
  for (const auto& [slot, entry] : called)
    slots.push_back({{"slot", slot}, {"service", entry.first}, {"modelled", host::IsModelled(slot)}, {"calls", entry.second}});
  nlohmann::ordered_json kept = nlohmann::ordered_json::array();
  for (const auto& c : host.HandedTableCalls()) kept.push_back({{"slot", c.slot}, {"calls", c.count}});
  return nlohmann::ordered_json{{"slots", slots}, {"throughHandedTable", kept}}.dump();
}

CheckResult WithDetails(CheckResult result, const host::Host& host) {
  result.details = SlotDetails(host);
  return result;
}

}  // namespace

CheckResult ServicesCheck(const CheckOptions& o) {
  host::Host host;
  const int p = StartPlugin(host, o);
  Exercise(host, p, host.world, Named());
  // A plug-in that kept the handed table's address instead of copying it
  // works here, and breaks on a host that frees or moves that table.
  if (!host.HandedTableCalls().empty()) {
    std::vector<host::Host::HandedTableCall> calls = host.HandedTableCalls();
    std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.slot < b.slot; });
    std::vector<std::string> kept;
    for (const auto& c : calls) {
      std::string name;
      for (const host::ServiceEntry& e : host::kServices)
        if (e.slot == c.slot) name = std::string(" ") + e.name;
      kept.push_back(std::to_string(c.slot) + name + host::CallsText(c.count));
    }
    return WithDetails(Fail(std::string(kept.size() == 1 ? "called slot " : "called slots ") + Join(kept) + " through the table handed to DLLInitPrivate after it returned: copy the table"),
                       host);
  }
  crash_guard::Doing("DLLKill");
  host.CallKill(p);
  crash_guard::Doing("unloading the library");
  host.Unload();
  // A call at the wrong time or with a wrong argument depends on what the
  // host does with it.
  Findings misused;
  for (const std::string& m : host.MisuseTexts()) {
    if (o.strict)
      misused.Fail(m + ", and --strict fails it");
    else
      misused.Warn(m);
  }
  if (const std::string unmodelled = host::UnmodelledSlotsText(host.Calls()); !unmodelled.empty()) {
    if (o.strict)
      misused.Fail(unmodelled + ", and --strict fails a call to any such slot");
    else
      misused.Warn(unmodelled + ": answered with 0; what the plug-in did with the answers is not judged");
  }
  if (!host.Misuses().empty() || !host::UnmodelledSlotsText(host.Calls()).empty()) return WithDetails(misused.Result(""), host);
  std::map<int, std::string> called;
  for (const host::Call& call : host.Calls()) called.emplace(call.slot, host::ServiceName(call));
  std::vector<std::string> slots;
  for (const auto& [slot, service] : called) slots.push_back(std::to_string(slot) + " " + service);
  return WithDetails(Pass(slots.empty() ? "called no service" : "slots called: " + Join(slots)), host);
}
