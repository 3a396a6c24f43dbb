/*
 * Lists threads by filtering a Toolhelp snapshot to this process, and describes one by the module
 * and offset at which it started. The thread it starts itself writes what it finds into its
 * creator's stack frame, which is why the creator waits without a time limit before it returns.
 */
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <stdexcept>

#include "fpu.h"
#include "text.h"
#include "threads.h"

namespace host {

ThreadId ThisThread() { return GetCurrentThreadId(); }

std::vector<ThreadId> ProcessThreads() {
  std::vector<ThreadId> ids;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 entry{};
  // Thread32First fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  const DWORD process = GetCurrentProcessId();
  // A thread snapshot covers the whole system, whatever process id it was asked with, so the owner
  // is compared here.
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == process) ids.push_back(entry.th32ThreadID);
  CloseHandle(snapshot);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string ThreadText(ThreadId id) {
  std::string text = fmt::format("thread {:#x}", id);
  // Where it started: ntdll's ThreadQuerySetWin32StartAddress (9).
  using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
  const HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
  if (!query || !thread) return text;
  void* start = nullptr;
  HMODULE module = nullptr;
  char file[MAX_PATH];
  // The location is added only if every step succeeds; otherwise the text stays the bare id. The
  // lookup leaves the module's reference count as it was, so there is nothing to release. A module
  // handle is its base address: a start at 0x10001460 in a module at 0x10000000 gives +0x1460.
  if (query(thread, 9, &start, sizeof start, nullptr) == 0 && start &&
      GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<const char*>(start), &module) &&
      GetModuleFileNameA(module, file, MAX_PATH))
    text += fmt::format(" at {}+{:#x}", EscapedText(std::filesystem::path(file).filename().string()),
                        static_cast<const char*>(start) - reinterpret_cast<const char*>(module));
  CloseHandle(thread);
  return text;
}

namespace {
DWORD WINAPI Look(void* into) {
  auto* seen = static_cast<HostThread*>(into);
  seen->id = GetCurrentThreadId();
  seen->x87ControlWord = fpu::X87ControlWord();
  seen->mxcsr = fpu::Mxcsr();
  return 0;
}
}  // namespace

HostThread StartAndEndAThread() {
  HostThread found;
  const HANDLE thread = CreateThread(nullptr, 0, Look, &found, 0, nullptr);
  if (!thread) throw std::runtime_error("cannot start a thread");
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return found;
}

double ThreadCpuMicroseconds() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  const auto us = [](const FILETIME& f) {
    // A FILETIME is a count of 100 ns units in two 32-bit halves: 156250 units become 15625
    // microseconds.
    return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10;
  };
  return us(kernel) + us(user);
}

}  // namespace host
