#include "plugin_guard.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "child_channel.h"
#include "crash_guard.h"
#include "exit_codes.h"

namespace plugin_guard {
namespace {

host::Host* guarded = nullptr;  // the host whose calls are watched, while the scope lasts
std::chrono::seconds timeout{0};
std::thread watchdog;
std::mutex watchdogMutex;
std::condition_variable watchdogWake;
bool watchdogStop = false;
std::atomic<bool> ending{false};  // one set of last words, whoever says them

// What the plug-in did, for simhost to write with whose call it was
// (child.h), then exit code 3. It must not allocate: the process is broken.
[[noreturn]] void PluginEnded(const char* how, const char* what) {
  if (ending.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the other last words end the process
  }
  char words[256];
  const std::size_t howSize = std::min(std::strlen(how), std::size_t{64});
  std::memcpy(words, how, howSize);
  words[howSize] = '\0';
  const std::size_t whatSize = what ? std::min(std::strlen(what), sizeof words - howSize - 1) : 0;
  if (what) std::memcpy(words + howSize + 1, what, whatSize);
  channel::SendNow(channel::Kind::LastWords, words, what ? howSize + 1 + whatSize : howSize);
  crash_guard::EndProcess(exit_code::kPluginFailed);
}

void Crashed(const char* what) { PluginEnded("crashed", what); }

// A plug-in that calls exit() ends the command as surely as a crash; only then.
void AtExit() {
  if (guarded && guarded->ActivePlugin() != host::kNoPlugin) PluginEnded("called exit()", nullptr);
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
    if (watchdogStop || !guarded) break;
    const std::uint32_t now = guarded->CallsInAndOut();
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
  assert(channel::IsOpen() && !guarded);  // in simhost's child, one guard at a time
  guarded = &host;
  SetFrame(-1, 0.0);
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
  guarded = nullptr;
  // What runs from here on is what the system's loader keeps until the
  // process ends: the destructors of libraries a plug-in's thread held.
  channel::Page().hostGone.store(true, std::memory_order_release);
}

void SetFrame(long long frame, double time) {
  channel::Page().frame.store(frame, std::memory_order_relaxed);
  channel::Page().time.store(time, std::memory_order_relaxed);
}

}  // namespace plugin_guard
