// Win32: the plug-in's own imports of these functions redirected to
// wrappers, which note the call and hand it on to the library's own.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <process.h>
#include <shellapi.h>
#include <urlmon.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "import_redirect.h"
#include "side_effects.h"

namespace host {
namespace {

using side_effects::Quoted;

// Overloads the narrow Quoted for wide text, so that the A and W forms of a function note the same
// target for the same name. The text passes through UTF-8 and then gets the same escaping and
// quotes.
std::string Quoted(const wchar_t* text) {
  // A null pointer must be caught before the conversion, which needs a string to measure; the word
  // matches what the narrow overload gives.
  if (!text) return "NULL";
  // A length of -1 means the text is null-terminated, and the count returned then includes the
  // terminator: "ab" gives 3. With no output buffer the call only measures.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The string is sized without the terminator, 2 for "ab". If the conversion fails, n is 0 and
  // the string stays empty rather than getting a negative size.
  std::string utf8(n > 0 ? n - 1 : 0, '\0');
  // Writes all n bytes, so the last one, a null, lands on the string's own terminator, where
  // writing a null is allowed. An empty text has n equal to 1 and nothing to copy.
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), n, nullptr, nullptr);
  return Quoted(utf8.c_str());
}

// Templated on the character type so that the A and W registry functions share it, the choice of
// Quoted following from C. Opening "Software" under the current user gives HKEY_CURRENT_USER,
// "Software".
template <class C>
std::string Key(HKEY key, const C* subkey) {
  // The predefined roots are fixed handle values and can be compared directly. A handle the
  // plug-in got from an earlier open carries no name here, so it gets the general wording; the
  // path noted after it is relative to that key.
  const char* root = key == HKEY_CLASSES_ROOT    ? "HKEY_CLASSES_ROOT"
                     : key == HKEY_CURRENT_USER  ? "HKEY_CURRENT_USER"
                     : key == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE"
                     : key == HKEY_USERS         ? "HKEY_USERS"
                                                 : "an open key";
  // The inner parentheses are needed: they make a std::string first, whereas root + ", " would try
  // to add two character pointers and not compile.
  return root + (", " + Quoted(subkey));
}

std::string Address(const sockaddr* address) {
  if (!address || address->sa_family != AF_INET) return "an address";
  // Network byte order, read byte by byte: no call into ws2_32.dll.
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  // The bytes are read as unsigned char, so that 192 is not taken for a negative number.
  const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr);
  const auto* port = reinterpret_cast<const unsigned char*>(&in->sin_port);
  // The high byte of the port comes first: bytes 0x1F and 0x90 give 31 * 256 + 144, which is 8080.
  // The shift binds tighter than the bitwise or, so no parentheses are needed.
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]) + ":" + std::to_string(port[0] << 8 | port[1]);
}

// Other families appear by number, so that a socket of an unexpected kind can still be told from
// the rest: a Unix socket, family 1, reads as family 1.
std::string Family(int family) {
  return family == AF_INET ? "AF_INET" : family == AF_INET6 ? "AF_INET6" : "family " + std::to_string(family);
}

using Sa = LPSECURITY_ATTRIBUTES;

// X(convention, result, function, parameters, arguments, target): every
// function watched, once. `target` is what the call names, made from the
// parameters. cdecl ones whose last arguments are optional (_open's mode)
// hand on what was read: the caller removes whatever it passed.
#define HOST_WATCHED(X)                                                                                            \
  /* files */                                                                                                      \
  X(WINAPI, HANDLE, CreateFileA, (LPCSTR f, DWORD a, DWORD s, Sa sa, DWORD c, DWORD fl, HANDLE t),                 \
    (f, a, s, sa, c, fl, t), Quoted(f))                                                                            \
  X(WINAPI, HANDLE, CreateFileW, (LPCWSTR f, DWORD a, DWORD s, Sa sa, DWORD c, DWORD fl, HANDLE t),                \
    (f, a, s, sa, c, fl, t), Quoted(f))                                                                            \
  X(__cdecl, FILE*, fopen, (const char* f, const char* m), (f, m), Quoted(f) + ", " + Quoted(m))                   \
  X(__cdecl, FILE*, _wfopen, (const wchar_t* f, const wchar_t* m), (f, m), Quoted(f) + ", " + Quoted(m))           \
  X(__cdecl, int, _open, (const char* f, int flags, int mode), (f, flags, mode), Quoted(f))                        \
  X(__cdecl, int, _wopen, (const wchar_t* f, int flags, int mode), (f, flags, mode), Quoted(f))                    \
  /* threads and processes */                                                                                      \
  X(WINAPI, HANDLE, CreateThread, (Sa sa, SIZE_T n, LPTHREAD_START_ROUTINE go, LPVOID arg, DWORD fl, LPDWORD id),  \
    (sa, n, go, arg, fl, id), "a thread")                                                                          \
  X(__cdecl, uintptr_t, _beginthreadex,                                                                            \
    (void* sa, unsigned n, unsigned(__stdcall* go)(void*), void* arg, unsigned fl, unsigned* id),                  \
    (sa, n, go, arg, fl, id), "a thread")                                                                          \
  X(__cdecl, uintptr_t, _beginthread, (void(__cdecl * go)(void*), unsigned n, void* arg), (go, n, arg), "a thread") \
  X(WINAPI, BOOL, CreateProcessA,                                                                                  \
    (LPCSTR app, LPSTR line, Sa pa, Sa ta, BOOL in, DWORD fl, LPVOID env, LPCSTR dir, LPSTARTUPINFOA si,           \
     LPPROCESS_INFORMATION pi),                                                                                    \
    (app, line, pa, ta, in, fl, env, dir, si, pi), Quoted(app ? app : line))                                       \
  X(WINAPI, BOOL, CreateProcessW,                                                                                  \
    (LPCWSTR app, LPWSTR line, Sa pa, Sa ta, BOOL in, DWORD fl, LPVOID env, LPCWSTR dir, LPSTARTUPINFOW si,        \
     LPPROCESS_INFORMATION pi),                                                                                    \
    (app, line, pa, ta, in, fl, env, dir, si, pi), Quoted(app ? app : line))                                       \
  X(WINAPI, UINT, WinExec, (LPCSTR line, UINT show), (line, show), Quoted(line))                                   \
  X(WINAPI, HINSTANCE, ShellExecuteA, (HWND w, LPCSTR op, LPCSTR f, LPCSTR p, LPCSTR d, INT show),                 \
    (w, op, f, p, d, show), Quoted(f))                                                                             \
  X(WINAPI, HINSTANCE, ShellExecuteW, (HWND w, LPCWSTR op, LPCWSTR f, LPCWSTR p, LPCWSTR d, INT show),             \
    (w, op, f, p, d, show), Quoted(f))                                                                             \
  X(__cdecl, int, system, (const char* command), (command), Quoted(command))                                       \
  X(__cdecl, FILE*, _popen, (const char* command, const char* m), (command, m), Quoted(command))                   \
  /* libraries */                                                                                                  \
  X(WINAPI, HMODULE, LoadLibraryA, (LPCSTR f), (f), Quoted(f))                                                     \
  X(WINAPI, HMODULE, LoadLibraryW, (LPCWSTR f), (f), Quoted(f))                                                    \
  X(WINAPI, HMODULE, LoadLibraryExA, (LPCSTR f, HANDLE h, DWORD fl), (f, h, fl), Quoted(f))                        \
  X(WINAPI, HMODULE, LoadLibraryExW, (LPCWSTR f, HANDLE h, DWORD fl), (f, h, fl), Quoted(f))                       \
  /* the registry */                                                                                               \
  X(WINAPI, LONG, RegOpenKeyExA, (HKEY k, LPCSTR sub, DWORD o, REGSAM sam, PHKEY r), (k, sub, o, sam, r),          \
    Key(k, sub))                                                                                                   \
  X(WINAPI, LONG, RegOpenKeyExW, (HKEY k, LPCWSTR sub, DWORD o, REGSAM sam, PHKEY r), (k, sub, o, sam, r),         \
    Key(k, sub))                                                                                                   \
  X(WINAPI, LONG, RegCreateKeyExA,                                                                                 \
    (HKEY k, LPCSTR sub, DWORD z, LPSTR c, DWORD o, REGSAM sam, Sa sa, PHKEY r, LPDWORD d),                        \
    (k, sub, z, c, o, sam, sa, r, d), Key(k, sub))                                                                 \
  X(WINAPI, LONG, RegCreateKeyExW,                                                                                 \
    (HKEY k, LPCWSTR sub, DWORD z, LPWSTR c, DWORD o, REGSAM sam, Sa sa, PHKEY r, LPDWORD d),                      \
    (k, sub, z, c, o, sam, sa, r, d), Key(k, sub))                                                                 \
  /* the network */                                                                                                \
  X(WINAPI, SOCKET, socket, (int family, int type, int protocol), (family, type, protocol), Family(family))        \
  X(WINAPI, int, connect, (SOCKET s, const sockaddr* a, int n), (s, a, n), Address(a))                             \
  X(WINAPI, hostent*, gethostbyname, (const char* name), (name), Quoted(name))                                     \
  X(WINAPI, INT, getaddrinfo, (PCSTR node, PCSTR service, const ADDRINFOA* hints, PADDRINFOA* r),                  \
    (node, service, hints, r), Quoted(node))                                                                       \
  X(WINAPI, HINTERNET, InternetOpenA, (LPCSTR agent, DWORD a, LPCSTR proxy, LPCSTR bypass, DWORD fl),              \
    (agent, a, proxy, bypass, fl), Quoted(agent))                                                                  \
  X(WINAPI, HINTERNET, InternetOpenW, (LPCWSTR agent, DWORD a, LPCWSTR proxy, LPCWSTR bypass, DWORD fl),           \
    (agent, a, proxy, bypass, fl), Quoted(agent))                                                                  \
  X(WINAPI, HRESULT, URLDownloadToFileA, (LPUNKNOWN c, LPCSTR url, LPCSTR f, DWORD r, LPBINDSTATUSCALLBACK cb),    \
    (c, url, f, r, cb), Quoted(url))                                                                               \
  X(WINAPI, HRESULT, URLDownloadToFileW, (LPUNKNOWN c, LPCWSTR url, LPCWSTR f, DWORD r, LPBINDSTATUSCALLBACK cb),  \
    (c, url, f, r, cb), Quoted(url))

// Each wrapper, and the library's own function it hands on to, filled in by
// RedirectImports.
#define HOST_WRAPPER(convention, result, function, parameters, arguments, target) \
  result(convention* real_##function) parameters = nullptr;                        \
  result convention Own_##function parameters {                                    \
    HOST_NOTE(#function, target);                                                  \
    return real_##function arguments;                                              \
  }
// Defines a null real_ pointer and an Own_ wrapper for each entry of the list; the table below is
// built from the same list, so a new function needs one entry there and nothing else. The calling
// convention and parameters must match the real function exactly, because on 32-bit x86 a mismatch
// unbalances the stack. Each wrapper notes before it calls, so a failed call is recorded too, and
// nothing runs afterwards that could disturb the last error or errno the plug-in reads next.
HOST_WATCHED(HOST_WRAPPER)
#undef HOST_WRAPPER

#define HOST_REDIRECT(convention, result, function, parameters, arguments, target) \
  {#function, reinterpret_cast<void*>(Own_##function), reinterpret_cast<void**>(&real_##function)},
const ImportRedirect redirects[] = {HOST_WATCHED(HOST_REDIRECT)};
#undef HOST_REDIRECT

}  // namespace

// Has to run before the calls to be seen, on a library that is already loaded. Once an import is
// redirected its calls go through the wrapper whether or not recording is on; HOST_NOTE then
// decides by Counts, and builds the target text only if the call is to be noted. The real_
// pointers exist once for the process, so every library watched shares them. The result is passed
// on as it comes from RedirectImports, and std::size keeps the row count in step with the list.
int WatchSideEffects(void* library) { return RedirectImports(library, redirects, std::size(redirects)); }

}  // namespace host
