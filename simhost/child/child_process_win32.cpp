/*
 * Starts simhost again with CreateProcessW and watches it from the parent, and gives the child its
 * raw reads and writes. The handles of the pipe, the page and, for live commands, the requests'
 * pipe are inherited and passed as decimal numbers in the command line, where Map picks them up.
 * RunChild looks into the pipe without blocking, hands on whole messages and asks Patience whether
 * the child may go on. Once the process has ended it takes the unsent messages, the whereabouts
 * and the exit code, in that order, before the page and the process handle are let go.
 */
#include "child_process.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <windows.h>

#include "win32_error.h"

namespace {


std::wstring Wide(const std::string& text) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  // The first call only counts. As the length is given, no terminator is counted or written.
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
    // A run before a quote is doubled, plus one for the quote itself: one backslash and a quote
    // become three backslashes and a quote.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    // Before an ordinary character the run goes out as it was, so C:\dir keeps its single
    // backslash.
    quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // An argument ending in one backslash gets two, or the closing quote would be read as part of
  // the text.
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

HANDLE pipeToParent = nullptr;
HANDLE requestsFromParent = nullptr;

// The parent's end of the requests' pipe, shared with whoever sends on it.
struct Requests {
  // Keeps a request's header and payload together when several threads send, and keeps Close from
  // taking the handle away in the middle of a write.
  std::mutex mutex;
  HANDLE pipe = nullptr;
  bool Send(std::string_view payload) {
    std::lock_guard lock(mutex);
    char header[4];
    // Lowest byte first: a payload of 300 bytes (0x12C) has the header 2C 01 00 00.
    for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
    return pipe && Write(header, sizeof header) && Write(payload.data(), payload.size());
  }
  bool Write(const char* data, std::size_t size) {
    while (size > 0) {
      DWORD written = 0;
      if (!WriteFile(pipe, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20)), &written, nullptr) ||
          written == 0)
        return false;
      data += written;
      size -= written;
    }
    return true;
  }
  void Close() {
    std::lock_guard lock(mutex);
    if (pipe) CloseHandle(pipe);
    pipe = nullptr;
  }
};
// WriteFile as kernel32 has it, found before any plug-in is loaded: a
// plug-in that rewrites simhost's import of it does not reach the channel.
using WriteFileFunction = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
WriteFileFunction writeFile = nullptr;

// TRUE means handled, so the default handler, which would end the process, does not run.
BOOL WINAPI IgnoreConsoleEvents(DWORD) { return TRUE; }

}  // namespace

namespace channel::detail {

Shared* Map(const std::string& handles) {
  // Null marks a handle that was not named; with two numbers in the text the third stays null and
  // the child has no requests.
  HANDLE numbers[3] = {};
  const char* text = handles.c_str();
  for (int i = 0; i < 3 && *text; ++i) {
    char* end = nullptr;
    // An inherited handle has the same value in the child as in the parent, so the number can be
    // used as it stands.
    numbers[i] = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(text, &end, 10)));
    if (end == text || (*end && *end != ',')) return nullptr;
    text = *end ? end + 1 : end;
  }
  const HANDLE pipe = numbers[0], page = numbers[1];
  if (!pipe || !page) return nullptr;
  if (numbers[2]) {
    requestsFromParent = numbers[2];
    SetHandleInformation(requestsFromParent, HANDLE_FLAG_INHERIT, 0);
  }
  void* map = MapViewOfFile(page, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Shared));
  if (!map) return nullptr;
  // The view keeps the memory alive after its handle is closed.
  CloseHandle(page);
  // Neither is handed on to what a plug-in starts.
  SetHandleInformation(pipe, HANDLE_FLAG_INHERIT, 0);
  pipeToParent = pipe;
  writeFile = reinterpret_cast<WriteFileFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "WriteFile")));
  if (!writeFile) return nullptr;
  // The console's events are simhost's, which asks the child to stop.
  SetConsoleCtrlHandler(IgnoreConsoleEvents, TRUE);
  return static_cast<Shared*>(map);
}

bool WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    // Cut down before the cast, so that a large size cannot lose its upper bits in a DWORD: 2.5
    // MiB goes out as 1, 1 and 0.5 MiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
    if (!writeFile(pipeToParent, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Blocks until the full size is there; ReadFile fails once the parent has closed its end, even
// half-way through a request.
bool ReadAll(char* data, std::size_t size) {
  while (size > 0) {
    DWORD got = 0;
    if (!ReadFile(requestsFromParent, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20)), &got, nullptr) ||
        got == 0)
      return false;
    data += got;
    size -= got;
  }
  return true;
}

}  // namespace channel::detail

ChildEnd RunChild(const ChildOptions& o) {
  ChildEnd end;
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) {
    end.startError = "cannot find simhost's own file";
    return end;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, sizeof(channel::Shared), nullptr);
  if (!mapping) {
    end.startError = "cannot make the child's page (" + host::Win32ErrorText(GetLastError()) + ")";
    return end;
  }
  void* map = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(channel::Shared));
  if (!map) {
    end.startError = "cannot map the child's page (" + host::Win32ErrorText(GetLastError()) + ")";
    CloseHandle(mapping);
    return end;
  }
  // Done before the child starts, so that it finds the starting values (frame -1, "starting") and
  // not plain zeros.
  channel::Shared* shared = new (map) channel::Shared();
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  // Room for a burst of the report while simhost writes what came before.
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 20)) {
    end.startError = "cannot make a pipe";
    UnmapViewOfFile(map);
    CloseHandle(mapping);
    return end;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE requestRead = nullptr, requestWrite = nullptr;
  if (o.onStart) {
    if (!CreatePipe(&requestRead, &requestWrite, &inherit, 1 << 16)) {
      end.startError = "cannot make a pipe";
      CloseHandle(readEnd);
      CloseHandle(writeEnd);
      UnmapViewOfFile(map);
      CloseHandle(mapping);
      return end;
    }
    // A child that inherited this end would keep its own requests' pipe open and never see it end.
    SetHandleInformation(requestWrite, HANDLE_FLAG_INHERIT, 0);
  }
  // One handle serves as both standard input and output, hence read and write access.
  HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);

  const std::string handles = std::to_string(reinterpret_cast<std::uintptr_t>(writeEnd)) + "," +
                              std::to_string(reinterpret_cast<std::uintptr_t>(mapping)) +
                              (o.onStart ? "," + std::to_string(reinterpret_cast<std::uintptr_t>(requestRead)) : "");
  // CreateProcessW may write into the command line, so this string cannot be const.
  std::wstring commandLine = QuotedArgument(self) + L" child " + QuotedArgument(Wide(handles));
  for (const std::string& arg : o.args) commandLine += L" " + QuotedArgument(Wide(arg));
  // Only these handles reach the child: not the files simhost has open
  // (the page, the recording), which Windows could then not rename.
  HANDLE error = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &error, 0, TRUE,
                  DUPLICATE_SAME_ACCESS);
  // The attribute list keeps a pointer to this array, not a copy: the vector must not change or go
  // away before the list is deleted.
  std::vector<HANDLE> inherited{writeEnd, mapping};
  if (requestRead) inherited.push_back(requestRead);
  if (nothing != INVALID_HANDLE_VALUE) inherited.push_back(nothing);
  if (error) inherited.push_back(error);
  SIZE_T listSize = 0;
  // Fails by design: it only reports the size the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<unsigned char> list(listSize);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  const bool listed = InitializeProcThreadAttributeList(attributes, 1, 0, &listSize) &&
                      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                inherited.size() * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nothing;
  startup.StartupInfo.hStdOutput = nothing;
  startup.StartupInfo.hStdError = error;
  // If the list could not be made the child is started all the same, but then inherits each handle
  // of simhost's that is marked inheritable.
  startup.lpAttributeList = listed ? attributes : nullptr;
  PROCESS_INFORMATION process{};
  // A group of its own: Ctrl+C reaches simhost, which asks the child to stop.
  const BOOL started = CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NEW_PROCESS_GROUP | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
                                      nullptr, &startup.StartupInfo, &process);
  // Taken at once, since the calls below may overwrite it.
  const DWORD startFailure = GetLastError();
  if (listed) DeleteProcThreadAttributeList(attributes);
  if (error) CloseHandle(error);
  // With this end open in the parent, PeekNamedPipe would never fail and the end of the pipe would
  // go unnoticed.
  CloseHandle(writeEnd);
  CloseHandle(mapping);
  if (requestRead) CloseHandle(requestRead);
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  // Shared because the sender given to onStart may outlive this call; after Close it finds a null
  // pipe and returns false.
  const auto requests = std::make_shared<Requests>();
  requests->pipe = requestWrite;
  if (!started) {
    requests->Close();
    end.startError = "cannot start a child process (" + host::Win32ErrorText(startFailure) + ")";
    CloseHandle(readEnd);
    UnmapViewOfFile(map);
    return end;
  }
  CloseHandle(process.hThread);

  // Runs on this thread: until it returns, no message is read and no time limit is checked.
  if (o.onStart) o.onStart([requests](std::string_view payload) { return requests->Send(payload); });
  channel::Reader reader;
  channel::Kind kind{};
  std::string payload;
  const auto deliver = [&] {
    while (reader.Next(&kind, &payload)) o.onMessage(kind, payload);
  };
  child_process_detail::Patience patience(o, *shared);
  bool exited = false;
  const auto kill = [&](bool* why) {
    // TerminateProcess only asks for the end, so the wait makes sure of it before the page is
    // read. The exit code 1 is below the range taken for a crash, so a killed child shows as
    // exitCode 1 and the flag set here.
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    *why = exited = true;
  };
  std::string buffer(1 << 16, '\0');
  for (bool open = true; open;) {
    DWORD available = 0;
    bool read = false;
    // Reading an empty pipe would block, and neither a stop nor a deadline would be seen; peeking
    // returns at once.
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) {
      open = false;  // every writer is gone: the child has ended
    } else if (available > 0) {
      DWORD got = 0;
      if (ReadFile(readEnd, buffer.data(), std::min<DWORD>(available, static_cast<DWORD>(buffer.size())), &got, nullptr) && got > 0) {
        reader.Add(buffer.data(), got);
        deliver();
        read = true;
      }
    }
    if (reader.Broken()) {
      kill(&end.brokenChannel);
      break;
    }
    // Also the loop's pause: 1 ms when nothing came, none while data flows or once the pipe has
    // ended.
    if (!read) exited = WaitForSingleObject(process.hProcess, open ? 1 : 0) == WAIT_OBJECT_0;
    // A plug-in's own process may hold the pipe after the child ended.
    if (exited && !read) {
      // What it wrote just before it ended.
      while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        // The child may have written between the empty peek above and its end; now that it has
        // ended, these bytes can be collected.
        DWORD got = 0;
        if (!ReadFile(readEnd, buffer.data(), std::min<DWORD>(available, static_cast<DWORD>(buffer.size())), &got, nullptr) || got == 0) break;
        reader.Add(buffer.data(), got);
      }
      deliver();
      break;
    }
    if (bool* why = patience.After(read, end)) {
      kill(why);
      break;
    }
  }
  // The pipe has ended; the exit itself may lag a little (a plug-in's
  // destructors run as the child ends), but not for ever.
  if (!exited && WaitForSingleObject(process.hProcess, 5000) != WAIT_OBJECT_0) kill(&end.timedOut);
  CloseHandle(readEnd);
  requests->Close();
  // Comes after the pipe has been read, as the bytes left in the page follow those, and after the
  // child's end, when its buffer no longer changes.
  channel::ReadUnsent(*shared, reader);
  deliver();

  child_process_detail::TakeWhereabouts(*shared, end);
  UnmapViewOfFile(map);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  // Unhandled exceptions end a process with their code: 0x8... and 0xC...
  if (code >= 0x80000000u) {
    // An access violation, for one, ends the process with 0xC0000005, which is above the limit.
    end.crashed = true;
    char text[64];
    host::ExceptionText(code, text);
    end.crash = text;
  } else {
    // Codes here are below 0x80000000, so the int is never negative.
    end.exitCode = static_cast<int>(code);
  }
  return end;
}
