/*
 * Starts simhost again with posix_spawn and watches it from the parent, and gives the child its
 * raw reads and writes. The parent puts a pipe, a memfd page and, for live commands, a second pipe
 * at fixed descriptors, names them in the child's arguments, and Map takes them up there. RunChild
 * then turns pipe bytes into messages, asks Patience after each wait whether the child may go on,
 * and reaps it. What the child left unsent in the page is read last, once it has ended and the
 * pipe has been read.
 */
#include "child_process.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The child's pipe and page: the first descriptors after the standard three.
constexpr int kChildPipe = 3;
constexpr int kChildPage = 4;
// Map closes each descriptor above this one, so it has to stay the highest of the three.
constexpr int kChildRequests = 5;

// Signal 11 gives "SEGV" and so "SIGSEGV"; a number without an abbreviation gives null and becomes
// "signal N".
std::string SignalName(int signal) {
  const char* abbrev = sigabbrev_np(signal);
  return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

// Both stay -1 until Map has run in the child; WriteAll and ReadAll use them without a check.
int pipeToParent = -1;
int requestsFromParent = -1;

// The parent's end of the requests' pipe, shared with whoever sends on it.
struct Requests {
  // Held over header and payload together, so that requests from two threads cannot mix, and over
  // Close, so that no send writes to a number already closed and given out again.
  std::mutex mutex;
  int fd = -1;
  bool Send(std::string_view payload) {
    std::lock_guard lock(mutex);
    char header[4];
    // The size goes lowest byte first: 300 bytes (0x12C) are sent as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
    return fd >= 0 && Write(header, sizeof header) && Write(payload.data(), payload.size());
  }
  bool Write(const char* data, std::size_t size) {
    while (size > 0) {
      // A pipe may take less than it was offered, so the loop goes on from the first byte not yet
      // taken.
      const ssize_t n = write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  void Close() {
    std::lock_guard lock(mutex);
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

}  // namespace

namespace channel::detail {

// For "3,4" the loop reads 3, steps over the comma, reads 4 and stops at the end, leaving the
// third number at -1: a child without requests. Null means the channel cannot be used.
Shared* Map(const std::string& handles) {
  int numbers[3] = {-1, -1, -1};
  const char* text = handles.data();
  const char* end = text + handles.size();
  for (int i = 0; i < 3 && text < end; ++i) {
    const auto [next, ec] = std::from_chars(text, end, numbers[i]);
    if (ec != std::errc() || (next != end && *next != ',')) return nullptr;
    text = next + (next != end);
  }
  const int pipe = numbers[0], page = numbers[1];
  if (pipe < 0 || page < 0) return nullptr;
  if (numbers[2] >= 0) {
    requestsFromParent = numbers[2];
    fcntl(requestsFromParent, F_SETFD, FD_CLOEXEC);
  }
  void* map = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, page, 0);
  if (map == MAP_FAILED) return nullptr;
  // The mapping keeps the memory alive without its descriptor.
  close(page);
  // Neither is handed on to what a plug-in starts.
  fcntl(pipe, F_SETFD, FD_CLOEXEC);
  pipeToParent = pipe;
  // Nothing else of simhost's reaches the plug-ins: not the page it writes.
  close_range(kChildRequests + 1, ~0U, 0);
  // A parent that is gone takes its child with it, even one hung in a plug-in.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers a parent that ends after prctl; one that ended before it has already
  // left the child to process 1.
  if (getppid() == 1) return nullptr;
  // A parent that stopped reading is a write error, not a signal.
  signal(SIGPIPE, SIG_IGN);
  return static_cast<Shared*>(map);
}

bool WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(pipeToParent, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Blocks until the full size is there. False also when the pipe ends half-way, and then part of
// data has been overwritten.
bool ReadAll(char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = read(requestsFromParent, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace channel::detail

ChildEnd RunChild(const ChildOptions& o) {
  ChildEnd end;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    end.startError = "cannot find simhost's own file";
    return end;
  }
  // readlink writes no terminator; the size passed above left room for this one.
  self[n] = '\0';

  int memory = memfd_create("simhost-child", MFD_CLOEXEC);
  // A new memfd is empty: without a size, touching the mapped page would raise SIGBUS.
  if (memory < 0 || ftruncate(memory, sizeof(channel::Shared)) != 0) {
    end.startError = std::string("cannot make the child's page: ") + strerror(errno);
    if (memory >= 0) close(memory);
    return end;
  }
  void* map = mmap(nullptr, sizeof(channel::Shared), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
  if (map == MAP_FAILED) {
    end.startError = std::string("cannot map the child's page: ") + strerror(errno);
    close(memory);
    return end;
  }
  // Done before the child starts, so that it finds the starting values (frame -1, "starting") and
  // not plain zeros.
  channel::Shared* shared = new (map) channel::Shared();
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    end.startError = "cannot make a pipe";
    munmap(map, sizeof(channel::Shared));
    close(memory);
    return end;
  }

  int requestEnds[2] = {-1, -1};
  if (o.onStart && pipe2(requestEnds, O_CLOEXEC) != 0) {
    end.startError = "cannot make a pipe";
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    munmap(map, sizeof(channel::Shared));
    close(memory);
    return end;
  }
  // Out of the way of the child's numbers, so that one dup2 cannot close the other's source.
  for (int* fd : {&pipeEnds[1], &memory, &requestEnds[0]}) {
    if (*fd < 0) continue;
    const int moved = fcntl(*fd, F_DUPFD_CLOEXEC, 10);
    if (moved >= 0) {
      close(*fd);
      *fd = moved;
    }
  }
  std::string handles = std::to_string(kChildPipe) + "," + std::to_string(kChildPage);
  if (o.onStart) handles += "," + std::to_string(kChildRequests);
  std::vector<char*> argv{self, const_cast<char*>("child"), const_cast<char*>(handles.c_str())};
  for (const std::string& arg : o.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies dup2 makes are not close-on-exec, so 3, 4 and 5 survive the exec while the sources
  // close themselves.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], kChildPipe);
  posix_spawn_file_actions_adddup2(&actions, memory, kChildPage);
  if (o.onStart) posix_spawn_file_actions_adddup2(&actions, requestEnds[0], kChildRequests);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // A group of its own: the terminal's Ctrl+C reaches simhost only, which
  // asks the child to stop.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  // Blocked and ignored signals outlive an exec; without this the child would start with whatever
  // simhost had set.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // Returns the error number itself instead of setting errno, hence strerror(spawned) below.
  const int spawned = posix_spawn(&pid, self, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While the parent held this end open, read could never report the end of the pipe.
  close(pipeEnds[1]);
  close(memory);
  if (requestEnds[0] >= 0) close(requestEnds[0]);
  // Shared because the sender given to onStart may outlive this call; after Close it finds fd at
  // -1 and returns false.
  const auto requests = std::make_shared<Requests>();
  requests->fd = requestEnds[1];
  if (spawned != 0) {
    requests->Close();
    close(pipeEnds[0]);
    munmap(map, sizeof(channel::Shared));
    end.startError = std::string("cannot start a child process: ") + strerror(spawned);
    return end;
  }

  // Runs on this thread: until it returns, no message is read and no time limit is checked.
  if (o.onStart) o.onStart([requests](std::string_view payload) { return requests->Send(payload); });
  channel::Reader reader;
  channel::Kind kind{};
  std::string payload;
  const auto deliver = [&] {
    while (reader.Next(&kind, &payload)) o.onMessage(kind, payload);
  };
  child_process_detail::Patience patience(o, *shared);
  bool exited = false, killed = false;
  int status = 0;
  const auto kill = [&](bool* why) {
    ::kill(pid, SIGKILL);
    *why = killed = true;
  };
  for (bool open = true; open;) {
    pollfd fd{pipeEnds[0], POLLIN, 0};
    // At most 50 ms, so that a silent child still has its stop request and its deadlines looked at
    // about twenty times a second.
    const int ready = poll(&fd, 1, 50);
    bool read = false;
    if (ready > 0) {
      char buffer[1 << 16];
      const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
      if (got > 0) {
        reader.Add(buffer, static_cast<std::size_t>(got));
        deliver();
        read = true;
      } else if (got == 0 || errno != EINTR) {
        open = false;  // every writer is gone: the child has ended
      }
    }
    if (reader.Broken()) {
      kill(&end.brokenChannel);
      break;
    }
    // A plug-in's own process may hold the pipe after the child ended.
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    if (exited && !read) break;
    if (bool* why = patience.After(read, end)) {
      kill(why);
      break;
    }
  }
  close(pipeEnds[0]);
  // A child still waiting for a request now sees the end of that pipe and can finish.
  requests->Close();
  // The pipe has ended; the exit itself may lag a little (a plug-in's
  // destructors run as the child ends), but not for ever.
  const auto ending = Clock::now();
  while (!exited) {
    // After SIGKILL the end is certain, so the wait may block; otherwise it looks once a
    // millisecond until the grace has passed, then kills and blocks on the next turn.
    const pid_t done = waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      end.startError = "lost the child process";
      break;
    }
    if (!killed && Clock::now() - ending > child_process_detail::kStopGrace) kill(&end.timedOut);
    usleep(1000);
  }
  // The child's buffer holds still only now that it has ended, and its bytes come after those of
  // the pipe, so the pipe has to be read first.
  channel::ReadUnsent(*shared, reader);
  deliver();

  child_process_detail::TakeWhereabouts(*shared, end);
  munmap(map, sizeof(channel::Shared));
  // A child the parent killed lands here too: it has crashed set with "SIGKILL" beside timedOut,
  // stopped or brokenChannel.
  if (WIFSIGNALED(status)) {
    end.crashed = true;
    end.crash = SignalName(WTERMSIG(status));
  } else {
    end.exitCode = WEXITSTATUS(status);
  }
  return end;
}
