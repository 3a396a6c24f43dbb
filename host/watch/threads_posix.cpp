/*
 * Reads the process's threads from /proc/self/task, where Linux keeps a directory per thread named
 * by its id, and uses pthreads for the thread it starts itself. gettid gives ids of the same kind,
 * so a thread can find itself in the list.
 */
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "fpu.h"
#include "threads.h"

namespace host {

std::vector<ThreadId> ProcessThreads() {
  std::vector<ThreadId> ids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec))
    ids.push_back(std::stoul(entry.path().filename().string()));
  // ThreadsSince searches an earlier list by binary search, which needs this order; a directory
  // promises none.
  std::sort(ids.begin(), ids.end());
  return ids;
}

ThreadId ThisThread() { return static_cast<ThreadId>(gettid()); }

std::string ThreadText(ThreadId id) {
  std::string name;
  // A thread that has ended has no such file, so the name stays empty and the text is the number
  // alone.
  std::getline(std::ifstream("/proc/self/task/" + std::to_string(id) + "/comm"), name);
  return "thread " + std::to_string(id) + (name.empty() ? "" : " (" + name + ")");
}

HostThread StartAndEndAThread() {
  HostThread found;
  pthread_t thread;
  const auto run = [](void* into) -> void* {
    auto* seen = static_cast<HostThread*>(into);
    seen->id = static_cast<ThreadId>(gettid());
    seen->x87ControlWord = fpu::X87ControlWord();
    seen->mxcsr = fpu::Mxcsr();
    return nullptr;
  };
  if (pthread_create(&thread, nullptr, run, &found) != 0) throw std::runtime_error("cannot start a thread");
  // The thread writes into `found` on this stack frame, so it must have ended before the return.
  pthread_join(thread, nullptr);
  return found;
}

double ThreadCpuMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

}  // namespace host
