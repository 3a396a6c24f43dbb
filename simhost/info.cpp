// simhost info: loads a plug-in as the host does and shows what it told the host.
#include <cstdio>

#include "commands.h"
#include "host.h"

int InfoCommand(const std::string& pluginPath) {
  simhost::Host host;
  const int index = host.Load(pluginPath);
  simhost::LoadedPlugin& p = host.Plugin(index);
  const std::int32_t version = host.CallGetSDKVersion(index);
  const std::int32_t reference = host.CallInitPrivate(index, &p.table, p.referenceNumber);
  const std::int32_t init = host.CallInit(index, &p.Callbacks(), &p.Info(), p.registration);

  std::printf("plug-in          %s\n", p.path.c_str());
  std::printf("SDK version      %d\n", version);
  std::printf("DLLInitPrivate   reference %d -> %d\n", p.referenceNumber, reference);
  std::printf("DLLInit          registration %d -> %d\n", p.registration, init);
  std::printf("PluginInfo\n");
  static const struct {
    const char* label;
    std::size_t offset;
  } fields[] = {{"name", 0}, {"maker", 128}, {"author", 256}, {"version", 384}, {"contact", 512}};
  for (const auto& f : fields)
    std::printf("  %-8s @%-4zu \"%s\"\n", f.label, f.offset, p.InfoText(f.offset).c_str());
  std::printf("  %-8s @%-4d %d\n", "integer", 640, p.Info().hostValue);
  std::printf("callback slots set\n");
  for (int slot : p.CallbackSlotsSet()) {
    const char* name = simhost::CallbackName(slot);
    std::printf("  %-2d %s\n", slot, name ? name : "unknown callback slot");
  }
  std::printf("services called while initialising\n");
  if (host.Calls().empty()) std::printf("  (none)\n");
  for (const auto& call : host.Calls())
    std::printf("  slot %-3d %s\n", call.slot, call.Text().c_str());
  return host.TrapsHit().empty() ? 0 : 1;
}
