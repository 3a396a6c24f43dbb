/*
 * Describes the process's settings as named text values by asking the C library and the kernel for
 * each in turn. Settings go in through one helper, to be compared for change, and amounts through
 * another, with a number and a bound to judge growth by. Where reading means changing something,
 * as with the umask and the data key, the change is undone at once. The program's own code and
 * imports are too large to keep, so hashes stand for them. Nothing is remembered between calls:
 * comparing two snapshots is left to the caller.
 */
#include "process_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <fmt/format.h>
#include <fstream>

#include "text.h"

extern char** environ;

namespace host {

namespace {

// Reads the image's bytes as they are, the sanitizer's red zones between
// globals included.
__attribute__((no_sanitize("address"), noinline)) std::uint64_t Hash(std::uint64_t h, const void* data,
                                                                      std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  // The product wraps modulo 2^64. Passing the previous result in as h chains several ranges into
  // one hash, which then depends on their order.
  for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;  // FNV-1a
  return h;
}

// simhost's own image: every segment the loader mapped without write
// access (code, read-only data) and the part made read-only after
// relocation (its resolved imports: simhost is linked with -z now).
struct ImageHashes {
  // A hash still at its starting value means that no bytes of that kind were found.
  std::uint64_t code = 0xCBF29CE484222325ull, imports = 0xCBF29CE484222325ull;
};

ImageHashes HashOwnImage() {
  ImageHashes hashes;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        // The lambda captures nothing, so that it converts to the C callback; the hashes travel
        // through the data pointer instead.
        auto& h = *static_cast<ImageHashes*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          const auto* at = reinterpret_cast<const void*>(info->dlpi_addr + ph.p_vaddr);
          // Writable segments are left out because their contents change in normal running. The
          // size in the file is used, which leaves out any zero fill after it.
          if (ph.p_type == PT_LOAD && !(ph.p_flags & PF_W)) h.code = Hash(h.code, at, ph.p_filesz);
          // This range lies inside a writable segment, which the test above passes over, so it
          // needs its own hash.
          if (ph.p_type == PT_GNU_RELRO) h.imports = Hash(h.imports, at, ph.p_memsz);
        }
        return 1;  // the program itself is the first
      },
      &hashes);
  return hashes;
}

// Signals without an abbreviation, such as the real-time ones, are named by number: "signal 40"
// beside "SIGSEGV".
std::string Signal(int sig) {
  const char* name = sigabbrev_np(sig);
  return name ? std::string("SIG") + name : "signal " + std::to_string(sig);
}

// Counts "." and ".." as well, and for /proc/self/fd the descriptor that opendir itself holds:
// three open files give 6. The surplus is the same in each snapshot, so the growth between two is
// exact. A directory that cannot be opened gives 0.
long long Entries(const char* dir) {
  long long n = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

long long AddressSpace() {
  std::ifstream status("/proc/self/status");
  // The kernel gives the figure in kB. From "VmSize:   20480 kB" the label's 7 characters are cut,
  // stoll skips the blanks and stops at the unit, and the result is 20971520 bytes.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
  return 0;
}

}  // namespace

ProcessState SnapshotProcess() {
  ProcessState s;
  // A name put twice keeps the later value, as when the environment lists a variable twice.
  const auto put = [&](std::string name, std::string value, ProcessHarm harm = ProcessHarm::DependsOnTheHost) {
    s[std::move(name)] = ProcessFact{std::move(value), harm};
  };
  const auto count = [&](std::string name, long long number, long long bound, std::string value) {
    s[std::move(name)] = ProcessFact{std::move(value), ProcessHarm::EveryHost, true, number, bound};
  };
  // A null locale only asks for the current one.
  const char* locale = std::setlocale(LC_ALL, nullptr);
  put("the C locale", QuotedText(locale ? locale : "(none)"));
  char cwd[4096];
  put("the working directory", getcwd(cwd, sizeof cwd) ? QuotedText(cwd) : "(unknown)");
  // The mask can only be read by setting another, so the old one is put back straight away.
  const mode_t mask = umask(022);
  umask(mask);
  put("the umask", fmt::format("{:04o}", static_cast<unsigned>(mask)));
  // An entry without "=" is kept under its whole text with an empty value.
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::string name = eq ? std::string(*e, static_cast<std::size_t>(eq - *e)) : std::string(*e);
    put("the environment variable " + EscapedText(name), QuotedText(eq ? eq + 1 : ""));
  }
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction a {};
    // The C library refuses the signals it keeps for itself; those are left out.
    if (sigaction(sig, nullptr, &a) != 0) continue;
    const auto handler = reinterpret_cast<std::uintptr_t>(a.sa_handler);
    // The address is part of the value, so replacing one handler by another shows up as well as
    // installing the first. On Linux sa_handler shares its storage with sa_sigaction, so handlers
    // of both kinds are seen.
    std::string value = a.sa_handler == SIG_DFL ? "the default" : a.sa_handler == SIG_IGN ? "ignored"
                                                                   : fmt::format("a handler at {:#x}", handler);
    put("the handler of " + Signal(sig), value + fmt::format(", flags {:#x}", static_cast<unsigned>(a.sa_flags)),
        ProcessHarm::EveryHost);
  }
  sigset_t blocked;
  // A null set changes nothing and only reads the mask. The mask and the name below belong to the
  // calling thread, so two snapshots compare only when taken on the same one.
  pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
  std::string names;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&blocked, sig) == 1) names += (names.empty() ? "" : " ") + Signal(sig);
  put("the thread's signal mask", names.empty() ? "none blocked" : names);
  char thread[17] = {};
  prctl(PR_GET_NAME, thread);
  put("the thread's name", QuotedText(thread));
  const struct {
    int resource;
    const char* name;
  } limits[] = {{RLIMIT_NOFILE, "open files"}, {RLIMIT_STACK, "stack"}, {RLIMIT_CORE, "core file size"},
                {RLIMIT_AS, "address space"}, {RLIMIT_DATA, "data"}, {RLIMIT_NPROC, "processes"},
                {RLIMIT_MEMLOCK, "locked memory"}, {RLIMIT_CPU, "CPU time"}, {RLIMIT_FSIZE, "file size"}};
  // An unlimited value prints as the largest number of its type.
  for (const auto& l : limits) {
    rlimit r{};
    getrlimit(l.resource, &r);
    put(std::string("the limit of ") + l.name, fmt::format("{} soft, {} hard", r.rlim_cur, r.rlim_max));
  }
  // These flags belong to the open file and not to the descriptor, so a library that makes
  // standard output non-blocking changes it for everyone sharing that file.
  for (int fd = 0; fd <= 2; ++fd)
    put(fmt::format("the file status flags of descriptor {}", fd), fmt::format("{:#o}", fcntl(fd, F_GETFL)));
  errno = 0;
  put("the scheduling priority (nice)", std::to_string(getpriority(PRIO_PROCESS, 0)));
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  sched_getaffinity(0, sizeof cpus, &cpus);
  put("the CPU affinity", fmt::format("{} CPUs", CPU_COUNT(&cpus)));
  put("whether the process may dump core", std::to_string(prctl(PR_GET_DUMPABLE)));
  const long long fds = Entries("/proc/self/fd");
  count("the open file descriptors", fds, kSlotBound, std::to_string(fds));
  // Keys are handed out lowest first: a fresh one says how many are taken.
  pthread_key_t key;
  // Stays -1 when no key can be created. With keys 0 to 4 taken the fresh one is 5, and it is
  // deleted at once so that the probe keeps no slot.
  long long keys = -1;
  if (pthread_key_create(&key, nullptr) == 0) {
    keys = static_cast<long long>(key);
    pthread_key_delete(key);
  }
  count("the thread-specific data keys taken", keys, kSlotBound, std::to_string(keys));
  const long long space = AddressSpace();
  // The number is in bytes, like its bound; only the text is in MB, rounded down.
  count("the address space reserved", space, kAddressSpaceBound, fmt::format("{} MB", space >> 20));
  const ImageHashes image = HashOwnImage();
  put("simhost's own code and read-only data", fmt::format("hash {:016x}", image.code), ProcessHarm::EveryHost);
  put("simhost's resolved imports", fmt::format("hash {:016x}", image.imports), ProcessHarm::EveryHost);
  return s;
}

int WatchProcess(void*) { return -1; }

}  // namespace host
