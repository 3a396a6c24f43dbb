// Natively the process's own functions, interposed: defined here, in the
// executable, they come before the C library's for every library loaded,
// and each hands on to the next definition, the C library's (or a
// sanitizer's).
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "side_effects.h"

namespace host {

// Interposition already covers every library in the process, so there is nothing to set up per
// library and no import count to return.
int WatchSideEffects(void*) { return -1; }

namespace {

using side_effects::Quoted;

// The definition after this executable's.
template <class F>
F Next(const char* name) {
  // RTLD_NEXT starts the search after this executable; an ordinary lookup by name could find the
  // wrapper again and recurse without end.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
// The pointer's type comes from the system header's declaration, so it cannot drift from the real
// signature. The static makes the lookup happen once per wrapper, at its first call.
#define HOST_NEXT(function) static const auto next = Next<decltype(&::function)>(#function)

// An open's mode argument is there only when the flags create a file.
mode_t ModeOf(int flags, va_list args) { return flags & (O_CREAT | O_TMPFILE) ? va_arg(args, mode_t) : 0; }

std::string Address(const sockaddr* address) {
  if (!address || address->sa_family != AF_INET) return "an address";
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  // INET_ADDRSTRLEN has room for the longest dotted address and its terminator. The question mark
  // remains if the conversion fails.
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
}

}  // namespace
}  // namespace host

using host::Address;
using host::ModeOf;
using host::Next;
using host::side_effects::Quoted;

// An open's mode argument, there only when the flags create a file.
#define HOST_MODE(flags)                \
  va_list args;                         \
  va_start(args, flags);                \
  const mode_t mode = ModeOf(flags, args); \
  va_end(args)

// A function that hands on its arguments as they came.
#define HOST_FORWARD(function, target, ...) \
  HOST_NOTE(#function, target);             \
  HOST_NEXT(function);                      \
  return next(__VA_ARGS__)

extern "C" {

// The note is made before the call is handed on, so an open that fails is recorded too, and errno
// reaches the caller as the C library left it.
int open(const char* path, int flags, ...) {
  HOST_MODE(flags);
  HOST_FORWARD(open, Quoted(path), path, flags, mode);
}
// A symbol of its own, used by code built for 64-bit file offsets; wrapping open alone would miss
// those calls.
int open64(const char* path, int flags, ...) {
  HOST_MODE(flags);
  HOST_FORWARD(open64, Quoted(path), path, flags, mode);
}
// Only the path is noted, not the directory descriptor, so the same relative path under two
// directories is one target.
int openat(int dir, const char* path, int flags, ...) {
  HOST_MODE(flags);
  HOST_FORWARD(openat, Quoted(path), dir, path, flags, mode);
}
int creat(const char* path, mode_t mode) { HOST_FORWARD(creat, Quoted(path), path, mode); }
FILE* fopen(const char* path, const char* mode) { HOST_FORWARD(fopen, Quoted(path) + ", " + Quoted(mode), path, mode); }
FILE* fopen64(const char* path, const char* mode) {
  HOST_FORWARD(fopen64, Quoted(path) + ", " + Quoted(mode), path, mode);
}
// A null path is allowed here, to change the mode of an open stream, and is noted as NULL.
FILE* freopen(const char* path, const char* mode, FILE* stream) {
  HOST_FORWARD(freopen, Quoted(path) + ", " + Quoted(mode), path, mode, stream);
}

// The noexcept repeats the system header's declaration, which a redefinition has to match. The
// target is constant, so threads started during the same entry point are one distinct call.
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* arg) noexcept {
  HOST_FORWARD(pthread_create, "a thread", thread, attributes, start, arg);
}
// Noted before the process splits, so the parent holds the note.
pid_t fork() noexcept { HOST_FORWARD(fork, "a process"); }
// The note has to come first, because a successful execve does not return.
int execve(const char* path, char* const argv[], char* const envp[]) noexcept {
  HOST_FORWARD(execve, Quoted(path), path, argv, envp);
}
int execv(const char* path, char* const argv[]) noexcept { HOST_FORWARD(execv, Quoted(path), path, argv); }
// The name is noted as given, before the search through PATH.
int execvp(const char* file, char* const argv[]) noexcept { HOST_FORWARD(execvp, Quoted(file), file, argv); }
int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  HOST_FORWARD(posix_spawn, Quoted(path), pid, path, actions, attributes, argv, envp);
}
int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  HOST_FORWARD(posix_spawnp, Quoted(file), pid, file, actions, attributes, argv, envp);
}
int system(const char* command) { HOST_FORWARD(system, Quoted(command), command); }
FILE* popen(const char* command, const char* mode) { HOST_FORWARD(popen, Quoted(command), command, mode); }

void* dlopen(const char* file, int flags) noexcept { HOST_FORWARD(dlopen, Quoted(file), file, flags); }

// Families without a name here are given by number: a Unix socket, family 1 on Linux, reads as
// domain 1.
int socket(int domain, int type, int protocol) noexcept {
  HOST_FORWARD(socket,
               domain == AF_INET ? "AF_INET" : domain == AF_INET6 ? "AF_INET6" : "domain " + std::to_string(domain),
               domain, type, protocol);
}
int connect(int fd, const sockaddr* address, socklen_t length) {
  HOST_FORWARD(connect, Address(address), fd, address, length);
}
// Only the host name is noted, not the service. It may be null, as when asking for a local address
// to listen on, and then reads NULL.
int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  HOST_FORWARD(getaddrinfo, Quoted(node), node, service, hints, result);
}
hostent* gethostbyname(const char* name) { HOST_FORWARD(gethostbyname, Quoted(name), name); }

}  // extern "C"
