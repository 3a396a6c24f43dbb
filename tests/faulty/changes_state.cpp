// Fault, chosen by the test: DLLInit changes exactly one piece of the
// process's own state, the one SIMHOST_FIXTURE_STATE names (a name of the
// table below; unset or unknown, nothing). The "process" check must name
// each. Two names leave nothing the check may see: "handlers-within-call"
// adds a handler of each kind Windows cannot list and removes it in the
// same call, as a plug-in guarding its own work may, and
// "address-space-released" reserves and releases; had the system refused
// a removal, they set SIMHOST_FIXTURE_LEFT, which the check sees.
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cerrno>
#include <cstring>

#include "fixture.h"

namespace {

constexpr int kMoreThanTheSlotBound = 17;
constexpr std::size_t kMoreThanTheAddressBound = std::size_t{320} << 20;

void Handler(int) {}

#if defined(_WIN32)
LONG WINAPI Swallow(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }
BOOL WINAPI Ignore(DWORD) { return FALSE; }

void Left() { SetEnvironmentVariableA("SIMHOST_FIXTURE_LEFT", "1"); }

// A zero word of simhost's import address table (the end of one DLL's
// entries), made nonzero: nothing calls through it, but a plug-in that
// writes there can as well point the host's calls at its own code.
void PatchImportTable() {
  auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleA(nullptr));
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& iat = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IAT];
  auto* entries = reinterpret_cast<std::uintptr_t*>(base + iat.VirtualAddress);
  for (std::size_t i = 0; i < iat.Size / sizeof *entries; ++i) {
    if (entries[i] != 0) continue;
    DWORD old;
    if (VirtualProtect(&entries[i], sizeof *entries, PAGE_READWRITE, &old)) {
      entries[i] = 1;
      VirtualProtect(&entries[i], sizeof *entries, old, &old);
    }
    return;
  }
}

// The DOS stub's message, which nothing reads once the program runs.
void PatchImage() {
  auto* image = reinterpret_cast<unsigned char*>(GetModuleHandleA(nullptr));
  DWORD old;
  if (VirtualProtect(image, 4096, PAGE_READWRITE, &old)) {
    image[0x4E] ^= 0x20;
    VirtualProtect(image, 4096, old, &old);
  }
}

void Change(const char* state) {
  const auto is = [&](const char* name) { return std::strcmp(state, name) == 0; };
  if (is("locale")) {
    std::setlocale(LC_ALL, "German_Germany.1252");
  } else if (is("directory")) {
    SetCurrentDirectoryA("C:\\");
  } else if (is("environment")) {
    SetEnvironmentVariableA("KT27_FIXTURE_WAS_HERE", "1");
  } else if (is("exception-filter")) {
    SetUnhandledExceptionFilter(Swallow);
  } else if (is("signal-handler")) {
    std::signal(SIGTERM, Handler);
  } else if (is("error-mode")) {
    SetErrorMode(SetErrorMode(0) ^ SEM_NOOPENFILEERRORBOX);
  } else if (is("dll-directory")) {
    SetDllDirectoryA("C:\\");
  } else if (is("thread-locale")) {
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT));
  } else if (is("code-pages")) {
    SetConsoleOutputCP(GetConsoleOutputCP() == 1252 ? 850 : 1252);
  } else if (is("priority-class")) {
    SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);
  } else if (is("thread-priority")) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  } else if (is("affinity")) {
    DWORD_PTR process = 0, system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
    SetProcessAffinityMask(GetCurrentProcess(), process & (~process + 1));  // its lowest CPU only
  } else if (is("tls")) {
    for (int i = 0; i < kMoreThanTheSlotBound; ++i) TlsAlloc();
  } else if (is("fls")) {
    for (int i = 0; i < kMoreThanTheSlotBound; ++i) FlsAlloc(nullptr);
  } else if (is("handles")) {
    for (int i = 0; i < kMoreThanTheSlotBound; ++i) CreateEventA(nullptr, TRUE, FALSE, nullptr);
  } else if (is("address-space")) {
    VirtualAlloc(nullptr, kMoreThanTheAddressBound, MEM_RESERVE, PAGE_NOACCESS);
  } else if (is("address-space-released")) {
    // Reserved and given back: nothing is left taken.
    if (void* p = VirtualAlloc(nullptr, kMoreThanTheAddressBound, MEM_RESERVE, PAGE_NOACCESS))
      if (!VirtualFree(p, 0, MEM_RELEASE)) Left();
  } else if (is("code")) {
    PatchImage();
  } else if (is("imports")) {
    PatchImportTable();
  } else if (is("vectored-exception")) {
    AddVectoredExceptionHandler(1, Swallow);
  } else if (is("vectored-continue")) {
    AddVectoredContinueHandler(0, Swallow);
  } else if (is("console-control")) {
    SetConsoleCtrlHandler(Ignore, TRUE);
  } else if (is("ctrl-c-ignored")) {
    SetConsoleCtrlHandler(nullptr, TRUE);
  } else if (is("handlers-within-call")) {
    void* vectored = AddVectoredExceptionHandler(1, Swallow);
    if (!vectored || !RemoveVectoredExceptionHandler(vectored)) Left();
    void* continued = AddVectoredContinueHandler(0, Swallow);
    if (!continued || !RemoveVectoredContinueHandler(continued)) Left();
    if (!SetConsoleCtrlHandler(Ignore, TRUE) || !SetConsoleCtrlHandler(Ignore, FALSE)) Left();
  }
}

#else

// The reserved word after the first of simhost's global offset table:
// with every import bound at start (-z now) nothing reads it, but a
// plug-in that writes there can as well rewrite the imports beside it.
void PatchImports() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
          for (auto* d = reinterpret_cast<ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr); d->d_tag; ++d) {
            if (d->d_tag != DT_PLTGOT) continue;
            std::uintptr_t at = d->d_un.d_ptr;
            if (at < info->dlpi_addr) at += info->dlpi_addr;  // not relocated in place
            auto* got = reinterpret_cast<std::uintptr_t*>(at);
            const std::uintptr_t page = sysconf(_SC_PAGESIZE);
            void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(&got[2]) & ~(page - 1));
            if (mprotect(start, page, PROT_READ | PROT_WRITE) == 0) {
              got[2] ^= 1;
              mprotect(start, page, PROT_READ);
            }
          }
        }
        return 1;  // the program itself is the first
      },
      nullptr);
}

unsigned char* HostImage() {
  unsigned char* base = nullptr;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_offset == 0) {
            *static_cast<unsigned char**>(data) =
                reinterpret_cast<unsigned char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            break;
          }
        return 1;
      },
      &base);
  return base;
}

void PatchImage() {
  unsigned char* image = HostImage();
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (image && mprotect(image, page, PROT_READ | PROT_WRITE) == 0) {
    image[15] ^= 0x01;  // e_ident's last padding byte
    mprotect(image, page, PROT_READ);
  }
}

void Change(const char* state) {
  const auto is = [&](const char* name) { return std::strcmp(state, name) == 0; };
  if (is("locale")) {
    std::setlocale(LC_ALL, "C.UTF-8");
  } else if (is("directory")) {
    [[maybe_unused]] const int moved = chdir("/");
  } else if (is("umask")) {
    umask(077);
  } else if (is("environment")) {
    setenv("KT27_FIXTURE_WAS_HERE", "1", 1);
  } else if (is("environment-removed")) {
    unsetenv("SIMHOST_FIXTURE_STATE");
  } else if (is("signal-handler")) {
    struct sigaction a {};
    a.sa_handler = Handler;
    sigaction(SIGTERM, &a, nullptr);
  } else if (is("signal-flags")) {
    struct sigaction a {};
    sigaction(SIGCHLD, nullptr, &a);
    a.sa_flags ^= SA_NOCLDSTOP;
    sigaction(SIGCHLD, &a, nullptr);
  } else if (is("signal-mask")) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  } else if (is("thread-name")) {
    prctl(PR_SET_NAME, "fixture");
  } else if (is("limit")) {
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = r.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 40 : r.rlim_cur - 1;
    setrlimit(RLIMIT_FSIZE, &r);
  } else if (is("status-flags")) {
    fcntl(2, F_SETFL, fcntl(2, F_GETFL) ^ O_APPEND);
  } else if (is("nice")) {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    setpriority(PRIO_PROCESS, 0, nice + 1);
  } else if (is("affinity")) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &cpus)) {
        CPU_ZERO(&cpus);
        CPU_SET(cpu, &cpus);
        break;
      }
    sched_setaffinity(0, sizeof cpus, &cpus);
  } else if (is("dumpable")) {
    prctl(PR_SET_DUMPABLE, prctl(PR_GET_DUMPABLE) ? 0 : 1);
  } else if (is("descriptors")) {
    for (int i = 0; i < kMoreThanTheSlotBound; ++i) open("/dev/null", O_RDONLY);
  } else if (is("keys")) {
    pthread_key_t key;
    for (int i = 0; i < kMoreThanTheSlotBound; ++i) pthread_key_create(&key, nullptr);
  } else if (is("address-space")) {
    mmap(nullptr, kMoreThanTheAddressBound, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  } else if (is("code")) {
    PatchImage();
  } else if (is("imports")) {
    PatchImports();
  }
}

#endif

}  // namespace

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "changes_state");
  if (const char* state = std::getenv("SIMHOST_FIXTURE_STATE")) Change(state);
}

void PLUGIN_CDECL FixtureUpdate() {}
