// The host stand-in: loads real plug-in libraries as the simulator does,
// hands each its own 537-slot services table over one simulated world,
// drives the callbacks and records every service call in one typed log.
//
// One Host is current at a time (the services are plain C functions with no
// context argument); constructing a Host makes it current. Not thread-safe,
// like the host it plays.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "call_log.h"
#include "fpu.h"
#include "host_services.h"
#include "plugin_callbacks.h"
#include "plugin_info.h"
#include "stack_call.h"
#include "world.h"

namespace host {

// A plug-in that cannot be loaded or lacks an export; the message names it.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The host's own way of offsetting a position by a triple (pitch, heading,
// distance) in radians and position units:
//   x = p0 + d*cos(pitch)*sin(heading), y = p1 + d*sin(pitch) + 0.25*heading,
//   z = p2 + d*cos(pitch)*cos(heading).
// Deliberately asymmetric, so swapped arguments show in every member.
Position3 OffsetPositionRule(const double (&position)[3], const double (&offset)[3]);

struct PluginExports {
  std::int32_t(PLUGIN_CDECL* GetSDKVersion)() = nullptr;
  std::int32_t(PLUGIN_CDECL* InitPrivate)(const void*, std::int32_t) = nullptr;
  std::int32_t(PLUGIN_CDECL* GetReferenceNumber)() = nullptr;
  std::int32_t(PLUGIN_CDECL* Init)(PluginCallbacks*, PluginInfo*, std::int32_t) = nullptr;
  void(PLUGIN_CDECL* Kill)() = nullptr;
};

// Blocks the host owns for a plug-in, filled with a canary before DLLInit so
// that every byte a plug-in writes shows.
constexpr std::uint8_t kCanaryByte = 0xA5;
constexpr std::size_t kCallbackBlockSlots = 64;
constexpr std::size_t kInfoBlockSize = 1024;
constexpr std::size_t kPluginBlockWords = 16;

// A plug-in's name: its file name without directory and extension.
std::string LibraryName(const std::string& path);

struct LoadedPlugin {
  std::string path;
  std::string name;  // LibraryName(path)
  void* library = nullptr;
  std::string loadedFrom;  // a private copy when asked for
  PluginExports exports;
  std::int32_t referenceNumber = 0;
  std::int32_t registration = 0;
  HostServices table{};  // the table this plug-in was handed
  alignas(8) std::array<std::uint8_t, kCallbackBlockSlots * sizeof(void*)> callbackBlock{};
  alignas(8) std::array<std::uint8_t, kInfoBlockSize> infoBlock{};
  std::array<std::int32_t, kPluginBlockWords> pluginBlock{};  // GetPluginBlock's answer

  PluginCallbacks& Callbacks() { return *reinterpret_cast<PluginCallbacks*>(callbackBlock.data()); }
  PluginInfo& Info() { return *reinterpret_cast<PluginInfo*>(infoBlock.data()); }
  // Callback slots whose content is no longer the canary.
  std::vector<int> CallbackSlotsSet() const;
  // The string at a PluginInfo offset, bounded by its field.
  std::string InfoText(std::size_t offset) const;
};

struct LoadOptions {
  // Load from a fresh copy of the file, so that the plug-in's static state
  // starts anew even if the same library is loaded elsewhere in the process.
  bool privateCopy = false;
  // Hand the plug-in the quiet services (quiet.h) instead of the recording ones.
  bool quiet = false;
};

class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host& Current();  // the host the services report to

  World world;

  // Loads a library and resolves the five exports; throws HostError naming
  // the file or the missing export. Returns the plug-in's index.
  int Load(const std::string& path, LoadOptions options = {});
  // The host's order: DLLGetSDKVersion, DLLInitPrivate (its own table copy
  // and reference number), DLLInit (canary-filled blocks, registration).
  void Start(int plugin);
  int LoadAndStart(const std::string& path, LoadOptions options = {});
  LoadedPlugin& Plugin(int plugin) { return *plugins_.at(plugin); }
  const LoadedPlugin& Plugin(int plugin) const { return *plugins_.at(plugin); }
  int PluginCount() const { return static_cast<int>(plugins_.size()); }

  // The complete table the host hands out: 17 services and 520 traps.
  static const HostServices& ServicesTable();

  // Entry points and callbacks, each called as the host calls them (on
  // Win32 through the misaligning trampoline). Callbacks must be set.
  std::int32_t CallGetSDKVersion(int plugin);
  std::int32_t CallInitPrivate(int plugin, const void* services, std::int32_t reference);
  std::int32_t CallGetReferenceNumber(int plugin);
  std::int32_t CallInit(int plugin, PluginCallbacks* callbacks, PluginInfo* info,
                        std::int32_t registration);
  void CallKill(int plugin);
  void CallMessage(int plugin, FourCC classCode, FourCC itemCode, std::int32_t** answer);
  void CallKey(int plugin, std::int32_t key, std::int32_t modifier);
  void CallCamera(int plugin, const double* position, const double* angles, double* result);
  std::int32_t CallQuery(int plugin);
  void CallUpdate(int plugin);

  // The plug-in whose callback places the active camera: the one that
  // registered class "came" with that item code; -1 if none.
  int CameraOwner(FourCC camera) const;

  // Every service call since the last ClearCalls, in order.
  const CallLog& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  std::vector<int> TrapsHit() const;  // slots of every unprovided call, in order
  // Win32: what the last call into a plug-in left behind; the offsets used
  // so far; each distinct fault once, "esp moved by 4 (12 calls)". Kept
  // small, however many calls a run makes.
  const StackCheck& LastStackCheck() const { return lastStackCheck_; }
  const std::set<std::uint32_t>& StackOffsetsUsed() const { return stackOffsetsUsed_; }
  std::vector<std::string> StackFaults() const;

  // After every request, overwrite each byte of the record the host did not
  // fill, with a pattern that changes from call to call.
  void SetScribble(bool on) { scribble_ = on; }
  bool Scribble() const { return scribble_; }

  // Win32: esp mod 16 at each call into a plug-in, 0, 4, 8 or 12; unset
  // (the default) takes 4, 8 and 12 in turn. No effect natively.
  void SetStackOffset(std::optional<std::uint32_t> offset) { stackOffset_ = offset; }

  // The x87 control word every call into a plug-in starts with, whatever the
  // stand-in's own: by default a fresh Win32 thread's (fpu.h). MXCSR is the
  // stand-in's own, 0x1F80. After the call the stand-in has its own back.
  void SetX87ControlWord(std::uint16_t word) { x87ControlWord_ = word; }
  // Calls that left the x87 control word or MXCSR's control bits other than
  // they were handed: each distinct fault once, with how often.
  std::vector<std::string> FpuFaults() const;

  // Used by the services.
  void Record(int slot, CallData what) { calls_.push_back({active_, slot, std::move(what)}); }
  int ActivePlugin() const { return active_; }
  // The entry point or callback being called ("UpdateCallback"); null between calls.
  const char* ActiveCall() const { return activeCall_; }
  LoadedPlugin* PluginByReference(std::int32_t reference);
  std::uint32_t NextScribble() { return ++scribbleCount_; }

 private:
  class Active;    // marks the plug-in being driven for the duration of a call
  class FpuScope;  // the floating-point state of one call
  std::vector<std::unique_ptr<LoadedPlugin>> plugins_;
  CallLog calls_;
  StackCheck lastStackCheck_;
  std::set<std::uint32_t> stackOffsetsUsed_;
  std::vector<std::pair<std::string, long>> stackFaults_;  // distinct faults, how often
  std::uint16_t x87ControlWord_ = fpu::kFreshThread;
  // Kept as numbers, and made text only when asked: noting one more of the
  // same fault allocates nothing, so that the allocation check sees none.
  struct FpuFault {
    const char* call;
    bool mxcsr;                // else the x87 control word
    std::uint32_t left, handed;
    long count;
  };
  std::vector<FpuFault> fpuFaults_;
  int active_ = kNoPlugin;
  const char* activeCall_ = nullptr;
  bool scribble_ = false;
  std::optional<std::uint32_t> stackOffset_;
  std::uint32_t scribbleCount_ = 0;
  unsigned callCount_ = 0;
  Host* previous_ = nullptr;

  void NoteStackCheck();
  void NoteFpuFault(const char* call, bool mxcsr, std::uint32_t left, std::uint32_t handed);
  // Calls into a plug-in as the host does; on Win32 with esp at 4, 8 or
  // 12 mod 16 in turn, checking esp and the callee-saved registers after.
  template <class R, class... P, class... A>
  R Drive(int plugin, const char* what, R(PLUGIN_CDECL* fn)(P...), A... args);
};

}  // namespace host
