/*
 * Runs the same executable as a child on Windows, gathers its standard output through a pipe and
 * reports exit code, crash or timeout in a ChildResult. RunSelf builds one quoted command line
 * with Wide and QuotedArgument, then alternates between emptying the pipe and waiting briefly for
 * the process, since a full pipe would stall a child that still writes. An exit code of 0x80000000
 * or more counts as a crash and is worded by host::ExceptionText.
 */
#include "child_process.h"

#include <string>

#include <windows.h>

#include "win32_error.h"

namespace {

using Clock = std::chrono::steady_clock;

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  // The first call only measures: the length passed in covers no terminator, so n counts none
  // either.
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
    // One backslash before a quote becomes three: two stand for the backslash, the third escapes
    // the quote.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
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
  // Both ends were made inheritable; this keeps the read end out of the child.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, hence the writable buffer.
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
    // Peeking first keeps ReadFile from blocking on an empty pipe, which would hold up the
    // deadline test.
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
  // Output written between the last drain and the exit is still in the pipe.
  drain();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(readEnd);
  if (result.timedOut) return result;
  // Unhandled exceptions end a process with their code: 0x8... and 0xC...
  if (code >= 0x80000000u) {
    result.crashed = true;
    char text[64];
    host::ExceptionText(code, text);
    result.crash = text;
  } else {
    result.exitCode = static_cast<int>(code);
  }
  return result;
}

