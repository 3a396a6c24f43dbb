/*
 * Loads plug-ins, hands them guarded tables and blocks, calls their entry points and callbacks,
 * and collects what they did wrong. Load prepares a plug-in's table, numbers and canary-filled
 * blocks, then Start runs its entry points; callbacks come after that, since DLLInit is what fills
 * their slots. Calls into plug-in code pass through the call gate, and CallMessage and CallCamera
 * first stage their pointer arguments in guarded copies. Services find their host through one
 * process-wide pointer, so hosts nest and must end in the reverse order of their making.
 */
#include "host.h"

#include <cassert>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "callback_registry.h"
#include "quiet.h"
#include "readable.h"
#include "service_registry.h"
#include "tally.h"
#include "text.h"

namespace host {

namespace {
Host* current = nullptr;

// CallMessage checks kAnswerBytes behind a plug-in's answer, so the two sizes must change
// together.
static_assert(kAnswerBytes == kPluginBlockWords * sizeof(std::int32_t), "the answer is the camera block");

// A block the host hands a callback, copied between two guard words drawn
// for the call: a plug-in that writes past either end of it shows, and the
// host's own memory around the original is never reached.
class GuardedBlock {
 public:
  // The largest block staged is a position or result of three doubles; a caller must not pass a
  // larger size.
  static constexpr std::size_t kMost = 3 * sizeof(double);
  // The second guard follows the block's last byte, not the end of the array: two doubles put it
  // at offset 8 + 16 = 24. It may lie unaligned after a 4-byte pointer, hence memcpy.
  GuardedBlock(const void* from, std::size_t size, std::uint64_t guard) : size_(size), guard_(guard) {
    std::memcpy(bytes_, &guard_, sizeof guard_);
    std::memcpy(bytes_ + sizeof guard_, from, size);
    std::memcpy(bytes_ + sizeof guard_ + size, &guard_, sizeof guard_);
  }
  void* Data() { return bytes_ + sizeof guard_; }
  void CopyTo(void* to) const { std::memcpy(to, bytes_ + sizeof guard_, size_); }
  // Reports each end written to `note(argument, 0 before / 1 after)`.
  template <class Note>
  void Hold(int argument, Note&& note) const {
    if (std::memcmp(bytes_, &guard_, sizeof guard_) != 0) note(argument, 0);
    if (std::memcmp(bytes_ + sizeof guard_ + size_, &guard_, sizeof guard_) != 0) note(argument, 1);
  }

 private:
  std::size_t size_;
  std::uint64_t guard_;
  // With the array aligned to 8 and an 8-byte guard in front, Data() is aligned for doubles.
  alignas(8) unsigned char bytes_[sizeof(std::uint64_t) + kMost + sizeof(std::uint64_t)];
};

// Padding between a guard and its block would swallow a short overrun unseen, so the layout is
// pinned here.
static_assert(offsetof(Guarded<HostServices>, block) == 8 &&
              offsetof(Guarded<HostServices>, after) == 8 + sizeof(HostServices));
static_assert(offsetof(Guarded<decltype(LoadedPlugin::pluginBlock.block)>, after) ==
              8 + kPluginBlockWords * sizeof(std::int32_t));

// Fills a block's guard words and has the gate hold them for `plugin`. The
// word comes from where the block lies, not from the gate's draws, which
// the run's canaries follow.
template <class T>
void Guard(CallGate& gate, int plugin, HostBlock which, Guarded<T>& g) {
  // The same block yields the same word each time, so guarding a shared table again for a second
  // plug-in leaves the first one's watch valid.
  const std::uint64_t word = (reinterpret_cast<std::uintptr_t>(&g) ^ 0x6A09E667F3BCC909ull) * 0x9E3779B97F4A7C15ull;
  std::memcpy(g.before, &word, sizeof word);
  std::memcpy(g.after, &word, sizeof word);
  gate.WatchGuards(plugin, which, g.before, g.after, word);
}

// Draws before reading the guard. The odd multiplier maps different guards to different words
// while spreading them over eight bytes.
std::uint64_t GuardFor(CallGate& gate) {
  gate.Draw();
  return static_cast<std::uint64_t>(gate.Guard()) * 0x9E3779B97F4A7C15ull;
}
}  // namespace

Host::Host() : previous_(current) { current = this; }

Host::~Host() {
  // Unloaded while this host is still the current one.
  try {
    // Unload can throw, and an exception leaving a destructor would end the process.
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
    // The plug-in leaves the list before its code is unloaded, so if that throws, a further Unload
    // goes on with the next one instead of trying the same one again.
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
  names_.resize(index + 1);
  names_[index] = LibraryName(path);  // before loading: its constructors may break the contract
  // If this throws, nothing has been added to plugins_, and the next Load takes the same index and
  // overwrites the name.
  auto p = gate_.Around(index, kLoadingCall, [&] { return std::make_unique<LoadedPlugin>(path, options.privateCopy); });
  // Both numbers follow from the index, so they differ between loaded plug-ins: index 2 gets
  // reference 103 and registration 7003.
  p->referenceNumber = 101 + index;
  p->registration = 7001 + index;
  // Made on first need, then shared by all quiet plug-ins of this host; the others share
  // services_.
  if (options.quiet && !quietServices_)
    quietServices_ = std::make_unique<Guarded<HostServices>>(Guarded<HostServices>{{}, QuietServicesTable(), {}});
  Guarded<HostServices>& table = options.quiet ? *quietServices_ : services_;
  p->table = &table.block;
  Guard(gate_, index, HostBlock::ServicesTable, table);
  // Quiet wins: the swap in CallInitPrivate would otherwise put recording services in place of the
  // quiet ones.
  p->tripHandedTable = options.tripHandedTable && !options.quiet;
  gate_.WatchTable(index, p->table, options.quiet ? &QuietServicesTable() : &ServicesTable());
  // Must happen before DLLInit, because CallbackSlotsSet takes any byte that differs from the
  // canary as written by the plug-in.
  p->callbackBlock.fill(kCanaryByte);
  p->infoBlock.fill(kCanaryByte);
  p->pluginBlock.block.fill(static_cast<std::int32_t>(0xA5A5A5A5u));
  // The quiet table answers one block of its own, whoever asks.
  Guard(gate_, index, HostBlock::PluginBlock, options.quiet ? QuietPluginBlock() : p->pluginBlock);
  // Only the pointer moves; the plug-in stays where it is on the heap, so the block addresses
  // given to the gate hold when the vector grows.
  plugins_.push_back(std::move(p));
  return index;
}

void Host::Start(int plugin) {
  LoadedPlugin& p = Plugin(plugin);
  CallGetSDKVersion(plugin);
  CallInitPrivate(plugin, p.table, p.referenceNumber);
  CallInit(plugin, &p.Callbacks(), &p.Info(), p.registration);
  // Watched only from here on, since DLLInit itself has to write both blocks.
  gate_.WatchBlocks(plugin, p.infoBlock.data(), p.infoBlock.size(), p.callbackBlock.data(), p.callbackBlock.size());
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

CallGate& Host::Gate() {
  // With another host current, services called by the plug-in would be logged there instead of
  // here.
  assert(current == this && "the services report to the current host");
  return gate_;
}

std::int32_t Host::CallGetSDKVersion(int plugin) {
  return Gate().Call(plugin, "DLLGetSDKVersion", Plugin(plugin).Exports().GetSDKVersion);
}
std::int32_t Host::CallInitPrivate(int plugin, const void* services, std::int32_t reference) {
  const std::int32_t result = Gate().Call(plugin, "DLLInitPrivate", Plugin(plugin).Exports().InitPrivate, services, reference);
  LoadedPlugin& p = Plugin(plugin);
  // Swapped only when the call was given this plug-in's own table, and only after it returned, so
  // that a copy made during the call keeps the ordinary services.
  if (p.tripHandedTable && services == p.table) {
    *p.table = HandedTripwireTable();
    // The gate must compare with the new content from now on, or the host's own swap would look
    // like a change by the plug-in.
    Gate().WatchTable(plugin, p.table, &HandedTripwireTable());
  }
  return result;
}
std::int32_t Host::CallGetReferenceNumber(int plugin) {
  return Gate().Call(plugin, "DLLGetReferenceNumber", Plugin(plugin).Exports().GetReferenceNumber);
}
std::int32_t Host::CallInit(int plugin, PluginCallbacks* callbacks, PluginInfo* info, std::int32_t registration) {
  const std::int32_t result = Gate().Call(plugin, "DLLInit", Plugin(plugin).Exports().Init, callbacks, info, registration);
  Plugin(plugin).initResult = result;
  return result;
}
void Host::CallKill(int plugin) { Gate().Call(plugin, "DLLKill", Plugin(plugin).Exports().Kill); }
void Host::CallMessage(int plugin, FourCC classCode, FourCC itemCode, std::int32_t** answer) {
  const char* what = NameOf(Callback::MessageCallback);
  if (!answer) {
    Gate().Call(plugin, what, Plugin(plugin).Callbacks().MessageCallback, classCode, itemCode, answer);
    return;
  }
  // The slot starts with the caller's value, so a plug-in that writes nothing leaves *answer as it
  // was.
  GuardedBlock slot(answer, sizeof *answer, GuardFor(Gate()));
  Gate().Call(plugin, what, Plugin(plugin).Callbacks().MessageCallback, classCode, itemCode,
             static_cast<std::int32_t**>(slot.Data()));
  // Arguments count from 0: class code, item code, answer.
  slot.Hold(2, [&](int argument, int end) { Gate().NoteAfter(plugin, what, Rule::HandedBlock, argument, end, 0); });
  slot.CopyTo(answer);
  // The host reads its camera block through the answer: one it cannot read
  // is a fault, and the host reads nothing.
  if (*answer && !Readable(*answer, kAnswerBytes)) {
    // Noted before the pointer is cleared, while its address is still known. Callers then need
    // only test for null, which is also a valid answer.
    Gate().NoteAfter(plugin, what, Rule::Answer, 0, reinterpret_cast<std::uintptr_t>(*answer), 0);
    *answer = nullptr;
  }
}
void Host::CallKey(int plugin, std::int32_t key, std::int32_t modifier) {
  Gate().Call(plugin, NameOf(Callback::KeyCallback), Plugin(plugin).Callbacks().KeyCallback, key, modifier);
}
void Host::CallCamera(int plugin, const double* position, const double* angles, double* result) {
  const char* what = NameOf(Callback::CameraCallback);
  // A null argument cannot be staged, so the pointers go to the plug-in as they are.
  if (!position || !angles || !result) {
    Gate().Call(plugin, what, Plugin(plugin).Callbacks().CameraCallback, std::int32_t{0}, position, angles, result);
    return;
  }
  // The host may hand the same array as position and result.
  const std::uint64_t guard = GuardFor(Gate());
  GuardedBlock in(position, 3 * sizeof(double), guard), turn(angles, 2 * sizeof(double), guard),
      out(result, 3 * sizeof(double), guard);
  // When the caller passes one array for both, the plug-in also gets one address for both, so it
  // meets the same aliasing; out then stays unused.
  const bool shared = result == position;
  auto* stagedIn = static_cast<const double*>(in.Data());
  auto* stagedOut = static_cast<double*>(shared ? in.Data() : out.Data());
  Gate().Call(plugin, what, Plugin(plugin).Callbacks().CameraCallback, std::int32_t{0}, stagedIn,
             static_cast<const double*>(turn.Data()), stagedOut);
  // Argument 0 is the constant zero, so position is 1, angles 2 and result 3. Writes inside the
  // position or angles copies do not reach the caller unless the position is also the result.
  const auto note = [&](int argument, int end) { Gate().NoteAfter(plugin, what, Rule::HandedBlock, argument, end, 0); };
  in.Hold(shared ? 3 : 1, note);  // shared: the result, the one it writes
  turn.Hold(2, note);
  if (!shared) out.Hold(3, note);
  (shared ? in : out).CopyTo(result);
}
std::int32_t Host::CallQuery(int plugin) {
  return Gate().Call(plugin, NameOf(Callback::QueryCallback), Plugin(plugin).Callbacks().QueryCallback);
}
void Host::CallUpdate(int plugin) {
  Gate().Call(plugin, NameOf(Callback::UpdateCallback), Plugin(plugin).Callbacks().UpdateCallback);
}

std::vector<std::string> Host::ContractFaultTexts() const {
  std::vector<std::string> texts;
  for (const ContractFault& f : ContractFaults()) texts.push_back(ContractFaultText(f, EscapedText(names_.at(f.plugin))));
  return texts;
}

bool Host::IsOutOfService(const char* call) {
  // The first two are the constants passed to Around and compare by address; "DLLKill" is a
  // literal, whose address may differ between uses, so its text is compared.
  return call == kLoadingCall || call == kUnloadingCall || std::strcmp(call, "DLLKill") == 0;
}

void Host::NoteOutOfService(int slot) {
  // Kept for a slot that has no entry in kServices.
  std::string service = "service slot " + std::to_string(slot);
  for (const ServiceEntry& e : kServices)
    if (e.slot == slot) service = e.name;
  NoteMisuse("called " + service + ", which the host no longer or not yet serves then");
}

void Host::NoteMisuse(const std::string& what) {
  const int plugin = gate_.ActivePlugin();
  // No active call means the service was reached outside any call from the host.
  const char* call = gate_.ActiveCall() ? gate_.ActiveCall() : "a thread of its own";
  CountDistinct(
      misuses_, [&](const Misuse& m) { return m.plugin == plugin && m.call == call && m.what == what; },
      [&] { return Misuse{plugin, call, what, 0}; });
}

std::vector<std::string> Host::MisuseTexts() const {
  std::vector<std::string> texts;
  // An index outside names_, such as a negative one, is shown as "?".
  for (const Misuse& m : misuses_)
    texts.push_back("plug-in " + EscapedText(m.plugin >= 0 && m.plugin < static_cast<int>(names_.size()) ? names_[m.plugin] : "?") +
                    ": " + m.call + " " + m.what + CallsText(m.count));
  return texts;
}

std::vector<int> Host::UnmodelledSlotsCalled() const {
  std::vector<int> slots;
  for (const Call& c : calls_)
    if (c.IsUnmodelled()) slots.push_back(c.slot);
  return slots;
}

// One changed byte marks a slot as set, so a stored NULL counts: its zeros differ from 0xA5.
// Scanning all 64 slots also shows writes beyond the callback table.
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
    // The slots come in ascending order, so the first one past the table ends the search.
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
  // Without a terminator the text is the whole field; a field never written comes back as canary
  // bytes. The offset must leave kPluginInfoTextSize bytes within the block.
  return std::string(field, std::find(field, field + kPluginInfoTextSize, '\0'));
}

}  // namespace host
