#include "host.h"

#include "quiet.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <type_traits>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace simhost {
namespace fs = std::filesystem;

#if defined(_WIN32)
void* OpenLibrary(const std::string& path, std::string& error) {
  // No "cannot find DLL" dialog for a missing import: the caller reports it.
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A plug-in's own folder is searched for the DLLs it imports, as for a
  // program's; the imports check says whether it should need any.
  std::string file = path;
  for (char& c : file)
    if (c == '/') c = '\\';
  const bool absolute = fs::path(file).is_absolute();
  HMODULE module = LoadLibraryExA(file.c_str(), nullptr, absolute ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  const DWORD code = GetLastError();
  SetErrorMode(mode);
  if (!module) {
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
      message.pop_back();
    error = "LoadLibrary failed with error " + std::to_string(code) +
            (message.empty() ? "" : " (" + message + ")");
  }
  return reinterpret_cast<void*>(module);
}
void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
void* OpenLibrary(const std::string& path, std::string& error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) error = dlerror();
  return library;
}
void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }
void CloseLibrary(void* library) { dlclose(library); }
#endif

namespace {

Host* current = nullptr;

unsigned long ProcessId() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}


template <class F>
void Resolve(LoadedPlugin& p, F& fn, const char* name) {
  void* symbol = FindSymbol(p.library, name);
  if (!symbol) throw HostError("plug-in " + p.path + " does not export " + name);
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
// What the trampoline leaves behind: esp before and after the call, the
// callee-saved registers after it (set to canaries before), and eax.
struct TrampolineFrame {
  std::uint32_t espBefore, espAfter, ebx, esi, edi, eax;
};
constexpr std::uint32_t kCanaryEbx = 0x0B0B0B0B, kCanaryEsi = 0x05050505, kCanaryEdi = 0x0D0D0D0D;
extern "C" void simhost_misaligned_call(const void* fn, const std::uint32_t* args,
                                        std::uint32_t count, std::uint32_t offset,
                                        TrampolineFrame* frame);
// Copies the arguments below a stack pointer at `offset` mod 16, loads the
// canaries, calls, and records what came back. cdecl: the callee leaves esp
// where the caller had it.
asm(R"(
  .text
  .globl _simhost_misaligned_call
_simhost_misaligned_call:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 16(%ebp), %ecx
  leal 0(,%ecx,4), %eax
  movl %esp, %edx
  subl %eax, %edx
  subl $32, %edx
  andl $-16, %edx
  addl 20(%ebp), %edx
  movl %edx, %esp
  movl 12(%ebp), %esi
  xorl %ebx, %ebx
1:
  cmpl %ecx, %ebx
  jae 2f
  movl (%esi,%ebx,4), %eax
  movl %eax, (%esp,%ebx,4)
  incl %ebx
  jmp 1b
2:
  movl 24(%ebp), %eax
  movl %esp, 0(%eax)
  movl $0x0B0B0B0B, %ebx
  movl $0x05050505, %esi
  movl $0x0D0D0D0D, %edi
  call *8(%ebp)
  movl 24(%ebp), %ecx
  movl %esp, 4(%ecx)
  movl %ebx, 8(%ecx)
  movl %esi, 12(%ecx)
  movl %edi, 16(%ecx)
  movl %eax, 20(%ecx)
  leal -12(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

template <class T>
std::uint32_t Word(T value) {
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
  Active(Host& host, int plugin) : host_(host), previous_(host.active_) { host.active_ = plugin; }
  ~Active() { host_.active_ = previous_; }

 private:
  Host& host_;
  int previous_;
};

template <class R, class... P, class... A>
R Host::Drive(int plugin, R(PLUGIN_CDECL* fn)(P...), A... args) {
  Active active(*this, plugin);
#if defined(_WIN32) && defined(__i386__)
  const std::uint32_t words[] = {Word(static_cast<P>(args))..., 0};
  TrampolineFrame frame{};
  StackCheck check;
  check.offset = stackOffset_ ? *stackOffset_ : 4 + 4 * (callCount_++ % 3);
  simhost_misaligned_call(reinterpret_cast<const void*>(fn), words, sizeof...(P), check.offset,
                          &frame);
  if (frame.espAfter != frame.espBefore)
    check.fault = "esp moved by " +
                  std::to_string(static_cast<std::int32_t>(frame.espAfter - frame.espBefore));
  else if (frame.ebx != kCanaryEbx || frame.esi != kCanaryEsi || frame.edi != kCanaryEdi)
    check.fault = "a callee-saved register was not restored";
  if (frame.espBefore % 16 != check.offset) check.fault = "trampoline missed its offset";
  stackChecks_.push_back(check);
  if constexpr (!std::is_void_v<R>) return static_cast<R>(frame.eax);
#else
  return fn(static_cast<P>(args)...);
#endif
}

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
  p->name = fs::path(path).stem().string();
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw HostError("plug-in file not found: " + path);
  p->loadedFrom = options.privateCopy ? PrivateCopy(path) : path;
  std::string error;
  p->library = OpenLibrary(p->loadedFrom, error);
  if (!p->library) {
    if (p->loadedFrom != path) RemovePrivateCopy(p->loadedFrom);
    throw HostError("cannot load plug-in " + path + ": " + error);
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
  return Drive(plugin, Plugin(plugin).exports.GetSDKVersion);
}
std::int32_t Host::CallInitPrivate(int plugin, const void* services, std::int32_t reference) {
  return Drive(plugin, Plugin(plugin).exports.InitPrivate, services, reference);
}
std::int32_t Host::CallGetReferenceNumber(int plugin) {
  return Drive(plugin, Plugin(plugin).exports.GetReferenceNumber);
}
std::int32_t Host::CallInit(int plugin, PluginCallbacks* callbacks, PluginInfo* info,
                            std::int32_t registration) {
  return Drive(plugin, Plugin(plugin).exports.Init, callbacks, info, registration);
}
void Host::CallKill(int plugin) { Drive(plugin, Plugin(plugin).exports.Kill); }
void Host::CallMessage(int plugin, FourCC classCode, FourCC itemCode, std::int32_t** answer) {
  Drive(plugin, Plugin(plugin).Callbacks().MessageCallback, classCode, itemCode, answer);
}
void Host::CallKey(int plugin, std::int32_t key, std::int32_t modifier) {
  Drive(plugin, Plugin(plugin).Callbacks().KeyCallback, key, modifier);
}
void Host::CallCamera(int plugin, const double* position, const double* angles, double* result) {
  Drive(plugin, Plugin(plugin).Callbacks().CameraCallback, std::int32_t{0}, position, angles,
        result);
}
std::int32_t Host::CallQuery(int plugin) {
  return Drive(plugin, Plugin(plugin).Callbacks().QueryCallback);
}
void Host::CallUpdate(int plugin) { Drive(plugin, Plugin(plugin).Callbacks().UpdateCallback); }

int Host::CameraOwner(FourCC camera) const {
  for (const auto& r : world.registrations)
    if (r.classCode == fourcc("came") && r.itemCode == camera) return r.plugin;
  return -1;
}

std::vector<int> Host::TrapsHit() const {
  std::vector<int> slots;
  for (const auto& c : calls_)
    if (c.service == "trap") slots.push_back(c.slot);
  return slots;
}

std::vector<std::string> Host::StackFaults() const {
  std::vector<std::string> faults;
  for (const auto& c : stackChecks_)
    if (!c.fault.empty()) faults.push_back(c.fault);
  return faults;
}

ServiceCall& Host::Record(int slot, const char* service, std::vector<std::string> args) {
  ServiceCall call;
  call.plugin = active_;
  call.slot = slot;
  call.service = service;
  call.args = std::move(args);
  calls_.push_back(std::move(call));
  return calls_.back();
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

void World::SetAircraftName(const std::string& name) {
  aircraftName.fill('\0');
  std::memcpy(aircraftName.data(), name.data(), std::min(name.size(), aircraftName.size() - 1));
}

void World::SetReal(FourCC code, double value) {
  Variable v;
  v.real = value;
  variables[code] = v;
}

void World::SetInteger(FourCC code, std::int32_t value) {
  Variable v;
  v.isInteger = true;
  v.integer = value;
  variables[code] = v;
}

std::optional<double> World::Real(FourCC code) const {
  const auto it = variables.find(code);
  if (it == variables.end() || it->second.isInteger) return std::nullopt;
  return it->second.real;
}

std::optional<std::int32_t> World::Integer(FourCC code) const {
  const auto it = variables.find(code);
  if (it == variables.end() || !it->second.isInteger) return std::nullopt;
  return it->second.integer;
}

void World::ApplyCameraRequest() {
  if (requestedCamera) activeCamera = *requestedCamera;
  requestedCamera.reset();
}

}  // namespace simhost
