// side-effects: while starting and in every callback, the plug-in opens no
// file, starts no thread or process, loads no library and reaches neither
// the registry nor the network.
#include "side_effects.h"
#include "support.h"
#include "tally.h"

using namespace checks;

CheckResult SideEffectsCheck(const CheckOptions& o) {
  host::Host host;
  const int p = LoadPlugin(host, o);
  const int watched = host::WatchSideEffects(host.Plugin(p).library.Handle());
  host::StartRecordingSideEffects();
  StartLoaded(host, p);
  Exercise(host, p, host.world, Named());
  crash_guard::Doing("DLLKill");
  host.CallKill(p);
  const std::vector<host::SideEffect> made = host::StopRecordingSideEffects();
  Findings f;
  for (const host::SideEffect& e : made)
    f.Warn(e.call + " called " + e.function + "(" + e.target + ")" + host::CallsText(e.count));
  const std::string how = watched < 0 ? "" : " (" + std::to_string(watched) + " of its imports watched)";
  return f.Result("no file, thread, process, library, registry or network call from DLLGetSDKVersion to DLLKill" +
                  how);
}
