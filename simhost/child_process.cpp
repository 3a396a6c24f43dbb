#include "child_process.h"

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

using Clock = std::chrono::steady_clock;

#if defined(_WIN32)

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// One argument as the C runtime splits a command line: quoted, with the
// backslashes before a quote (or before the closing quote) doubled.
std::wstring QuotedArgument(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

std::string ExceptionName(DWORD code) {
  const char* name = nullptr;
  switch (code) {
    case 0xC0000005: name = "access violation"; break;
    case 0xC000001D: name = "illegal instruction"; break;
    case 0xC0000096: name = "privileged instruction"; break;
    case 0xC0000094: name = "integer division by zero"; break;
    case 0xC00000FD: name = "stack overflow"; break;
    case 0xC0000409: name = "stack buffer overrun"; break;
    case 0xC0000374: name = "heap corruption"; break;
    case 0x80000003: name = "breakpoint"; break;
    default: break;
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(code));
  return name ? std::string(name) + " (" + hex + ")" : std::string("exception ") + hex;
}

}  // namespace

ChildResult RunSelf(const std::vector<std::string>& args, std::chrono::seconds timeout) {
  ChildResult result;
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) {
    result.startError = "cannot find simhost's own file";
    return result;
  }
  std::wstring commandLine = QuotedArgument(self);
  for (const std::string& arg : args) commandLine += L" " + QuotedArgument(Wide(arg));

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) {
    result.startError = "cannot make a pipe";
    return result;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  CloseHandle(writeEnd);
  if (!started) {
    result.startError = "cannot start a child process (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(readEnd);
    return result;
  }
  CloseHandle(process.hThread);

  const auto deadline = Clock::now() + timeout;
  auto drain = [&] {
    DWORD available = 0;
    while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      char buffer[4096];
      DWORD got = 0;
      if (!ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
      result.output.append(buffer, got);
    }
  };
  for (;;) {
    drain();
    if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
    if (Clock::now() > deadline) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      result.timedOut = true;
      break;
    }
  }
  drain();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(readEnd);
  if (result.timedOut) return result;
  // Unhandled exceptions end a process with their code: 0x8... and 0xC...
  if (code >= 0x80000000u) {
    result.crashed = true;
    result.crash = ExceptionName(code);
  } else {
    result.exitCode = static_cast<int>(code);
  }
  return result;
}

#else

std::string SignalName(int signal) {
  const char* abbrev = sigabbrev_np(signal);
  return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

}  // namespace

ChildResult RunSelf(const std::vector<std::string>& args, std::chrono::seconds timeout) {
  ChildResult result;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    result.startError = "cannot find simhost's own file";
    return result;
  }
  self[n] = '\0';
  std::vector<char*> argv{self};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    result.startError = "cannot make a pipe";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    result.startError = std::string("cannot start a child process: ") + strerror(spawned);
    return result;
  }

  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    pollfd fd{pipeEnds[0], POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) break;  // end of output: the child is ending
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  // The output has ended; the exit itself may lag a little.
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0) {
      result.startError = "lost the child process";
      return result;
    }
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      result.timedOut = true;
    }
    usleep(1000);
  }
  if (result.timedOut) return result;
  if (WIFSIGNALED(status)) {
    result.crashed = true;
    result.crash = SignalName(WTERMSIG(status));
  } else {
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

#endif
