#include "process_state.h"

#include <windows.h>

#include <clocale>
#include <csignal>
#include <cstring>
#include <fmt/format.h>

#include "text.h"

namespace host {

namespace {

std::uint64_t Hash(std::uint64_t h, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;  // FNV-1a
  return h;
}

struct ImageHashes {
  std::uint64_t code = 0xCBF29CE484222325ull, imports = 0xCBF29CE484222325ull;
};

// simhost.exe as mapped: its headers and sections without write access, and its import
// address table, which the loader filled before main.
ImageHashes HashOwnImage() {
  ImageHashes h;
  const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  h.code = Hash(h.code, base, nt->OptionalHeader.SizeOfHeaders);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
    if (!(section->Characteristics & IMAGE_SCN_MEM_WRITE) && (section->Characteristics & IMAGE_SCN_MEM_READ))
      h.code = Hash(h.code, base + section->VirtualAddress, std::min(section->Misc.VirtualSize, section->SizeOfRawData));
  const IMAGE_DATA_DIRECTORY& iat = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IAT];
  if (iat.VirtualAddress) h.imports = Hash(h.imports, base + iat.VirtualAddress, iat.Size);
  return h;
}

long long AddressSpace() {
  long long reserved = 0;
  MEMORY_BASIC_INFORMATION m;
  for (auto at = static_cast<const unsigned char*>(nullptr); VirtualQuery(at, &m, sizeof m) == sizeof m;) {
    if (m.State != MEM_FREE) reserved += static_cast<long long>(m.RegionSize);
    const auto* next = static_cast<const unsigned char*>(m.BaseAddress) + m.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return reserved;
}

std::string Pointer(const void* p) { return p ? fmt::format("{:#010x}", reinterpret_cast<std::uintptr_t>(p)) : "none"; }

}  // namespace

ProcessState SnapshotProcess() {
  ProcessState s;
  const auto put = [&](std::string name, std::string value, ProcessHarm harm = ProcessHarm::DependsOnTheHost) {
    s[std::move(name)] = ProcessFact{std::move(value), harm};
  };
  const auto count = [&](std::string name, long long number, long long bound, std::string value) {
    s[std::move(name)] = ProcessFact{std::move(value), ProcessHarm::EveryHost, true, number, bound};
  };
  const char* locale = std::setlocale(LC_ALL, nullptr);
  put("the C locale", QuotedText(locale ? locale : "(none)"));
  char dir[MAX_PATH * 2] = {};
  GetCurrentDirectoryA(sizeof dir, dir);
  put("the current directory", QuotedText(dir));
  if (char* block = GetEnvironmentStringsA()) {
    for (const char* e = block; *e; e += std::strlen(e) + 1) {
      const char* eq = std::strchr(e + 1, '=');  // "=C:=C:\..." names start with '='
      const std::string name = eq ? std::string(e, static_cast<std::size_t>(eq - e)) : std::string(e);
      put("the environment variable " + EscapedText(name), QuotedText(eq ? eq + 1 : ""));
    }
    FreeEnvironmentStringsA(block);
  }
  // Asked by setting and setting back: there is no other way to read them.
  const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
  SetUnhandledExceptionFilter(filter);
  put("the unhandled-exception filter", Pointer(reinterpret_cast<const void*>(filter)), ProcessHarm::EveryHost);
  const struct {
    int sig;
    const char* name;
  } signals[] = {{SIGINT, "SIGINT"},   {SIGILL, "SIGILL"},   {SIGFPE, "SIGFPE"},
                 {SIGSEGV, "SIGSEGV"}, {SIGTERM, "SIGTERM"}, {SIGABRT, "SIGABRT"}};
  for (const auto& sig : signals) {
    const auto handler = std::signal(sig.sig, SIG_DFL);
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
  if (tls != TLS_OUT_OF_INDEXES) TlsFree(tls);
  count("the TLS slots taken", tls == TLS_OUT_OF_INDEXES ? -1 : tls, kSlotBound,
        tls == TLS_OUT_OF_INDEXES ? "all" : std::to_string(tls));
  const DWORD fls = FlsAlloc(nullptr);
  if (fls != FLS_OUT_OF_INDEXES) FlsFree(fls);
  count("the FLS slots taken", fls == FLS_OUT_OF_INDEXES ? -1 : fls, kSlotBound,
        fls == FLS_OUT_OF_INDEXES ? "all" : std::to_string(fls));
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  count("the handles open", handles, kSlotBound, std::to_string(handles));
  const long long space = AddressSpace();
  count("the address space reserved", space, kAddressSpaceBound, fmt::format("{} MB", space >> 20));
  const ImageHashes image = HashOwnImage();
  put("simhost's own code and read-only data", fmt::format("hash {:016x}", image.code), ProcessHarm::EveryHost);
  put("simhost's import address table", fmt::format("hash {:016x}", image.imports), ProcessHarm::EveryHost);
  return s;
}

}  // namespace host
