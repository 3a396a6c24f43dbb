// The host stand-in: loads real plug-in libraries as the simulator does,
// hands each its own 537-slot services table over one simulated world,
// calls the entry points and callbacks through the call gate and records
// every service call in one typed log. This is the façade the tool, the
// checks and the tests use; the parts are the plug-in library
// (plugin_library.h), the call gate (call_gate.h), the world (world.h) and
// the log (call_log.h).
//
// One Host is current at a time (the services are plain C functions with no
// context argument); constructing a Host makes it current. Not thread-safe,
// like the host it plays. A plug-in's thread still running when the Host
// ends keeps every library loaded: unloading would pull the code from under
// it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "call_gate.h"
#include "call_log.h"
#include "guarded.h"
#include "host_services.h"
#include "plugin_callbacks.h"
#include "plugin_info.h"
#include "plugin_library.h"
#include "threads.h"
#include "world.h"

namespace host {

// The host's own way of offsetting a position by a triple (pitch, heading,
// distance) in radians and position units:
//   x = p0 + d*cos(pitch)*sin(heading), y = p1 + d*sin(pitch) + 0.25*heading,
//   z = p2 + d*cos(pitch)*cos(heading).
// Deliberately asymmetric, so swapped arguments show in every member.
Position3 OffsetPositionRule(const double (&position)[3], const double (&offset)[3]);

// Blocks the host owns for a plug-in, filled with a canary before DLLInit so
// that every byte a plug-in writes shows.
constexpr std::uint8_t kCanaryByte = 0xA5;
constexpr std::size_t kCallbackBlockSlots = 64;
constexpr std::size_t kInfoBlockSize = 1024;
constexpr std::size_t kPluginBlockWords = 16;

// A plug-in as the host holds it: its library, and the blocks and numbers
// the host hands it, from loading to the end of the Host.
struct LoadedPlugin {
  LoadedPlugin(const std::string& path, bool privateCopy) : library(path, privateCopy), path(path), name(LibraryName(path)) {}

  PluginLibrary library;
  std::string path;
  std::string name;  // LibraryName(path)
  std::int32_t referenceNumber = 0;
  std::int32_t registration = 0;
  HostServices* table = nullptr;  // the host's table this plug-in was handed
  bool tripHandedTable = false;   // LoadOptions::tripHandedTable
  std::int32_t initResult = 0;    // what DLLInit returned, once called
  alignas(8) std::array<std::uint8_t, kCallbackBlockSlots * sizeof(void*)> callbackBlock{};
  alignas(8) std::array<std::uint8_t, kInfoBlockSize> infoBlock{};
  Guarded<std::array<std::int32_t, kPluginBlockWords>> pluginBlock;  // GetPluginBlock's answer

  const PluginExports& Exports() const { return library.Exports(); }
  PluginCallbacks& Callbacks() { return *reinterpret_cast<PluginCallbacks*>(callbackBlock.data()); }
  PluginInfo& Info() { return *reinterpret_cast<PluginInfo*>(infoBlock.data()); }
  // Callback slots whose content is no longer the canary.
  std::vector<int> CallbackSlotsSet() const;
  // Those of them, inside the 26-slot table, that the plug-in set to NULL:
  // the host would call address 0. The stand-in never calls them.
  std::vector<int> NullCallbackSlots() const;
  // The string at a PluginInfo offset, bounded by its field.
  std::string InfoText(std::size_t offset) const;
};

struct LoadOptions {
  // Load from a fresh copy of the file, so that the plug-in's static state
  // starts anew even if the same library is loaded elsewhere in the process.
  bool privateCopy = false;
  // Hand the plug-in the quiet services (quiet.h) instead of the recording ones.
  bool quiet = false;
  // Once DLLInitPrivate returns, fill the table it was handed with services
  // that note each call made through it and then serve it: a plug-in that
  // kept the pointer instead of copying the table shows (HandedTableCalls).
  bool tripHandedTable = false;
};

// The host's habit of leaving garbage where it fills nothing: when on, after
// every request each byte of the record the host did not fill is
// overwritten with a pattern that changes from call to call.
struct RequestScribble {
  bool on = false;
  std::uint32_t count = 0;  // requests scribbled so far
};

// A service called when the host does not serve it (from DLLKill, while
// the library loads or unloads), or with an argument outside what the
// interface documents: told, and a fault only under --strict. Each
// distinct one once, with how often.
struct Misuse {
  int plugin;
  const char* call;  // "DLLKill"
  std::string what;  // "called ShowText with a null text"
  long count;
};

class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host& Current();  // the host the services report to
  static Host* CurrentIfAny();

  World world;
  RequestScribble scribble;

  // Loads a library and resolves the five exports; throws HostError naming
  // the file or the missing export. Returns the plug-in's index.
  int Load(const std::string& path, LoadOptions options = {});
  // The host's order: DLLGetSDKVersion, DLLInitPrivate (the host's table
  // and the reference number), DLLInit (canary-filled blocks, registration).
  void Start(int plugin);
  int LoadAndStart(const std::string& path, LoadOptions options = {});
  // Unloads every plug-in, newest first, as the host does when it ends;
  // throws HostError for one whose code crashed as it was unloaded (Win32's
  // loader carries on after that). The destructor unloads what is left.
  void Unload();
  LoadedPlugin& Plugin(int plugin) { return *plugins_.at(plugin); }
  const LoadedPlugin& Plugin(int plugin) const { return *plugins_.at(plugin); }
  int PluginCount() const { return static_cast<int>(plugins_.size()); }
  // The plug-in the host handed this reference number; null if none.
  LoadedPlugin* PluginByReference(std::int32_t reference);

  // The complete table the host hands out: 17 services and 520 stubs that
  // answer neutrally (unmodelled_slots.h). Each Host hands every plug-in its
  // own copy of it (or of the quiet table), and holds that copy to this one
  // after every call.
  static const HostServices& ServicesTable();
  // The same with each modelled slot a service that notes the call as made
  // through the handed table, then serves it (LoadOptions::tripHandedTable).
  static const HostServices& HandedTripwireTable();

  // Entry points and callbacks, each called through the gate. Callbacks
  // must be set.
  std::int32_t CallGetSDKVersion(int plugin);
  std::int32_t CallInitPrivate(int plugin, const void* services, std::int32_t reference);
  std::int32_t CallGetReferenceNumber(int plugin);
  std::int32_t CallInit(int plugin, PluginCallbacks* callbacks, PluginInfo* info, std::int32_t registration);
  void CallKill(int plugin);
  void CallMessage(int plugin, FourCC classCode, FourCC itemCode, std::int32_t** answer);
  void CallKey(int plugin, std::int32_t key, std::int32_t modifier);
  void CallCamera(int plugin, const double* position, const double* angles, double* result);
  std::int32_t CallQuery(int plugin);
  void CallUpdate(int plugin);

  // Starts and ends a thread of the host's own, as a simulator does once its
  // plug-ins are loaded (threads.h).
  HostThread RunHostThread() {
    const HostThread thread = StartAndEndAThread();
    hostThreads_.push_back(thread.id);
    return thread;
  }
  // A thread the host's command started after this host was made (a
  // watchdog), which is not the plug-ins'.
  void NoteOwnThread(ThreadId id) { hostThreads_.push_back(id); }
  // Threads that started since this host was made and still run, but its
  // own: the plug-ins'.
  std::vector<ThreadId> PluginThreads() const { return ThreadsSince(threadsBefore_, hostThreads_); }

  // Every service call since the last ClearCalls, in order.
  const CallLog& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // The slots of every call to a slot not modelled here, in order.
  std::vector<int> UnmodelledSlotsCalled() const;
  // Calls a plug-in made through the table handed to DLLInitPrivate, after
  // that call returned (LoadOptions::tripHandedTable): slots modelled here.
  struct HandedTableCall {
    int plugin;
    int slot;
    long count;
  };
  const std::vector<HandedTableCall>& HandedTableCalls() const { return handedTableCalls_; }
  void NoteHandedTableCall(int slot);
  // Used by the services: one call, made for the plug-in being called.
  void Record(int slot, CallData what) {
    if (const char* call = gate_.ActiveCall(); call && IsOutOfService(call)) NoteOutOfService(slot);
    calls_.push_back({gate_.ActivePlugin(), slot, std::move(what)});
  }
  // Used by the services: what the plug-in being called did wrong.
  void NoteMisuse(const std::string& what);
  const std::vector<Misuse>& Misuses() const { return misuses_; }
  // "plug-in enginewatch: DLLKill called ShowText, ... (3 calls)", the plug-in named (escaped).
  std::vector<std::string> MisuseTexts() const;

  // The call gate's settings and what it saw (call_gate.h).
  int ActivePlugin() const { return gate_.ActivePlugin(); }
  const char* ActiveCall() const { return gate_.ActiveCall(); }
  std::uint32_t CallsInAndOut() const { return gate_.CallsInAndOut(); }
  void SetStackOffset(std::optional<std::uint32_t> offset) { gate_.SetStackOffset(offset); }
  void SetX87ControlWord(std::uint16_t word) { gate_.SetX87ControlWord(word); }
  void MeasureStack(unsigned every) { gate_.MeasureStack(every); }
  void AfterEachCall(std::function<void(const char*)> f) { gate_.AfterEachCall(std::move(f)); }
  const std::set<std::uint32_t>& StackOffsetsUsed() const { return gate_.StackOffsetsUsed(); }
  const std::vector<ContractFault>& ContractFaults() const { return gate_.ContractFaults(); }
  // Each breach as text, the plug-in named (escaped).
  std::vector<std::string> ContractFaultTexts() const;

 private:
  CallGate& Gate();  // the gate, for a call into a plug-in of the current host
  static bool IsOutOfService(const char* call);
  void NoteOutOfService(int slot);

  std::vector<std::unique_ptr<LoadedPlugin>> plugins_;
  std::vector<Misuse> misuses_;
  std::vector<std::string> names_;  // by index, kept after unloading for the faults' texts
  CallLog calls_;
  CallGate gate_;
  // The tables this host hands out: one the services record, one quiet.
  Guarded<HostServices> services_{{}, ServicesTable(), {}};
  std::unique_ptr<Guarded<HostServices>> quietServices_;
  std::vector<HandedTableCall> handedTableCalls_;
  std::vector<ThreadId> threadsBefore_ = ProcessThreads();
  std::vector<ThreadId> hostThreads_;
  Host* previous_ = nullptr;
};

}  // namespace host
