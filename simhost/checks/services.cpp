// services: which service slots the plug-in calls while starting and in a
// plain run; a slot not modelled here is a WARN, or under --strict a FAIL.
#include <map>

#include "support.h"

using namespace checks;

CheckResult ServicesCheck(const CheckOptions& o) {
  host::Host host;
  const int p = StartPlugin(host, o);
  Exercise(host, p, host.world, Named());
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
