#include "host.h"

#include <algorithm>

#include "callback_registry.h"
#include "quiet.h"
#include "tally.h"
#include "text.h"

namespace host {

namespace {
Host* current = nullptr;
}  // namespace

Host::Host() : previous_(current) { current = this; }

Host::~Host() {
  // Unloaded while this host is still the current one.
  try {
    Unload();
  } catch (const HostError&) {
    plugins_.clear();  // unload the rest; there is no one to tell
  }
  current = previous_;
}

void Host::Unload() {
  // A library whose thread still runs stays loaded, lest its code go from under it.
  if (!PluginThreads().empty())
    for (auto& p : plugins_) p->library.KeepLoaded();
  while (!plugins_.empty()) {
    const int index = PluginCount() - 1;
    std::unique_ptr<LoadedPlugin> last = std::move(plugins_.back());
    plugins_.pop_back();
    gate_.Around(index, kUnloadingCall, [&] { last->library.Unload(); });
  }
}

Host& Host::Current() {
  if (!current) throw HostError("no host is current");
  return *current;
}

Host* Host::CurrentIfAny() { return current; }

int Host::Load(const std::string& path, LoadOptions options) {
  const int index = static_cast<int>(plugins_.size());
  auto p = gate_.Around(index, kLoadingCall, [&] { return std::make_unique<LoadedPlugin>(path, options.privateCopy); });
  p->referenceNumber = 101 + index;
  p->registration = 7001 + index;
  if (options.quiet && !quietServices_) quietServices_ = std::make_unique<HostServices>(QuietServicesTable());
  p->table = options.quiet ? quietServices_.get() : &services_;
  p->tripHandedTable = options.tripHandedTable && !options.quiet;
  gate_.WatchTable(index, p->table, options.quiet ? &QuietServicesTable() : &ServicesTable());
  p->callbackBlock.fill(kCanaryByte);
  p->infoBlock.fill(kCanaryByte);
  p->pluginBlock.fill(static_cast<std::int32_t>(0xA5A5A5A5u));
  plugins_.push_back(std::move(p));
  return index;
}

void Host::Start(int plugin) {
  LoadedPlugin& p = Plugin(plugin);
  CallGetSDKVersion(plugin);
  CallInitPrivate(plugin, p.table, p.referenceNumber);
  CallInit(plugin, &p.Callbacks(), &p.Info(), p.registration);
}

int Host::LoadAndStart(const std::string& path, LoadOptions options) {
  const int index = Load(path, options);
  Start(index);
  return index;
}

LoadedPlugin* Host::PluginByReference(std::int32_t reference) {
  for (auto& p : plugins_)
    if (p->referenceNumber == reference) return p.get();
  return nullptr;
}

std::int32_t Host::CallGetSDKVersion(int plugin) {
  return gate_.Call(plugin, "DLLGetSDKVersion", Plugin(plugin).Exports().GetSDKVersion);
}
std::int32_t Host::CallInitPrivate(int plugin, const void* services, std::int32_t reference) {
  const std::int32_t result = gate_.Call(plugin, "DLLInitPrivate", Plugin(plugin).Exports().InitPrivate, services, reference);
  LoadedPlugin& p = Plugin(plugin);
  if (p.tripHandedTable && services == p.table) {
    *p.table = HandedTripwireTable();
    gate_.WatchTable(plugin, p.table, &HandedTripwireTable());
  }
  return result;
}
std::int32_t Host::CallGetReferenceNumber(int plugin) {
  return gate_.Call(plugin, "DLLGetReferenceNumber", Plugin(plugin).Exports().GetReferenceNumber);
}
std::int32_t Host::CallInit(int plugin, PluginCallbacks* callbacks, PluginInfo* info, std::int32_t registration) {
  const std::int32_t result = gate_.Call(plugin, "DLLInit", Plugin(plugin).Exports().Init, callbacks, info, registration);
  Plugin(plugin).initResult = result;
  return result;
}
void Host::CallKill(int plugin) { gate_.Call(plugin, "DLLKill", Plugin(plugin).Exports().Kill); }
void Host::CallMessage(int plugin, FourCC classCode, FourCC itemCode, std::int32_t** answer) {
  gate_.Call(plugin, NameOf(Callback::MessageCallback), Plugin(plugin).Callbacks().MessageCallback, classCode,
             itemCode, answer);
}
void Host::CallKey(int plugin, std::int32_t key, std::int32_t modifier) {
  gate_.Call(plugin, NameOf(Callback::KeyCallback), Plugin(plugin).Callbacks().KeyCallback, key, modifier);
}
void Host::CallCamera(int plugin, const double* position, const double* angles, double* result) {
  gate_.Call(plugin, NameOf(Callback::CameraCallback), Plugin(plugin).Callbacks().CameraCallback, std::int32_t{0},
             position, angles, result);
}
std::int32_t Host::CallQuery(int plugin) {
  return gate_.Call(plugin, NameOf(Callback::QueryCallback), Plugin(plugin).Callbacks().QueryCallback);
}
void Host::CallUpdate(int plugin) {
  gate_.Call(plugin, NameOf(Callback::UpdateCallback), Plugin(plugin).Callbacks().UpdateCallback);
}

std::vector<std::string> Host::ContractFaultTexts() const {
  std::vector<std::string> texts;
  for (const ContractFault& f : ContractFaults()) texts.push_back(ContractFaultText(f, EscapedText(Plugin(f.plugin).name)));
  return texts;
}

std::vector<int> Host::UnmodelledSlotsCalled() const {
  std::vector<int> slots;
  for (const Call& c : calls_)
    if (c.IsUnmodelled()) slots.push_back(c.slot);
  return slots;
}

std::vector<int> LoadedPlugin::CallbackSlotsSet() const {
  std::vector<int> slots;
  for (std::size_t slot = 0; slot < kCallbackBlockSlots; ++slot) {
    const auto* begin = callbackBlock.data() + slot * sizeof(void*);
    if (std::any_of(begin, begin + sizeof(void*), [](std::uint8_t b) { return b != kCanaryByte; }))
      slots.push_back(static_cast<int>(slot));
  }
  return slots;
}

std::vector<int> LoadedPlugin::NullCallbackSlots() const {
  std::vector<int> slots;
  for (int slot : CallbackSlotsSet()) {
    if (slot >= static_cast<int>(kPluginCallbackSlots)) break;
    const auto* begin = callbackBlock.data() + slot * sizeof(void*);
    if (std::all_of(begin, begin + sizeof(void*), [](std::uint8_t b) { return b == 0; })) slots.push_back(slot);
  }
  return slots;
}

void Host::NoteHandedTableCall(int slot) {
  CountDistinct(
      handedTableCalls_, [&](const HandedTableCall& c) { return c.plugin == ActivePlugin() && c.slot == slot; },
      [&] { return HandedTableCall{ActivePlugin(), slot, 0}; });
}

std::string LoadedPlugin::InfoText(std::size_t offset) const {
  const char* field = reinterpret_cast<const char*>(infoBlock.data() + offset);
  return std::string(field, std::find(field, field + kPluginInfoTextSize, '\0'));
}

}  // namespace host
