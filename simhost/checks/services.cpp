// services: which service slots the plug-in calls while starting and in a
// plain run; a slot not modelled here is a WARN, or under --strict a FAIL.
#include <map>

#include "support.h"

using namespace checks;

CheckResult ServicesCheck(const CheckOptions& o) {
  host::Host host;
  const int p = StartPlugin(host, o);
  Exercise(host, p, host.world, Named());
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
  if (!host.Misuses().empty() || !host::UnmodelledSlotsText(host.Calls()).empty()) return misused.Result("");
  std::map<int, std::string> called;
  for (const host::Call& call : host.Calls()) called.emplace(call.slot, host::ServiceName(call));
  std::vector<std::string> slots;
  for (const auto& [slot, service] : called) slots.push_back(std::to_string(slot) + " " + service);
  return Pass(slots.empty() ? "called no service" : "slots called: " + Join(slots));
}
