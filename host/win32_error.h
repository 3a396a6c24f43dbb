// Win32 only: the system's own words for an error code.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace host {

// "The system cannot find the file specified.", or "error 2" if there are none.
// Some messages have a place for the file they are about ("Bad EXE format
// for %1."): `file` fills it, if given.
inline std::string Win32ErrorText(DWORD code, const std::string& file = {}) {
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                 nullptr);
  std::string message(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  if (!file.empty())
    for (std::size_t at = message.find("%1"); at != std::string::npos; at = message.find("%1", at + file.size()))
      message.replace(at, 2, file);
  return message.empty() ? "error " + std::to_string(code) : message;
}

// "access violation" for 0xC0000005; null for a code without a name here.
inline const char* ExceptionName(DWORD code) {
  switch (code) {
    case 0xC0000005: return "access violation";
    case 0xC000001D: return "illegal instruction";
    case 0xC0000096: return "privileged instruction";
    case 0xC0000094: return "integer division by zero";
    case 0xC00000FD: return "stack overflow";
    case 0xC0000409: return "stack buffer overrun";
    case 0xC0000374: return "heap corruption";
    case 0x80000003: return "breakpoint";
    default: return nullptr;
  }
}

// "access violation (0xc0000005)", or "exception 0x..." for a code without a
// name, into text; no allocation, for a crash handler too.
inline void ExceptionText(DWORD code, char (&text)[64]) {
  if (const char* name = ExceptionName(code))
    std::snprintf(text, sizeof text, "%s (0x%08lx)", name, static_cast<unsigned long>(code));
  else
    std::snprintf(text, sizeof text, "exception 0x%08lx", static_cast<unsigned long>(code));
}

}  // namespace host
