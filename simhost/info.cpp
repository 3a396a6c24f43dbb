// simhost info: loads a plug-in as the host does and shows what it told the host.
// The plug-in is loaded in a child process (child.h); simhost writes what it says.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "callback_registry.h"
#include "child.h"
#include "commands.h"
#include "exit_codes.h"
#include "host.h"
#include "image.h"
#include "json_line.h"
#include "init_faults.h"
#include "output.h"
#include "plugin_guard.h"
#include "plugin_info_fields.h"
#include "text.h"

namespace {

// Joins the addresses in hex; the separator hangs on the text still being empty, so 0x1000 and
// 0x1040 give "0x1000, 0x1040". An empty list gives an empty text, which is why the caller prints
// "none" itself.
std::string Rvas(const std::vector<std::uint32_t>& rvas) {
  std::string text;
  for (std::uint32_t rva : rvas) text += fmt::format("{}{:#x}", text.empty() ? "" : ", ", rva);
  return text;
}

}  // namespace

int InfoCommand(const std::string& pluginPath, long long timeout) {
  std::optional<int> final;
  std::string lastWords;
  ChildOptions child;
  child.args = {JsonLine(nlohmann::json{{"command", "info"}, {"plugin", pluginPath}, {"timeout", timeout}})};
  child.callTimeout = std::chrono::seconds(timeout);
  child.onMessage = [&](channel::Kind kind, std::string_view text) {
    if (kind == channel::Kind::Output) output::Write(text);
    if (kind == channel::Kind::Error) output::Error(std::string(text));
    if (kind == channel::Kind::LastWords) lastWords = text;
    if (kind == channel::Kind::Final) final = std::atoi(std::string(text).c_str());
  };
  const ChildEnd end = RunChild(child);
  if (!end.startError.empty()) {
    output::Error(end.startError);
    return exit_code::kToolFailed;
  }
  if (final && lastWords.empty()) return *final;
  output::Error(EndedLine(end, {pluginPath}, std::chrono::seconds(timeout), lastWords));
  return exit_code::kPluginFailed;
}

int InfoInChild(const std::string& request) {
  const nlohmann::json r = nlohmann::json::parse(request);
  const std::string pluginPath = r.at("plugin").get<std::string>();
  const long long timeout = r.at("timeout").get<long long>();
  host::Host host;
  plugin_guard::Scope guard(host, std::chrono::seconds(timeout));
  const int index = host.Load(pluginPath);
  host::LoadedPlugin& p = host.Plugin(index);
  const std::int32_t version = host.CallGetSDKVersion(index);
  const std::int32_t reference = host.CallInitPrivate(index, p.table, p.referenceNumber);
  const std::int32_t init = host.CallInit(index, &p.Callbacks(), &p.Info(), p.registration);

  output::Print("plug-in          {}\n", host::EscapedText(p.path));
  // What the system's loader runs in a DLL by itself, before and beside the host's calls.
  if (const host::LibraryImage image = host::ReadLibraryImage(p.path);
      image.format == host::ImageFormat::Pe32 || image.format == host::ImageFormat::Pe32Plus) {
    output::Print("entry point      {}\n", image.entryPoint ? fmt::format("DllMain at RVA {:#x}", image.entryPoint)
                                                            : std::string("none: no DllMain"));
    output::Print("TLS callbacks    {}\n",
                  image.tlsCallbacks.empty() ? "none" : std::to_string(image.tlsCallbacks.size()) + " at RVA " + Rvas(image.tlsCallbacks));
  }
  output::Print("SDK version      {}\n", version);
  output::Print("DLLInitPrivate   reference {} -> {}\n", p.referenceNumber, reference);
  output::Print("DLLInit          registration {} -> {}\n", p.registration, init);
  output::Print("PluginInfo\n");
  for (const host::InfoField& f : host::kInfoFields)
    output::Print("  {:<8} @{:<4} {}\n", f.name, f.offset, host::QuotedText(p.InfoText(f.offset)));
  output::Print("  {:<8} @{:<4} {}\n", "integer", host::kInfoValueOffset, p.Info().hostValue);
  output::Print("callback slots set\n");
  for (int slot : p.CallbackSlotsSet()) {
    const char* name = host::CallbackName(slot);
    output::Print("  {:<2} {}\n", slot, name ? name : "unknown callback slot");
  }
  output::Print("services called while initialising\n");
  if (host.Calls().empty()) output::Print("  (none)\n");
  for (const host::Call& call : host.Calls()) output::Print("  slot {:<3} {}\n", call.slot, host::CallText(call));
  // Answered, and not judged here: `check services` says more.
  if (const std::string unmodelled = host::UnmodelledSlotsText(host.Calls()); !unmodelled.empty())
    output::Print("unmodelled slots called while initialising\n  {}: answered with 0\n", unmodelled);
  if (const std::string line = host::InitFaultsLine(p); !line.empty()) output::Print("{}\n", line);
  const std::vector<std::string> breaches = host.ContractFaultTexts();
  if (!breaches.empty()) {
    output::Print("calling contract broken\n");
    for (const std::string& breach : breaches) output::Print("  {}\n", breach);
  }
  const bool failed = !breaches.empty();
  host.Unload();  // its crash is a plug-in's fault like any other
  return failed ? exit_code::kPluginFailed : exit_code::kOk;
}
