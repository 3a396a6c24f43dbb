// services: which service slots the plug-in calls while starting and in a
// plain run; a slot not modelled here is a WARN, or under --strict a FAIL.
#include <algorithm>
#include <map>

#include "service_registry.h"
#include "tally.h"

#include "support.h"

using namespace checks;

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
    return Fail(std::string(kept.size() == 1 ? "called slot " : "called slots ") + Join(kept) + " through the table handed to DLLInitPrivate after it returned: copy the table");
  }
  if (const std::string unmodelled = host::UnmodelledSlotsText(host.Calls()); !unmodelled.empty()) {
    if (o.strict) return Fail(unmodelled + ", and --strict fails a call to any such slot");
    return Warn(unmodelled + ": answered with 0; what the plug-in did with the answers is not judged");
  }
  std::map<int, std::string> called;
  for (const host::Call& call : host.Calls()) called.emplace(call.slot, host::ServiceName(call));
  std::vector<std::string> slots;
  for (const auto& [slot, service] : called) slots.push_back(std::to_string(slot) + " " + service);
  return Pass(slots.empty() ? "called no service" : "slots called: " + Join(slots));
}
