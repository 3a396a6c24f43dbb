#include "host.h"

#include <algorithm>
#include <fmt/format.h>
#include <filesystem>
#include <type_traits>
#include <utility>

#include "callback_registry.h"
#include "fpu.h"
#include "library_file.h"
#include "loader.h"
#include "text.h"
#include "quiet.h"

namespace host {
namespace fs = std::filesystem;

namespace {

Host* current = nullptr;

template <class F>
void Resolve(LoadedPlugin& p, F& fn, const char* name) {
  void* symbol = FindSymbol(p.library, name);
  if (!symbol) throw HostError("plug-in " + EscapedText(p.path) + " does not export " + name);
  fn = reinterpret_cast<F>(symbol);
}

// A copy in a directory of its own, so the copy keeps the file name.
std::string PrivateCopy(const std::string& path) {
  static unsigned counter = 0;
  const fs::path dir = fs::temp_directory_path() /
                       ("simhost-" + std::to_string(ProcessId()) + "-" + std::to_string(++counter));
  fs::create_directories(dir);
  const fs::path copy = dir / fs::path(path).filename();
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
  return copy.string();
}

void RemovePrivateCopy(const std::string& copy) {
  std::error_code ignored;
  fs::remove(copy, ignored);
  fs::remove(fs::path(copy).parent_path(), ignored);
}

#if defined(_WIN32) && defined(__i386__)
template <class T>
std::uint32_t StackWord(T value) {
  static_assert(sizeof(T) <= 4);
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<std::uintptr_t>(value);
  else
    return static_cast<std::uint32_t>(value);
}
#endif

}  // namespace

class Host::Active {
 public:
  Active(Host& host, int plugin, const char* what)
      : host_(host), previous_(host.active_), previousCall_(host.activeCall_) {
    host.active_ = plugin;
    host.activeCall_ = what;
  }
  ~Active() {
    host_.active_ = previous_;
    host_.activeCall_ = previousCall_;
  }

 private:
  Host& host_;
  int previous_;
  const char* previousCall_;
};

// The floating-point state of one call: the host's x87 control word going
// in, the stand-in's own state back coming out, and a fault for a callee
// that left either word other than it was handed.
class Host::FpuScope {
 public:
  FpuScope(Host& host, const char* what)
      : host_(host), what_(what), ownX87_(fpu::X87ControlWord()), mxcsr_(fpu::Mxcsr()) {
    fpu::SetX87ControlWord(host.x87ControlWord_);
  }
  ~FpuScope() {
    const std::uint16_t x87 = fpu::X87ControlWord();
    const std::uint32_t mxcsr = fpu::Mxcsr();
    if ((x87 ^ host_.x87ControlWord_) & fpu::kX87ControlBits) host_.NoteFpuFault(what_, false, x87, host_.x87ControlWord_);
    if ((mxcsr ^ mxcsr_) & fpu::kMxcsrControlBits) host_.NoteFpuFault(what_, true, mxcsr, mxcsr_);
    fpu::SetX87ControlWord(ownX87_);
    fpu::SetMxcsr(mxcsr_);
  }

 private:
  Host& host_;
  const char* what_;
  std::uint16_t ownX87_;
  std::uint32_t mxcsr_;
};

template <class R, class... P, class... A>
R Host::Drive(int plugin, const char* what, R(PLUGIN_CDECL* fn)(P...), A... args) {
  Active active(*this, plugin, what);
  FpuScope fpu(*this, what);
#if defined(_WIN32) && defined(__i386__)
  const std::uint32_t words[] = {StackWord(static_cast<P>(args))..., 0};
  const std::uint32_t offset = stackOffset_ ? *stackOffset_ : 4 + 4 * (callCount_++ % 3);
  std::uint32_t eax = 0;
  lastStackCheck_ = CallAtStackOffset(reinterpret_cast<const void*>(fn), words, sizeof...(P), offset, eax);
  NoteStackCheck();
  if constexpr (!std::is_void_v<R>) return static_cast<R>(eax);
#else
  return fn(static_cast<P>(args)...);
#endif
}

std::string LibraryName(const std::string& path) { return fs::path(path).stem().string(); }

Host::Host() : previous_(current) { current = this; }

Host::~Host() {
  for (auto& p : plugins_) {
    if (p->library) CloseLibrary(p->library);
    if (p->loadedFrom != p->path) RemovePrivateCopy(p->loadedFrom);
  }
  current = previous_;
}

Host& Host::Current() {
  if (!current) throw HostError("no host is current");
  return *current;
}

int Host::Load(const std::string& path, LoadOptions options) {
  auto p = std::make_unique<LoadedPlugin>();
  p->path = path;
  p->name = LibraryName(path);
  // The loader is handed only what the image reader has judged loadable.
  if (const LibraryInspection inspected = InspectLibrary(path); !inspected.problem.empty())
    throw HostError(inspected.problem);
  p->loadedFrom = options.privateCopy ? PrivateCopy(path) : path;
  std::string error;
  p->library = OpenLibrary(p->loadedFrom, error);
  if (!p->library) {
    if (p->loadedFrom != path) RemovePrivateCopy(p->loadedFrom);
    throw HostError("cannot load plug-in " + EscapedText(path) + ": " + EscapedText(error));
  }
  const int index = static_cast<int>(plugins_.size());
  plugins_.push_back(std::move(p));  // owned from here: unloaded even if an export is missing
  LoadedPlugin& loaded = *plugins_.back();
  Resolve(loaded, loaded.exports.GetSDKVersion, "DLLGetSDKVersion");
  Resolve(loaded, loaded.exports.InitPrivate, "DLLInitPrivate");
  Resolve(loaded, loaded.exports.GetReferenceNumber, "DLLGetReferenceNumber");
  Resolve(loaded, loaded.exports.Init, "DLLInit");
  Resolve(loaded, loaded.exports.Kill, "DLLKill");
  loaded.referenceNumber = 101 + index;
  loaded.registration = 7001 + index;
  loaded.table = options.quiet ? QuietServicesTable() : ServicesTable();
  loaded.callbackBlock.fill(kCanaryByte);
  loaded.infoBlock.fill(kCanaryByte);
  loaded.pluginBlock.fill(static_cast<std::int32_t>(0xA5A5A5A5u));
  return index;
}

void Host::Start(int plugin) {
  LoadedPlugin& p = Plugin(plugin);
  CallGetSDKVersion(plugin);
  CallInitPrivate(plugin, &p.table, p.referenceNumber);
  CallInit(plugin, &p.Callbacks(), &p.Info(), p.registration);
}

int Host::LoadAndStart(const std::string& path, LoadOptions options) {
  const int index = Load(path, options);
  Start(index);
  return index;
}

std::int32_t Host::CallGetSDKVersion(int plugin) {
  return Drive(plugin, "DLLGetSDKVersion", Plugin(plugin).exports.GetSDKVersion);
}
std::int32_t Host::CallInitPrivate(int plugin, const void* services, std::int32_t reference) {
  return Drive(plugin, "DLLInitPrivate", Plugin(plugin).exports.InitPrivate, services, reference);
}
std::int32_t Host::CallGetReferenceNumber(int plugin) {
  return Drive(plugin, "DLLGetReferenceNumber", Plugin(plugin).exports.GetReferenceNumber);
}
std::int32_t Host::CallInit(int plugin, PluginCallbacks* callbacks, PluginInfo* info,
                            std::int32_t registration) {
  return Drive(plugin, "DLLInit", Plugin(plugin).exports.Init, callbacks, info, registration);
}
void Host::CallKill(int plugin) { Drive(plugin, "DLLKill", Plugin(plugin).exports.Kill); }
void Host::CallMessage(int plugin, FourCC classCode, FourCC itemCode, std::int32_t** answer) {
  Drive(plugin, NameOf(Callback::MessageCallback), Plugin(plugin).Callbacks().MessageCallback, classCode, itemCode,
        answer);
}
void Host::CallKey(int plugin, std::int32_t key, std::int32_t modifier) {
  Drive(plugin, NameOf(Callback::KeyCallback), Plugin(plugin).Callbacks().KeyCallback, key, modifier);
}
void Host::CallCamera(int plugin, const double* position, const double* angles, double* result) {
  Drive(plugin, NameOf(Callback::CameraCallback), Plugin(plugin).Callbacks().CameraCallback, std::int32_t{0},
        position, angles, result);
}
std::int32_t Host::CallQuery(int plugin) {
  return Drive(plugin, NameOf(Callback::QueryCallback), Plugin(plugin).Callbacks().QueryCallback);
}
void Host::CallUpdate(int plugin) {
  Drive(plugin, NameOf(Callback::UpdateCallback), Plugin(plugin).Callbacks().UpdateCallback);
}

int Host::CameraOwner(FourCC camera) const {
  const auto it = world.registeredCodes.find({fourcc("came"), camera});
  return it == world.registeredCodes.end() ? kNoPlugin : it->second;
}

std::vector<int> Host::TrapsHit() const {
  std::vector<int> slots;
  for (const Call& c : calls_)
    if (c.IsUnprovided()) slots.push_back(c.slot);
  return slots;
}

namespace {

void NoteDistinct(std::vector<std::pair<std::string, long>>& faults, std::string fault) {
  for (auto& [known, count] : faults)
    if (known == fault) {
      ++count;
      return;
    }
  faults.emplace_back(std::move(fault), 1);
}

// " (3 calls)" after a fault seen more than once.
std::string CallCount(long count) { return count == 1 ? "" : " (" + std::to_string(count) + " calls)"; }

std::vector<std::string> Counted(const std::vector<std::pair<std::string, long>>& faults) {
  std::vector<std::string> texts;
  for (const auto& [fault, count] : faults) texts.push_back(fault + CallCount(count));
  return texts;
}

}  // namespace

void Host::NoteStackCheck() {
  stackOffsetsUsed_.insert(lastStackCheck_.offset);
  if (!lastStackCheck_.fault.empty()) NoteDistinct(stackFaults_, lastStackCheck_.fault);
}

void Host::NoteFpuFault(const char* call, bool mxcsr, std::uint32_t left, std::uint32_t handed) {
  for (FpuFault& f : fpuFaults_)
    if (f.call == call && f.mxcsr == mxcsr && f.left == left && f.handed == handed) {
      ++f.count;
      return;
    }
  fpuFaults_.push_back({call, mxcsr, left, handed, 1});
}

std::vector<std::string> Host::StackFaults() const { return Counted(stackFaults_); }
std::vector<std::string> Host::FpuFaults() const {
  std::vector<std::string> texts;
  for (const FpuFault& f : fpuFaults_)
    texts.push_back(fmt::format("{} left {} at {:#06x}, called with {:#06x}{}", f.call,
                                f.mxcsr ? "MXCSR" : "the x87 control word", f.left, f.handed, CallCount(f.count)));
  return texts;
}

LoadedPlugin* Host::PluginByReference(std::int32_t reference) {
  for (auto& p : plugins_)
    if (p->referenceNumber == reference) return p.get();
  return nullptr;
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

std::string LoadedPlugin::InfoText(std::size_t offset) const {
  const char* field = reinterpret_cast<const char*>(infoBlock.data() + offset);
  return std::string(field, std::find(field, field + kPluginInfoTextSize, '\0'));
}

}  // namespace host
