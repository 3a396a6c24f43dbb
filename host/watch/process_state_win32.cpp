/*
 * Turns process-wide state into a map of named facts, each holding a text and a harm, and for
 * counts a number and a bound too. Most facts are read from Windows or the C runtime while
 * SnapshotProcess runs. Handlers and reservations made by the plug-in come from a ledger instead:
 * WatchProcess points the library's imports at the Own wrappers, which call the real function
 * first and write down only what succeeded. One mutex guards the ledger for the wrappers and the
 * snapshot alike. WatchProcess has to run first, since calls made before it leave no trace in the
 * ledger.
 */
#include "process_state.h"

#include <windows.h>

#include <clocale>
#include <csignal>
#include <cstring>
#include <fmt/format.h>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "import_redirect.h"
#include "text.h"

namespace host {

namespace {

// The result can be passed back in as h, so hashing two blocks in turn equals hashing them joined.
// A size of 0 returns h unchanged, and the product wraps modulo 2^64.
std::uint64_t Hash(std::uint64_t h, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;  // FNV-1a
  return h;
}

// Both start from the FNV-1a offset basis; imports keeps that value when the image names no import
// address table.
struct ImageHashes {
  std::uint64_t code = 0xCBF29CE484222325ull, imports = 0xCBF29CE484222325ull;
};

// simhost.exe as mapped: its headers and sections without write access, and its import
// address table, which the loader filled before main.
ImageHashes HashOwnImage() {
  ImageHashes h;
  // A null name gives the base of the executable itself, whichever library is being watched.
  const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  h.code = Hash(h.code, base, nt->OptionalHeader.SizeOfHeaders);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  // Writable sections change in ordinary running, and unreadable ones would fault. The smaller of
  // the two sizes leaves out both zero fill and file padding: a VirtualSize of 0x1234 with 0x1400
  // raw bytes hashes 0x1234.
  for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
    if (!(section->Characteristics & IMAGE_SCN_MEM_WRITE) && (section->Characteristics & IMAGE_SCN_MEM_READ))
      h.code = Hash(h.code, base + section->VirtualAddress, std::min(section->Misc.VirtualSize, section->SizeOfRawData));
  const IMAGE_DATA_DIRECTORY& iat = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IAT];
  // Where the table lies in a readable section without write access, its bytes count in both
  // hashes, so one patched entry changes both.
  if (iat.VirtualAddress) h.imports = Hash(h.imports, base + iat.VirtualAddress, iat.Size);
  return h;
}

// Walks the address space region by region from address 0 and sums whatever is not free, so
// committed memory counts as well as memory only reserved. VirtualQuery fails past the last user
// address, which ends the loop.
long long AddressSpace() {
  long long reserved = 0;
  MEMORY_BASIC_INFORMATION m;
  for (auto at = static_cast<const unsigned char*>(nullptr); VirtualQuery(at, &m, sizeof m) == sizeof m;) {
    if (m.State != MEM_FREE) reserved += static_cast<long long>(m.RegionSize);
    const auto* next = static_cast<const unsigned char*>(m.BaseAddress) + m.RegionSize;
    // A region ending at the top of the address space can wrap next round to a low address;
    // without this test the walk would start over.
    if (next <= at) break;
    at = next;
  }
  return reserved;
}

// The width of 10 includes the 0x, so 0x1234 becomes 0x00001234. It is a minimum, so longer
// addresses are not cut.
std::string Pointer(const void* p) { return p ? fmt::format("{:#010x}", reinterpret_cast<std::uintptr_t>(p)) : "none"; }

// What the plug-in registered and reserved through its own imports, as
// WatchProcess redirected them: each call is passed on, and what it left
// registered or reserved is written down.
struct Ledger {
  std::mutex lock;
  // The handle finds the entry again on removal; the handler is what the snapshot shows.
  std::vector<std::pair<void*, const void*>> vectored, continued;  // handle, handler
  std::vector<const void*> consoleHandlers;
  bool ignoresCtrlC = false;
  std::map<std::uintptr_t, std::size_t> reserved;  // base, bytes
};
// Built on first use, which C++ makes safe between threads, so a wrapper and a snapshot find the
// same ledger whichever comes first.
Ledger& TheLedger() {
  static Ledger ledger;
  return ledger;
}

// These stay null until RedirectImports is given their addresses through the table below. The
// wrappers call them without a test, so a wrapper must not be reached before that.
PVOID(WINAPI* realAddVectoredExceptionHandler)(ULONG, PVECTORED_EXCEPTION_HANDLER) = nullptr;
ULONG(WINAPI* realRemoveVectoredExceptionHandler)(PVOID) = nullptr;
PVOID(WINAPI* realAddVectoredContinueHandler)(ULONG, PVECTORED_EXCEPTION_HANDLER) = nullptr;
ULONG(WINAPI* realRemoveVectoredContinueHandler)(PVOID) = nullptr;
BOOL(WINAPI* realSetConsoleCtrlHandler)(PHANDLER_ROUTINE, BOOL) = nullptr;
LPVOID(WINAPI* realVirtualAlloc)(LPVOID, SIZE_T, DWORD, DWORD) = nullptr;
BOOL(WINAPI* realVirtualFree)(LPVOID, SIZE_T, DWORD) = nullptr;
LPVOID(WINAPI* realVirtualAllocEx)(HANDLE, LPVOID, SIZE_T, DWORD, DWORD) = nullptr;
BOOL(WINAPI* realVirtualFreeEx)(HANDLE, LPVOID, SIZE_T, DWORD) = nullptr;

// A null handle means the real call failed and nothing was registered. A handler added twice gets
// two entries, told apart by their handles.
void Added(std::vector<std::pair<void*, const void*>>& list, void* handle, const void* handler) {
  if (!handle) return;
  std::lock_guard<std::mutex> hold(TheLedger().lock);
  list.emplace_back(handle, handler);
}
void Removed(std::vector<std::pair<void*, const void*>>& list, void* handle, ULONG removed) {
  if (!removed) return;
  std::lock_guard<std::mutex> hold(TheLedger().lock);
  // A handle that is not in the list, such as one registered before the redirection, leaves the
  // list as it is. Returning right after the erase matters, because the iterator is no longer
  // valid.
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->first == handle) {
      list.erase(it);
      return;
    }
}

PVOID WINAPI OwnAddVectoredExceptionHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
  // The real call comes first because the handle to be written down is its result.
  PVOID handle = realAddVectoredExceptionHandler(first, handler);
  Added(TheLedger().vectored, handle, reinterpret_cast<const void*>(handler));
  return handle;
}
ULONG WINAPI OwnRemoveVectoredExceptionHandler(PVOID handle) {
  const ULONG removed = realRemoveVectoredExceptionHandler(handle);
  Removed(TheLedger().vectored, handle, removed);
  return removed;
}
PVOID WINAPI OwnAddVectoredContinueHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
  PVOID handle = realAddVectoredContinueHandler(first, handler);
  Added(TheLedger().continued, handle, reinterpret_cast<const void*>(handler));
  return handle;
}
ULONG WINAPI OwnRemoveVectoredContinueHandler(PVOID handle) {
  const ULONG removed = realRemoveVectoredContinueHandler(handle);
  Removed(TheLedger().continued, handle, removed);
  return removed;
}
// A null handler with TRUE ignores Ctrl+C, with FALSE stops ignoring it;
// each registration of a handler is removed by one removal.
BOOL WINAPI OwnSetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  const BOOL done = realSetConsoleCtrlHandler(handler, add);
  if (!done) return done;
  Ledger& l = TheLedger();
  std::lock_guard<std::mutex> hold(l.lock);
  const auto* h = reinterpret_cast<const void*>(handler);
  if (!handler) {
    l.ignoresCtrlC = add;
  } else if (add) {
    l.consoleHandlers.push_back(h);
  } else {
    // Searches from the end, so the latest registration goes first: with A, B, A listed, removing
    // A leaves A, B. The iterator steps back before it is read, since end() cannot be
    // dereferenced.
    for (auto it = l.consoleHandlers.end(); it != l.consoleHandlers.begin();)
      if (*--it == h) {
        l.consoleHandlers.erase(it);
        break;
      }
  }
  return done;
}

// A new reservation: MEM_RESERVE, or a commit the system places itself.
void Reserved(LPVOID at, SIZE_T size, DWORD type, LPVOID got) {
  // Committing pages at a given address inside an existing reservation adds nothing: after
  // reserving 1 MB, committing 4096 bytes at its base must not replace the 1 MB entry with a
  // 4096-byte one.
  if (!got || !((type & MEM_RESERVE) || (!at && (type & MEM_COMMIT)))) return;
  std::lock_guard<std::mutex> hold(TheLedger().lock);
  // Rounded up to whole 4096-byte pages: 5000 becomes 8192, while 4096 stays as it is.
  TheLedger().reserved[reinterpret_cast<std::uintptr_t>(got)] = (size + 0xFFF) & ~std::size_t{0xFFF};
}
void Released(LPVOID at, DWORD type, BOOL done) {
  // MEM_DECOMMIT gives back the pages but keeps the addresses reserved, so only MEM_RELEASE
  // removes an entry.
  if (!done || !(type & MEM_RELEASE)) return;
  std::lock_guard<std::mutex> hold(TheLedger().lock);
  TheLedger().reserved.erase(reinterpret_cast<std::uintptr_t>(at));
}
// GetCurrentProcess returns a fixed pseudo-handle, which the first test catches. A real handle to
// this same process has another value, so it is compared by process id.
bool Ours(HANDLE process) { return process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId(); }

LPVOID WINAPI OwnVirtualAlloc(LPVOID at, SIZE_T size, DWORD type, DWORD protect) {
  LPVOID got = realVirtualAlloc(at, size, type, protect);
  Reserved(at, size, type, got);
  return got;
}
BOOL WINAPI OwnVirtualFree(LPVOID at, SIZE_T size, DWORD type) {
  const BOOL done = realVirtualFree(at, size, type);
  Released(at, type, done);
  return done;
}
LPVOID WINAPI OwnVirtualAllocEx(HANDLE process, LPVOID at, SIZE_T size, DWORD type, DWORD protect) {
  LPVOID got = realVirtualAllocEx(process, at, size, type, protect);
  // Memory reserved in another process takes nothing from this address space, so that call is only
  // passed on.
  if (Ours(process)) Reserved(at, size, type, got);
  return got;
}
BOOL WINAPI OwnVirtualFreeEx(HANDLE process, LPVOID at, SIZE_T size, DWORD type) {
  const BOOL done = realVirtualFreeEx(process, at, size, type);
  if (Ours(process)) Released(at, type, done);
  return done;
}

// Builds one table row: the import's name as text, the wrapper, and where to store the real
// function. The casts to void pointers let functions of different signatures share one table.
#define HOST_LEDGER(function) \
  {#function, reinterpret_cast<void*>(Own##function), reinterpret_cast<void**>(&real##function)}
const ImportRedirect redirects[] = {
    HOST_LEDGER(AddVectoredExceptionHandler), HOST_LEDGER(RemoveVectoredExceptionHandler),
    HOST_LEDGER(AddVectoredContinueHandler),  HOST_LEDGER(RemoveVectoredContinueHandler),
    HOST_LEDGER(SetConsoleCtrlHandler),       HOST_LEDGER(VirtualAlloc),
    HOST_LEDGER(VirtualFree),                 HOST_LEDGER(VirtualAllocEx),
    HOST_LEDGER(VirtualFreeEx),
};
#undef HOST_LEDGER

// The comma goes before every entry but the first, giving for example 0x00401000, 0x00402000.
std::string Handlers(const std::vector<const void*>& handlers) {
  if (handlers.empty()) return "none";
  std::string text;
  for (const void* h : handlers) text += (text.empty() ? "" : ", ") + Pointer(h);
  return text;
}
std::string Handlers(const std::vector<std::pair<void*, const void*>>& list) {
  std::vector<const void*> handlers;
  for (const auto& entry : list) handlers.push_back(entry.second);
  return Handlers(handlers);
}

}  // namespace

int WatchProcess(void* library) { return RedirectImports(library, redirects, std::size(redirects)); }

ProcessState SnapshotProcess() {
  ProcessState s;
  // Facts are stored by name, so a second put under the same name replaces the first. Without a
  // harm given, the fact counts as depending on the host.
  const auto put = [&](std::string name, std::string value, ProcessHarm harm = ProcessHarm::DependsOnTheHost) {
    s[std::move(name)] = ProcessFact{std::move(value), harm};
  };
  // Keeps the number beside its text, so that it can be held against the bound without parsing the
  // text.
  const auto count = [&](std::string name, long long number, long long bound, std::string value) {
    s[std::move(name)] = ProcessFact{std::move(value), ProcessHarm::EveryHost, true, number, bound};
  };
  // A null locale only asks; it changes nothing.
  const char* locale = std::setlocale(LC_ALL, nullptr);
  put("the C locale", QuotedText(locale ? locale : "(none)"));
  char dir[MAX_PATH * 2] = {};
  GetCurrentDirectoryA(sizeof dir, dir);
  put("the current directory", QuotedText(dir));
  if (char* block = GetEnvironmentStringsA()) {
    // The block is a run of null-terminated strings closed by an empty one, so each step skips the
    // text and its terminator.
    for (const char* e = block; *e; e += std::strlen(e) + 1) {
      // Searching from the second character splits "=C:=C:\dir" into the name "=C:" and the value
      // "C:\dir". The loop condition makes e + 1 valid, at worst the terminator.
      const char* eq = std::strchr(e + 1, '=');  // "=C:=C:\..." names start with '='
      const std::string name = eq ? std::string(e, static_cast<std::size_t>(eq - e)) : std::string(e);
      put("the environment variable " + EscapedText(name), QuotedText(eq ? eq + 1 : ""));
    }
    FreeEnvironmentStringsA(block);
  }
  // Asked by setting and setting back: there is no other way to read them.
  const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
  // Without setting it back, the snapshot would itself remove the filter it reports.
  SetUnhandledExceptionFilter(filter);
  put("the unhandled-exception filter", Pointer(reinterpret_cast<const void*>(filter)), ProcessHarm::EveryHost);
  const struct {
    int sig;
    const char* name;
  } signals[] = {{SIGINT, "SIGINT"},   {SIGILL, "SIGILL"},   {SIGFPE, "SIGFPE"},
                 {SIGSEGV, "SIGSEGV"}, {SIGTERM, "SIGTERM"}, {SIGABRT, "SIGABRT"}};
  for (const auto& sig : signals) {
    const auto handler = std::signal(sig.sig, SIG_DFL);
    // The same exchange for each signal: installing the default returned the handler that was in
    // place, and this restores it.
    std::signal(sig.sig, handler);
    put(std::string("the C runtime's handler of ") + sig.name,
        handler == SIG_DFL ? "the default" : handler == SIG_IGN ? "ignored" : Pointer(reinterpret_cast<const void*>(handler)),
        ProcessHarm::EveryHost);
  }
  const UINT mode = SetErrorMode(0);
  SetErrorMode(mode);
  put("the error mode", fmt::format("{:#x}", mode));
  char dllDir[MAX_PATH] = {};
  put("the DLL search directory", GetDllDirectoryA(sizeof dllDir, dllDir) ? QuotedText(dllDir) : "(none)");
  put("the thread locale", fmt::format("{:#x}", GetThreadLocale()));
  put("the console's code pages", fmt::format("input {}, output {}", GetConsoleCP(), GetConsoleOutputCP()));
  put("the priority class", fmt::format("{:#x}", GetPriorityClass(GetCurrentProcess())));
  put("the thread's priority", std::to_string(GetThreadPriority(GetCurrentThread())));
  DWORD_PTR process = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  put("the CPU affinity", fmt::format("{:#x}", process));
  // Slots are handed out lowest first: a fresh one says how many are taken.
  const DWORD tls = TlsAlloc();
  // Freed at once, so that snapshots do not use up slots themselves. An index of 5 is read as
  // slots 0 to 4 being taken.
  if (tls != TLS_OUT_OF_INDEXES) TlsFree(tls);
  count("the TLS slots taken", tls == TLS_OUT_OF_INDEXES ? -1 : tls, kSlotBound,
        tls == TLS_OUT_OF_INDEXES ? "all" : std::to_string(tls));
  // No callback is given, so freeing the slot runs no code.
  const DWORD fls = FlsAlloc(nullptr);
  if (fls != FLS_OUT_OF_INDEXES) FlsFree(fls);
  count("the FLS slots taken", fls == FLS_OUT_OF_INDEXES ? -1 : fls, kSlotBound,
        fls == FLS_OUT_OF_INDEXES ? "all" : std::to_string(fls));
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  count("the handles open", handles, kSlotBound, std::to_string(handles));
  const long long space = AddressSpace();
  // The shift rounds down for the text only: 3145728 bytes read as 3 MB, one byte less as 2 MB.
  // The number keeps the exact bytes.
  count("the address space reserved", space, kAddressSpaceBound, fmt::format("{} MB", space >> 20));
  {
    Ledger& l = TheLedger();
    // Held for the whole block, so that the handler lists, the Ctrl+C flag and the reservations
    // belong to the same moment even if a plug-in's thread is calling the wrappers.
    std::lock_guard<std::mutex> hold(l.lock);
    put("the vectored exception handlers added through AddVectoredExceptionHandler", Handlers(l.vectored),
        ProcessHarm::EveryHost);
    put("the vectored continue handlers added through AddVectoredContinueHandler", Handlers(l.continued),
        ProcessHarm::EveryHost);
    put("the console control handlers set through SetConsoleCtrlHandler",
        !l.ignoresCtrlC           ? Handlers(l.consoleHandlers)
        : l.consoleHandlers.empty() ? "Ctrl+C ignored"
                                    : Handlers(l.consoleHandlers) + ", and Ctrl+C ignored",
        ProcessHarm::EveryHost);
    long long ledger = 0;
    // Sums only what is still reserved, because Released erases an entry when its memory is given
    // back.
    for (const auto& [base, bytes] : l.reserved) ledger += static_cast<long long>(bytes);
    count("the address space the plug-in reserved through VirtualAlloc", ledger, kAddressSpaceBound,
          fmt::format("{} MB", ledger >> 20));
  }
  const ImageHashes image = HashOwnImage();
  put("simhost's own code and read-only data", fmt::format("hash {:016x}", image.code), ProcessHarm::EveryHost);
  put("simhost's import address table", fmt::format("hash {:016x}", image.imports), ProcessHarm::EveryHost);
  return s;
}

}  // namespace host
