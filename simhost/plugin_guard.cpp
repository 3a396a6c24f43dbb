#include "plugin_guard.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "crash_guard.h"
#include "exit_codes.h"
#include "output.h"
#include "platform.h"
#include "report_page.h"
#include "text.h"
#include "threads.h"

namespace plugin_guard {
namespace {

// Where the command is; read by the last words, which must not allocate.
struct Whereabouts {
  host::Host* host = nullptr;
  ReportPage* page = nullptr;
  void (*tell)(const char* line) = nullptr;
  std::vector<std::string> names;  // the plug-ins', escaped, in load order
  std::atomic<long long> frame{-1};
  std::atomic<double> time{0.0};
  char ended[320] = "";  // after the host: the plug-ins it had, for their destructors' crashes
} where;

// simhost's own threads that call no plug-in, by id; read by the last words.
struct Own {
  std::atomic<host::ThreadId> id{0};
  std::atomic<const char*> name{nullptr};
} own[4];

std::chrono::seconds timeout{0};
std::thread watchdog;
std::mutex watchdogMutex;
std::condition_variable watchdogWake;
bool watchdogStop = false;
std::atomic<bool> ending{false};  // one set of last words, whoever says them

const char* NameOf(int plugin) {
  return plugin >= 0 && plugin < static_cast<int>(where.names.size()) ? where.names[plugin].c_str() : "?";
}

// "while loading", "in DLLInit while starting", "in UpdateCallback at frame 2 (t = 0.100 s)".
void Step(char* out, std::size_t size, const char* call) {
  const long long frame = where.frame.load();
  if (call == host::kLoadingCall)
    std::snprintf(out, size, "%s", host::kWin32 ? "in DllMain, while loading" : "while loading");
  else if (call == host::kUnloadingCall)
    std::snprintf(out, size, "%s", host::kWin32 ? "in DllMain, while unloading" : "while unloading");
  else if (!call)
    std::snprintf(out, size, "between calls");
  else if (frame < 0)
    std::snprintf(out, size, "in %s while starting", call);
  else
    std::snprintf(out, size, "in %s at frame %lld (t = %.3f s)", call, frame, where.time.load());
}

// The report up to here, then what the plug-in did, and exit code 3.
[[noreturn]] void PluginEnded(const char* how, const char* what) {
  if (ending.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the other last words end the process
  }
  output::FlushAfterCrash();
  if (where.page) where.page->CloseAfterCrash();
  const host::Host* h = where.host;
  static const char kPrefix[] = "simhost: ";
  char line[640];
  const host::ThreadId self = host::ThisThread();
  for (const Own& o : own) {
    const char* name = o.name.load();
    if (!name || o.id.load() != self) continue;
    std::snprintf(line, sizeof line, "%ssimhost itself %s on its %s thread, where no plug-in runs%s%s\n", kPrefix,
                  how, name, what ? ": " : "", what ? what : "");
    crash_guard::WriteError(line);
    if (where.tell) where.tell(line + sizeof kPrefix - 1);
    crash_guard::EndProcess(exit_code::kToolFailed);
  }
  if (!h && where.ended[0]) {
    // The host is gone, and the libraries with it, but for what the
    // system's loader keeps until the process ends: their destructors run then.
    std::snprintf(line, sizeof line, "%s%s %s %s%s%s\n", kPrefix, where.ended, how,
                  host::kWin32 ? "in DllMain, as the process ended" : "as the process ended", what ? ": " : "",
                  what ? what : "");
  } else {
    const int p = h ? h->ActivePlugin() : host::kNoPlugin;
    char step[160];
    Step(step, sizeof step, h ? h->ActiveCall() : nullptr);
    std::snprintf(line, sizeof line, "%splug-in %s %s %s%s%s\n", kPrefix, NameOf(p), how, step, what ? ": " : "",
                  what ? what : "");
  }
  crash_guard::WriteError(line);
  if (where.tell) where.tell(line + sizeof kPrefix - 1);
  crash_guard::EndProcess(exit_code::kPluginFailed);
}

void Crashed(const char* what) { PluginEnded("crashed", what); }

// A plug-in that calls exit() ends the command as surely as a crash; only then.
void AtExit() {
  if (where.host && where.host->ActivePlugin() != host::kNoPlugin) PluginEnded("called exit()", nullptr);
}

// Wakes a few times a second; a call that began and has not ended for the
// whole time-out ends the command.
void Watch(std::promise<host::ThreadId>* running) {
  running->set_value(host::ThisThread());
  std::uint32_t seen = 0;
  auto since = std::chrono::steady_clock::now();
  std::unique_lock lock(watchdogMutex);
  while (!watchdogStop) {
    watchdogWake.wait_for(lock, std::chrono::milliseconds(100));
    if (watchdogStop || !where.host) break;
    const std::uint32_t now = where.host->CallsInAndOut();
    const auto clock = std::chrono::steady_clock::now();
    if (now != seen || (now & 1) == 0) {
      seen = now;
      since = clock;
      continue;
    }
    if (clock - since >= timeout) {
      char what[96];
      std::snprintf(what, sizeof what, "no return within %lld s", static_cast<long long>(timeout.count()));
      PluginEnded("hung", what);
    }
  }
}

}  // namespace

Scope::Scope(host::Host& host, std::chrono::seconds callTimeout) {
  where.host = &host;
  where.frame = -1;
  timeout = callTimeout;
  crash_guard::Install(Crashed);
  static bool registered = false;
  if (!registered) std::atexit(AtExit);
  registered = true;
  watchdogStop = false;
  // Running before anything is loaded: on Win32 a thread's start waits for
  // the loader's lock, which a plug-in hanging in DllMain holds for ever.
  std::promise<host::ThreadId> running;
  watchdog = std::thread(Watch, &running);
  host.NoteOwnThread(running.get_future().get());  // not a thread of the plug-ins'
}

Scope::~Scope() {
  {
    std::lock_guard lock(watchdogMutex);
    watchdogStop = true;
  }
  watchdogWake.notify_all();
  if (watchdog.joinable()) watchdog.join();
  crash_guard::Leave();
  // Whose code may still run as the process ends, named ahead.
  std::string whose = where.names.size() == 1 ? "plug-in " + where.names[0] : "one of the plug-ins";
  for (std::size_t i = 0; where.names.size() > 1 && i < where.names.size(); ++i)
    whose += (i ? ", " : " (") + where.names[i] + (i + 1 == where.names.size() ? ")" : "");
  if (!where.names.empty()) std::snprintf(where.ended, sizeof where.ended, "%s", whose.c_str());
  where.host = nullptr;
  where.page = nullptr;
  where.tell = nullptr;
  where.names.clear();
}

OwnThread::OwnThread(const char* name) {
  for (int i = 0; i < static_cast<int>(std::size(own)); ++i) {
    const char* none = nullptr;
    if (own[i].name.load() != nullptr) continue;
    own[i].id = host::ThisThread();
    if (own[i].name.compare_exchange_strong(none, name)) {
      slot_ = i;
      return;
    }
  }
}

OwnThread::~OwnThread() {
  if (slot_ >= 0) own[slot_].name = nullptr;
}

void Loading(const std::string& path) { where.names.push_back(host::EscapedText(host::LibraryName(path))); }
void SetPage(ReportPage* page) { where.page = page; }
void SetLastWords(void (*tell)(const char* line)) { where.tell = tell; }
void SetFrame(long long frame, double time) {
  where.frame = frame;
  where.time = time;
}

}  // namespace plugin_guard
