// simhost info: loads a plug-in as the host does and shows what it told the host.
#include <fmt/format.h>

#include "callback_registry.h"
#include "commands.h"
#include "exit_codes.h"
#include "host.h"
#include "plugin_info_fields.h"
#include "text.h"

int InfoCommand(const std::string& pluginPath) {
  host::Host host;
  const int index = host.Load(pluginPath);
  host::LoadedPlugin& p = host.Plugin(index);
  const std::int32_t version = host.CallGetSDKVersion(index);
  const std::int32_t reference = host.CallInitPrivate(index, &p.table, p.referenceNumber);
  const std::int32_t init = host.CallInit(index, &p.Callbacks(), &p.Info(), p.registration);

  fmt::print("plug-in          {}\n", p.path);
  fmt::print("SDK version      {}\n", version);
  fmt::print("DLLInitPrivate   reference {} -> {}\n", p.referenceNumber, reference);
  fmt::print("DLLInit          registration {} -> {}\n", p.registration, init);
  fmt::print("PluginInfo\n");
  for (const host::InfoField& f : host::kInfoFields)
    fmt::print("  {:<8} @{:<4} \"{}\"\n", f.name, f.offset, p.InfoText(f.offset));
  fmt::print("  {:<8} @{:<4} {}\n", "integer", host::kInfoValueOffset, p.Info().hostValue);
  fmt::print("callback slots set\n");
  for (int slot : p.CallbackSlotsSet()) {
    const char* name = host::CallbackName(slot);
    fmt::print("  {:<2} {}\n", slot, name ? name : "unknown callback slot");
  }
  fmt::print("services called while initialising\n");
  if (host.Calls().empty()) fmt::print("  (none)\n");
  for (const host::Call& call : host.Calls()) fmt::print("  slot {:<3} {}\n", call.slot, host::CallText(call));
  return host.TrapsHit().empty() ? exit_code::kOk : exit_code::kPluginFailed;
}
