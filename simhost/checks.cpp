// The checks of `simhost check`: what the host relies on, asked of any
// plug-in, one check per child process.
#include "checks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

#include "allocations.h"
#include "crash_guard.h"
#include "host.h"
#include "image.h"
#include "quiet.h"

namespace {

using namespace simhost;
namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr bool kWin32 = true;
#else
constexpr bool kWin32 = false;
#endif

constexpr std::int32_t kSdkVersion = 200;
constexpr double kCostLimitMicroseconds = 50.0;
constexpr int kAllocationFrames = 100;
// The order is part of what a seed repeats: RobustnessCheck picks from this list by index.
constexpr int kKnownCallbacks[] = {4, 17, 24, 25, 6};
constexpr const char* kEntryPoints[] = {"DLLGetSDKVersion", "DLLInitPrivate", "DLLGetReferenceNumber",
                                        "DLLInit", "DLLKill"};

CheckResult Pass(std::string message) { return {CheckStatus::Pass, std::move(message)}; }
CheckResult Warn(std::string message) { return {CheckStatus::Warn, std::move(message)}; }
CheckResult Fail(std::string message) { return {CheckStatus::Fail, std::move(message)}; }

// What a check found wrong; it passes when nothing was.
class Findings {
 public:
  void Warn(std::string why) { Add(CheckStatus::Warn, std::move(why)); }
  void Fail(std::string why) { Add(CheckStatus::Fail, std::move(why)); }
  // The text passed in is used only if nothing was found; otherwise the findings are joined in the
  // order they were added.
  CheckResult Result(std::string passed) const {
    if (whys_.empty()) return Pass(std::move(passed));
    std::string message;
    for (const auto& why : whys_) message += (message.empty() ? "" : "; ") + why;
    return {status_, message};
  }

 private:
  void Add(CheckStatus status, std::string why) {
    // The worst status stays: a Warn after a Fail leaves Fail. This needs CheckStatus to rise from
    // Pass through Warn to Fail.
    status_ = std::max(status_, status);
    whys_.push_back(std::move(why));
  }
  CheckStatus status_ = CheckStatus::Pass;
  std::vector<std::string> whys_;
};

// A limit of 0 means none. Ten items with a limit of 8 give eight names and then "and 2 more".
std::string Join(const std::vector<std::string>& items, std::size_t most = 0) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (most && i == most) return text + " and " + std::to_string(items.size() - most) + " more";
    text += (i ? ", " : "") + items[i];
  }
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// --- the library file ------------------------------------------------------

CheckResult LoadCheck(const CheckOptions& o) {
  std::error_code ec;
  if (!fs::is_regular_file(o.plugin, ec)) return Fail("no such file: " + o.plugin);
  // The headers are read first, so that a wrong kind of file gets an exact reason rather than the
  // loader's general one.
  const LibraryImage image = ReadLibraryImage(o.plugin);
  const std::string what = image.Describe();
  if (kWin32) {
    // Tested before the general format test, which would call a 64-bit DLL no PE file.
    if (image.format == ImageFormat::Pe32Plus)
      return Fail("a 64-bit DLL (" + what + "); this host loads only 32-bit i386 DLLs");
    if (image.format != ImageFormat::Pe32)
      return Fail(image.format == ImageFormat::Unknown ? "not a PE file"
                                                       : "not a PE file: " + what);
    // 0x14c is the PE header's code for i386; a PE32 file may be for another processor.
    if (image.machineCode != 0x14c)
      return Fail("a PE32 file for " + image.machine + "; this host loads only i386 DLLs");
    if (!image.isLibrary) return Fail("a PE32 i386 program, not a DLL");
  } else {
    if (image.format == ImageFormat::Pe32 || image.format == ImageFormat::Pe32Plus)
      return Fail(what + ": a Windows plug-in; check it with the Win32 simhost.exe");
    // 62 is the ELF machine number of x86-64; a 64-bit ELF file for another processor has a
    // different one.
    if (image.format != ImageFormat::Elf64 || image.machineCode != 62)
      return Fail((image.format == ImageFormat::Unknown ? "not an ELF file" : what) +
                  "; this host loads x86-64 ELF shared objects");
    if (!image.isLibrary) return Fail(what + ", not a shared object");
  }
  // Loading runs the library's own initialisers, so a crash can come here; the note tells where.
  crash_guard::Doing("loading the library");
  std::string error;
  if (!OpenLibrary(o.plugin, error)) return Fail("the system's loader refused it: " + error);
  return Pass(what + ", loaded");
}

// Works from what ReadLibraryImage finds in the file; nothing in the plug-in is called.
CheckResult ExportsCheck(const CheckOptions& o) {
  const LibraryImage image = ReadLibraryImage(o.plugin);
  const auto& exports = image.exports;
  std::vector<std::string> missing, others;
  for (const char* name : kEntryPoints) {
    if (std::find(exports.begin(), exports.end(), name) != exports.end()) continue;
    // The length limit keeps one entry point from passing for another. For DLLInit it is 7 + 4 =
    // 11: _DLLInit@16 has 11 characters and is named, while DLLInitPrivate has 14 and is not.
    std::string entry = name;
    // A decorated name is the usual mistake: say so.
    for (const auto& e : exports)
      if (e != name && e.find(name) != std::string::npos && e.size() <= entry.size() + 4) {
        entry += " (exported as " + e + ")";
        break;
      }
    missing.push_back(entry);
  }
  for (const auto& e : exports)
    if (std::find(std::begin(kEntryPoints), std::end(kEntryPoints), e) == std::end(kEntryPoints))
      others.push_back(e);
  if (!missing.empty())
    return Fail("missing " + Join(missing) + "; the host looks the entry points up by their plain names");
  // The host looks up plain names, so extra ones do not disturb it: they only warn, and at most
  // eight are listed.
  if (!others.empty()) return Warn("also exports " + Join(others, 8));
  return Pass("exactly the five entry points");
}

// Windows' own DLLs, which every user's machine has.
bool IsSystemDll(const std::string& dll) {
  static const std::set<std::string> system = {
      "kernel32.dll", "user32.dll",   "gdi32.dll",    "advapi32.dll", "shell32.dll",  "ole32.dll",
      "oleaut32.dll", "comctl32.dll", "comdlg32.dll", "winmm.dll",    "ws2_32.dll",   "wsock32.dll",
      "ntdll.dll",    "msvcrt.dll",   "version.dll",  "shlwapi.dll",  "winspool.drv", "imm32.dll",
      "rpcrt4.dll",   "secur32.dll",  "crypt32.dll",  "bcrypt.dll",   "setupapi.dll", "psapi.dll",
      "dbghelp.dll",  "opengl32.dll", "glu32.dll",    "ddraw.dll",    "dsound.dll",   "dinput.dll",
      "dinput8.dll",  "d3d8.dll",     "d3d9.dll",     "dxgi.dll",     "d3d11.dll",    "winhttp.dll",
      "wininet.dll",  "iphlpapi.dll", "uxtheme.dll",  "dwmapi.dll",   "ucrtbase.dll"};
  const std::string name = Lower(dll);
  // The two prefixes cover Windows' API set names, too many to list; rfind from position 0 tests
  // the start only.
  return system.count(name) || name.rfind("api-ms-win-", 0) == 0 || name.rfind("ext-ms-", 0) == 0;
}

bool IsDebugRuntime(const std::string& dll) {
  // MSVCR120D.dll becomes msvcr120d.dll, which starts with msvcr and ends in d.dll, so it counts;
  // msvcr120.dll ends in 0.dll and does not.
  const std::string name = Lower(dll);
  for (const char* prefix : {"msvcr", "msvcp", "vcruntime", "ucrtbase"})
    if (name.rfind(prefix, 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, "d.dll") == 0)
      return true;
  return false;
}

CheckResult ImportsCheck(const CheckOptions& o) {
  const LibraryImage image = ReadLibraryImage(o.plugin);
  std::vector<std::string> foreign;
  for (const auto& dll : image.imports)
    if (!IsSystemDll(dll)) foreign.push_back(dll + (IsDebugRuntime(dll) ? " (a debug runtime)" : ""));
  // One foreign import fails the check, since Windows will not load the library where that DLL is
  // absent.
  if (!foreign.empty())
    return Fail("imports " + Join(foreign) + ", not part of Windows: a user's machine may not have " +
                (foreign.size() == 1 ? "it" : "them") + "; link the runtime statically");
  return Pass(image.imports.empty() ? "imports nothing" : "only Windows' own DLLs: " + Join(image.imports));
}

// --- the plug-in started -----------------------------------------------------

bool Registered(const LoadedPlugin& p, int slot) {
  // A slot may have been written with null, so being in the set is not enough.
  const auto set = p.CallbackSlotsSet();
  if (std::find(set.begin(), set.end(), slot) == set.end()) return false;
  void* pointer = nullptr;
  // The block is bytes, hence the copy: slot 4 lies at offset 16 with 4-byte pointers and at 32
  // with 8-byte ones.
  std::memcpy(&pointer, p.callbackBlock.data() + slot * sizeof(void*), sizeof pointer);
  return pointer != nullptr;
}

std::vector<int> KnownCallbacks(const LoadedPlugin& p) {
  std::vector<int> slots;
  for (int slot : kKnownCallbacks)
    if (Registered(p, slot)) slots.push_back(slot);
  return slots;
}

std::vector<std::string> CallbackNames(const std::vector<int>& slots) {
  std::vector<std::string> names;
  for (int slot : slots) names.emplace_back(CallbackName(slot));
  return names;
}

// Loads and starts the plug-in and gives its index. The notes to the crash guard separate a crash
// in the loader from one in the entry points.
int StartPlugin(Host& host, const CheckOptions& o, LoadOptions load = {}) {
  host.SetStackOffset(0);  // misaligned calls are the stack check's
  crash_guard::Doing("loading the library");
  const int p = host.Load(o.plugin, load);
  crash_guard::Doing("starting the plug-in (DLLGetSDKVersion, DLLInitPrivate, DLLInit)");
  host.Start(p);
  return p;
}

// A plain host state: the KT-27 or another aircraft, and an engine state.
struct HostState {
  const char* aircraft;
  double rpm, oilTemperature, cylinderHead;
  std::int32_t carbHeat, soundStatus;
};
// Entries 1 and 4 differ only in the aircraft, so a callback meets the same engine figures under
// both names.
constexpr HostState kStates[] = {
    {"KT-27", 1200, 60, 120, 0, 0}, {"KT-27", 2500, 30, 100, 0, 0}, {"KT-27", 2500, 60, 100, 0, 1},
    {"KT-27", 900, 60, 50, 1, 0},   {"KT-28", 2500, 30, 100, 0, 0},
};

// A template so that World and QuietWorld both take it. What HostState lacks gets a fixed value,
// so that a state does not depend on the one before it.
template <class W>
void Apply(W& world, const HostState& s) {
  world.SetAircraftName(s.aircraft);
  world.SetReal(fourcc("rpm1"), s.rpm);
  world.SetReal(fourcc("oilT"), s.oilTemperature);
  world.SetReal(fourcc("eCHT"), s.cylinderHead);
  world.SetInteger(fourcc("chSw"), s.carbHeat);
  world.SetReal(fourcc("thro"), 0.9);
  world.SetReal(fourcc("sped"), 120.0);
  world.SetReal(fourcc("alti"), 1500.0);
  world.SetReal(fourcc("vsi_"), 2.5);
  world.soundStatus = s.soundStatus;
}

// Every registered callback in every plain host state. around(slot, call)
// makes the one call into the plug-in.
template <class W, class Around>
void Exercise(Host& host, int p, W& world, Around&& around) {
  // With the five known callbacks registered, one state makes 2 messages, 20 keys, 2 cameras, 1
  // query and 1 update: 26 calls, or 130 for the five states.
  const std::vector<int> slots = KnownCallbacks(host.Plugin(p));
  auto has = [&](int slot) { return std::find(slots.begin(), slots.end(), slot) != slots.end(); };
  for (const HostState& s : kStates) {
    Apply(world, s);
    world.activeCamera = fourcc("intr");
    if (has(4))
      for (FourCC item : {fourcc("intr"), fourcc("cock")}) {
        std::int32_t* answer = nullptr;
        around(4, [&] { host.CallMessage(p, fourcc("came"), item, &answer); });
      }
    if (has(17))
      for (FourCC camera : {fourcc("intr"), fourcc("cock")}) {
        world.activeCamera = camera;
        for (std::int32_t key : {72, 75, 77, 80, 79})
          for (std::int32_t modifier : {0, 1}) around(17, [&] { host.CallKey(p, key, modifier); });
      }
    // The key loop leaves cock active; the calls below are made with intr again.
    world.activeCamera = fourcc("intr");
    if (has(24)) {
      double position[3] = {10, 20, 30}, result[3];
      const double angles[2] = {0.05, 1.2};
      around(24, [&] { host.CallCamera(p, position, angles, result); });
      // Input and output share one array here, so a plug-in also has to cope with its writes
      // changing what it has yet to read.
      around(24, [&] { host.CallCamera(p, position, angles, position); });
    }
    if (has(25)) around(25, [&] { host.CallQuery(p); });
    if (has(6)) around(6, [&] { host.CallUpdate(p); });
  }
}

// The plainest wrapper for Exercise: it notes the callback's name for a crash report and makes the
// call once.
auto Named() {
  return [](int slot, auto&& call) {
    crash_guard::Doing("%s", CallbackName(slot));
    call();
  };
}

std::string FieldText(const LoadedPlugin& p, std::size_t offset) { return QuotedText(p.InfoText(offset)); }

// Makes the calls of a start one by one instead of through Host::Start, so that each return value
// can be judged. Nothing stops at the first fault: the whole sequence runs and the findings come
// together.
CheckResult InitCheck(const CheckOptions& o) {
  Host host;
  host.SetStackOffset(0);
  crash_guard::Doing("loading the library");
  const int index = host.Load(o.plugin);
  LoadedPlugin& p = host.Plugin(index);
  const std::int32_t reference = p.referenceNumber;
  crash_guard::Doing("DLLGetSDKVersion");
  const std::int32_t sdk = host.CallGetSDKVersion(index);
  crash_guard::Doing("DLLGetReferenceNumber before DLLInitPrivate");
  // Told in the result but not judged: before DLLInitPrivate the plug-in has not been given its
  // number.
  const std::int32_t before = host.CallGetReferenceNumber(index);
  crash_guard::Doing("DLLInitPrivate");
  const std::int32_t returned = host.CallInitPrivate(index, &p.table, reference);
  crash_guard::Doing("DLLGetReferenceNumber after DLLInitPrivate");
  const std::int32_t after = host.CallGetReferenceNumber(index);
  crash_guard::Doing("DLLInit");
  const std::int32_t init = host.CallInit(index, &p.Callbacks(), &p.Info(), p.registration);

  Findings f;
  const std::string ref = std::to_string(reference);
  if (sdk != kSdkVersion)
    f.Warn("reports SDK version " + std::to_string(sdk) + "; this host's is " + std::to_string(kSdkVersion));
  if (returned != reference)
    f.Warn("DLLInitPrivate returned " + std::to_string(returned) + ", not the reference number " + ref);
  if (after != reference)
    f.Fail("DLLGetReferenceNumber gives " + std::to_string(after) + " after DLLInitPrivate handed it " + ref);
  if (init != 1) f.Fail("DLLInit returned " + std::to_string(init) + ", not 1");
  static const struct {
    const char* name;
    std::size_t offset;
  } fields[] = {{"name", 0}, {"maker", 128}, {"author", 256}, {"version", 384}, {"contact", 512}};
  for (const auto& field : fields) {
    const auto* begin = p.infoBlock.data() + field.offset;
    // find gives the end of the field when it meets no NUL, so a text that fills the field to its
    // last byte fails too.
    if (std::find(begin, begin + kPluginInfoTextSize, 0) == begin + kPluginInfoTextSize)
      f.Fail("PluginInfo " + std::string(field.name) + " (offset " + std::to_string(field.offset) +
             ") has no NUL inside its " + std::to_string(kPluginInfoTextSize) + " bytes");
  }
  auto written = [](const auto& block, std::size_t from) {
    std::vector<std::size_t> offsets;
    // A byte past the struct that no longer holds the canary was written by the plug-in.
    for (std::size_t i = from; i < block.size(); ++i)
      if (block[i] != kCanaryByte) offsets.push_back(i);
    return offsets;
  };
  if (const auto past = written(p.infoBlock, sizeof(PluginInfo)); !past.empty())
    f.Fail("wrote " + std::to_string(past.size()) + " bytes past the " + std::to_string(sizeof(PluginInfo)) +
           "-byte PluginInfo (offsets " + std::to_string(past.front()) + " to " + std::to_string(past.back()) + ")");
  // The byte offset is turned into a slot: with 4-byte pointers, offset 403 is in slot 100.
  if (const auto past = written(p.callbackBlock, sizeof(PluginCallbacks)); !past.empty())
    f.Fail("wrote past the " + std::to_string(kPluginCallbackSlots) + "-slot callback table (slot " +
           std::to_string(past.front() / sizeof(void*)) + ")");
  std::vector<std::string> set;
  for (int slot : p.CallbackSlotsSet()) {
    // Already reported above as written past the table.
    if (slot >= static_cast<int>(kPluginCallbackSlots)) continue;
    const char* name = CallbackName(slot);
    set.push_back(std::to_string(slot) + (name ? std::string(" ") + name : " (unknown to this host)"));
  }
  if (set.empty()) f.Warn("set no callback, so the host never calls it");
  return f.Result("SDK " + std::to_string(sdk) + "; reference number " + std::to_string(before) +
                  " before DLLInitPrivate, " + std::to_string(after) + " after; DLLInit returned " +
                  std::to_string(init) + "; " + FieldText(p, 0) + " " + FieldText(p, 384) +
                  "; callbacks set: " + (set.empty() ? "none" : Join(set)));
}

CheckResult ServicesCheck(const CheckOptions& o) {
  Host host;
  const int p = StartPlugin(host, o);
  Exercise(host, p, host.world, Named());
  std::map<int, std::string> called;
  std::vector<std::string> unprovided;
  for (const auto& call : host.Calls()) {
    // The service name "trap" marks a slot this host does not provide. One called twice is listed
    // once: the first call enters it in the map, and the test comes before that.
    if (call.service == "trap" && !called.count(call.slot)) unprovided.push_back(std::to_string(call.slot));
    called.emplace(call.slot, call.service);
  }
  if (!unprovided.empty())
    return Fail("called service slot " + Join(unprovided) + ", which this host does not provide");
  std::vector<std::string> slots;
  for (const auto& [slot, service] : called) slots.push_back(std::to_string(slot) + " " + service);
  return Pass(slots.empty() ? "called no service" : "slots called: " + Join(slots));
}

CheckResult StackAlignmentCheck(const CheckOptions& o) {
  Host host;
  const int p = StartPlugin(host, o);
  std::set<std::string> faults;
  // The checks made during the start are skipped: those calls went in with offset 0.
  std::size_t seen = host.StackChecks().size();
  // Together with the start's 0, these are the four places a 4-byte aligned stack can have within
  // 16 bytes.
  for (std::uint32_t offset : {4u, 8u, 12u}) {
    host.SetStackOffset(offset);
    Exercise(host, p, host.world, [&](int slot, auto&& call) {
      crash_guard::Doing("%s with esp at %u mod 16", CallbackName(slot), offset);
      call();
      const auto& checks = host.StackChecks();
      // The mark lives outside the callback, so each record is read once and blamed on the call
      // that has just returned.
      for (; seen < checks.size(); ++seen)
        if (!checks[seen].fault.empty())
          faults.insert(std::string(CallbackName(slot)) + " with esp at " + std::to_string(offset) +
                        " mod 16: " + checks[seen].fault);
    });
  }
  if (!faults.empty()) return Fail(Join({faults.begin(), faults.end()}));
  const auto names = CallbackNames(KnownCallbacks(host.Plugin(p)));
  if (names.empty()) return Pass("no callback to call");
  return Pass(Join(names) + (names.size() == 1 ? " survives" : " survive") +
              " esp at 4, 8 and 12 mod 16, with esp and callee-saved registers kept");
}

// --- seeded random host state ----------------------------------------------

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {  // splitmix64: the same sequence on every target
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // From 0 to n - 1; n must not be 0.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }

  double AnyDouble() {
    // Two draws, the bits and then the kind; the last two cases draw a third. Changing their
    // number or order changes what a given seed produces.
    const std::uint64_t bits = Next();
    const std::uint64_t sign = bits & 0x8000000000000000ull, mantissa = bits & 0x000FFFFFFFFFFFFFull;
    switch (Below(10)) {
      // The top mantissa bit is set here, so a random mantissa of 0 cannot turn the NaN into an
      // infinity.
      case 0: return std::bit_cast<double>(sign | 0x7FF8000000000000ull | mantissa);  // NaN
      case 1: return std::bit_cast<double>(sign | 0x7FF0000000000000ull);             // ±Inf
      case 2: return std::bit_cast<double>(sign);                                     // ±0
      case 3: return std::bit_cast<double>(sign | mantissa);                          // denormal
      // Exponents 0x7F0 to 0x7FE: huge but finite, since 0x7FF is kept for infinities and NaNs.
      case 4: return std::bit_cast<double>(sign | (std::uint64_t{0x7F0 + Below(15)} << 52) | mantissa);
      case 5: return std::bit_cast<double>(bits);                                     // anything
      // Within 2 of an int32 limit, in hundredths: a draw of 350 gives 2147483647 + 1.5, which no
      // longer fits an int32.
      case 6: return (sign ? -2147483648.0 : 2147483647.0) + (static_cast<double>(Below(400)) - 200) / 100;
      default: return (static_cast<double>(Below(2'000'001)) - 1'000'000.0) / 100.0;
    }
  }
  std::int32_t AnyInt() {
    static constexpr std::int32_t special[] = {0, 1, -1, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()};
    // Half the values are the edges where a negation, a division or an index tends to go wrong.
    return OneIn(2) ? special[Below(5)] : static_cast<std::int32_t>(static_cast<std::uint32_t>(Next()));
  }
  FourCC AnyCode() { return static_cast<FourCC>(Next()); }

  void AnyName(std::array<char, 32>& name) {
    name.fill('\0');
    // Five kinds: 0 is KT-27 with clean zeros, 1 has junk after its NUL, 2 has no NUL, 3 is
    // printable text and 4 is any bytes.
    const std::uint32_t kind = Below(5);
    if (kind <= 2) std::memcpy(name.data(), "KT-27", 5);
    // Starting at 6 keeps the NUL at index 5 that ends the five characters.
    for (std::size_t i = kind <= 2 ? 6 : 0; i < name.size(); ++i) {
      const char c = static_cast<char>(Next());
      if (kind == 1 || kind == 4) name[i] = c;                        // junk after the NUL / any bytes
      if (kind == 3) name[i] = static_cast<char>(' ' + Below(95));    // printable...
    }
    // From index 5, so the NUL goes too and a reader that counts on it runs to the end of the
    // array.
    if (kind == 2) std::fill(name.begin() + 5, name.end(), 'X');      // "KT-27" never terminated
    if (kind == 3) name[Below(32)] = '\0';                            // ...and terminated
  }

 private:
  std::uint64_t state_;
};

// Takes the running digest and returns the next, so both the bytes and the order of the calls
// count.
std::uint64_t Digest(std::uint64_t digest, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) digest = (digest ^ bytes[i]) * 0x100000001B3ull;  // FNV-1a
  return digest;
}

// One generator drives the whole run, host state and calls alike, so a seed repeats a run if the
// plug-in behaves the same; the digest shows whether it did. Surviving to the end is the pass: a
// crash ends the process.
CheckResult RobustnessCheck(const CheckOptions& o) {
  Host host;
  const int p = StartPlugin(host, o);
  const std::vector<int> slots = KnownCallbacks(host.Plugin(p));
  if (slots.empty()) return Pass("no callback to call");
  World& world = host.world;
  // A set, so that the codes are walked in a fixed order and the draws fall to the same variables.
  // It grows as the plug-in asks for others.
  std::set<FourCC> codes = {fourcc("rpm1"), fourcc("oilT"), fourcc("eCHT"), fourcc("chSw"), fourcc("thro"),
                            fourcc("sped"), fourcc("alti"), fourcc("vsi_"), fourcc("mfSS")};
  Random random(o.seed);
  std::uint64_t digest = 0xCBF29CE484222325ull, calls = 0;
  for (long long frame = 0; frame < o.frames; ++frame) {
    random.AnyName(world.aircraftName);
    world.stateFlag = random.AnyInt();
    world.soundStatus = random.OneIn(2) ? 0 : random.AnyInt();
    static const FourCC cameras[] = {fourcc("intr"), fourcc("cock")};
    world.activeCamera = random.OneIn(4) ? random.AnyCode() : cameras[random.Below(2)];
    for (FourCC code : codes) {
      // One time in twenty the variable is missing, so the plug-in also meets a request for
      // something the host does not hold.
      if (random.OneIn(20))
        world.variables.erase(code);
      else if (IsIntegerVariable(code))
        world.SetInteger(code, random.AnyInt());
      else
        world.SetReal(code, random.AnyDouble());
    }
    for (std::uint32_t n = 1 + random.Below(6); n > 0; --n, ++calls) {
      const int slot = slots[random.Below(static_cast<std::uint32_t>(slots.size()))];
      crash_guard::Doing("%s, frame %lld", CallbackName(slot), frame);
      switch (slot) {
        case 4: {
          const bool ours = random.OneIn(2);
          const FourCC classCode = ours ? fourcc("came") : random.AnyCode();
          const FourCC item = ours ? fourcc("intr") : random.AnyCode();
          std::int32_t* answer = nullptr;
          host.CallMessage(p, classCode, item, &answer);
          break;
        }
        case 17: {
          static const std::int32_t keys[] = {72, 75, 77, 79, 80};
          const std::int32_t key = random.OneIn(2) ? keys[random.Below(5)] : random.AnyInt();
          const std::int32_t modifier = random.OneIn(3) ? random.AnyInt() : static_cast<std::int32_t>(random.Below(2));
          host.CallKey(p, key, modifier);
          break;
        }
        case 24: {
          // The result starts as zeros, so a callback that leaves it alone does not put stray
          // stack bytes in the digest.
          double position[3], angles[2], result[3] = {};
          for (double& v : position) v = random.AnyDouble();
          for (double& v : angles) v = random.AnyDouble();
          double* out = random.OneIn(3) ? position : result;  // the same array, as hosts do
          host.CallCamera(p, position, angles, out);
          // The raw bytes count, so even the sign of a zero or the bits of a NaN change the
          // digest.
          digest = Digest(digest, out, 3 * sizeof(double));
          break;
        }
        case 25: {
          const std::int32_t answer = host.CallQuery(p);
          digest = Digest(digest, &answer, sizeof answer);
          break;
        }
        // Only slot 6 comes here, as the list holds known callbacks.
        default: host.CallUpdate(p); break;
      }
    }
    crash_guard::Doing("the host, after frame %lld", frame);
    // In the other half of the frames a request stays pending and may be replaced by a later one.
    if (random.OneIn(2)) world.ApplyCameraRequest();
    for (const auto& call : host.Calls()) {
      const std::string text = call.Text();
      digest = Digest(digest, text.data(), text.size());
      // From the next frame on, this variable gets random values too.
      if (call.service == "SendRequest") codes.insert(call.sent.variable);
    }
    // Cleared each frame, or the log would grow with the run and its old calls would enter the
    // digest again.
    host.ClearCalls();
    world.texts.clear();
    world.writes.clear();
    world.soundsStarted.clear();
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, digest);
  return Pass(std::to_string(o.frames) + " frames, " + std::to_string(calls) +
              " callback calls, no crash; run digest " + hex + " (seed " + std::to_string(o.seed) + ")");
}

// --- cost and allocations, on services that do nothing -----------------------

CheckResult CostCheck(const CheckOptions& o) {
  using Clock = std::chrono::steady_clock;
  Host host;
  const int p = StartPlugin(host, o, {.quiet = true});
  QuietWorld& world = Quiet();
  std::map<int, double> worst;  // microseconds per call, the slower host state
  for (const HostState& state : {kStates[1], kStates[4]}) {
    Apply(world, state);
    std::map<int, std::pair<Clock::duration, long long>> spent;
    // Each call repeated, so that reading the clock costs next to nothing.
    constexpr int kRepeat = 16;
    auto timed = [&](int slot, auto&& call) {
      // Noted before the clock starts, so that formatting the text is not timed.
      crash_guard::Doing("%s, timed", CallbackName(slot));
      const auto start = Clock::now();
      for (int i = 0; i < kRepeat; ++i) call();
      auto& [time, count] = spent[slot];
      time += Clock::now() - start;
      count += kRepeat;
    };
    // Whole passes, until each callback has had its time measured well.
    const auto begin = Clock::now();
    // At least 4 passes, then more until 50 ms have gone, but no more than 5000, which bounds a
    // plug-in with next to nothing to call.
    for (int pass = 0; pass < 4 || (Clock::now() - begin < std::chrono::milliseconds(50) && pass < 5000); ++pass)
      Exercise(host, p, world, timed);
    for (const auto& [slot, entry] : spent) {
      // A mean: 3.2 ms over 1600 calls gives 2.00 us. One slow call is thereby spread over the
      // rest.
      const double us = std::chrono::duration<double, std::micro>(entry.first).count() / entry.second;
      worst[slot] = std::max(worst[slot], us);
    }
  }
  Findings f;
  std::vector<std::string> costs;
  for (const auto& [slot, us] : worst) {
    costs.push_back(std::string(CallbackName(slot)) + " " + Fixed(us, 2));
    if (us > kCostLimitMicroseconds)
      f.Warn(std::string(CallbackName(slot)) + " takes " + Fixed(us, 1) + " us per call, over " +
             Fixed(kCostLimitMicroseconds, 0) + " us");
  }
  if (costs.empty()) return Pass("no callback to time");
  return f.Result("us per call, on services that do nothing: " + Join(costs));
}

CheckResult AllocationsCheck(const CheckOptions& o) {
  Host host;
  host.SetStackOffset(0);
  crash_guard::Doing("loading the library");
  const int p = host.Load(o.plugin, {.quiet = true});
  // Has to come between loading and starting, which is why StartPlugin is not used: the library
  // must be in memory to be watched.
  const int watched = WatchAllocations(host.Plugin(p).library);
  crash_guard::Doing("starting the plug-in (DLLGetSDKVersion, DLLInitPrivate, DLLInit)");
  host.Start(p);
  Exercise(host, p, Quiet(), Named());  // the first frame may set things up
  std::map<int, std::pair<std::uint64_t, std::uint64_t>> made;  // allocations, calls
  for (int frame = 0; frame < kAllocationFrames; ++frame)
    Exercise(host, p, Quiet(), [&](int slot, auto&& call) {
      crash_guard::Doing("%s, frame %d", CallbackName(slot), frame + 1);
      StartCountingAllocations();
      call();
      // Counting stops before the map is touched, as the map's own allocations must not be added
      // to the plug-in's.
      const std::uint64_t allocations = StopCountingAllocations();
      made[slot].first += allocations;
      ++made[slot].second;
    });
  Findings f;
  std::uint64_t calls = 0;
  for (const auto& [slot, entry] : made) {
    calls += entry.second;
    if (entry.first)
      f.Warn(std::string(CallbackName(slot)) + " made " + std::to_string(entry.first) + " heap allocations in " +
             std::to_string(entry.second) + " calls after the first frame");
  }
  // A negative count adds nothing to the text, zero tells that there was nothing to watch, and a
  // positive one tells how many imports were.
  std::string how = watched < 0 ? "" : watched == 0 ? " (it imports no allocation function)"
                                                    : " (" + std::to_string(watched) + " allocation imports watched)";
  return f.Result("none in " + std::to_string(calls) + " callback calls after the first frame" + how);
}

}  // namespace

// The Win32 list adds imports and stack: one judges DLL names, the other moves esp. Each name must
// also have its branch in RunCheck.
const std::vector<std::string>& CheckNames() {
  static const std::vector<std::string> names =
      kWin32 ? std::vector<std::string>{"load", "exports", "imports", "init", "services", "stack",
                                        "robustness", "cost", "allocations"}
             : std::vector<std::string>{"load", "exports", "init", "services", "robustness", "cost",
                                        "allocations"};
  return names;
}

CheckResult RunCheck(const std::string& name, const CheckOptions& options) {
  // An exception from a check becomes a failure with its text, so the caller gets a result either
  // way.
  try {
    if (name == "load") return LoadCheck(options);
    if (name == "exports") return ExportsCheck(options);
    if (name == "imports") return ImportsCheck(options);
    if (name == "init") return InitCheck(options);
    if (name == "services") return ServicesCheck(options);
    if (name == "stack") return StackAlignmentCheck(options);
    if (name == "robustness") return RobustnessCheck(options);
    if (name == "cost") return CostCheck(options);
    if (name == "allocations") return AllocationsCheck(options);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return Fail("no such check: " + name);
}

const char* StatusText(CheckStatus status) {
  switch (status) {
    case CheckStatus::Pass: return "PASS";
    case CheckStatus::Warn: return "WARN";
    default: return "FAIL";
  }
}
