// services: every slot the plug-in calls while starting and in a plain run
// is one the host provides.
#include <map>

#include "support.h"

using namespace checks;

CheckResult ServicesCheck(const CheckOptions& o) {
  host::Host host;
  const int p = StartPlugin(host, o);
  Exercise(host, p, host.world, Named());
  std::map<int, std::string> called;
  std::vector<std::string> unprovided;
  for (const host::Call& call : host.Calls()) {
    if (call.IsUnprovided() && !called.count(call.slot)) unprovided.push_back(std::to_string(call.slot));
    called.emplace(call.slot, host::ServiceName(call));
  }
  if (!unprovided.empty())
    return Fail("called service slot " + Join(unprovided) + ", which this host does not provide");
  std::vector<std::string> slots;
  for (const auto& [slot, service] : called) slots.push_back(std::to_string(slot) + " " + service);
  return Pass(slots.empty() ? "called no service" : "slots called: " + Join(slots));
}
