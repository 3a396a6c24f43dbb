/*
 * Starts the running executable again with the given arguments, collects the child's standard
 * output through a pipe and turns its end into a ChildResult. RunSelf works in two phases under
 * one deadline: it reads until the pipe closes, then polls for the exit status. Once the child is
 * killed at the deadline the result is a timeout, whatever status it ended with.
 */
#include "child_process.h"

#include <string>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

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
  // readlink writes no terminator; the size passed to it left one byte free for this.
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
  // The parent's copy of the write end has to go, or read would never see the end of the output.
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
    // A poll that times out or is interrupted goes back to the deadline test, which decides.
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
    // After a kill in the loop above the wait may block, since SIGKILL ends the child; otherwise
    // WNOHANG lets the deadline test below run.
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
