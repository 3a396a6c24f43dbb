// What ends simhost's child on a plug-in's behalf while a command drives
// it: a crash, abort(), exit(), or a call that never returns. Whichever it
// is, the guard tells simhost what happened (child_channel.h: LastWords),
// and simhost writes the line that names the plug-in and the step ("while
// loading", "in DLLInit", "in UpdateCallback at frame 12") from the shared
// page (child.h); the child ends with exit code 3. The child's commands
// install it; one guard per process, installed once.
#pragma once

#include <chrono>

#include "host.h"

namespace plugin_guard {

// Guards calls into this host's plug-ins, each given `timeout` (loading
// included), for the scope's life.
class Scope {
 public:
  Scope(host::Host& host, std::chrono::seconds timeout);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};
// The frame under way: -1 while the plug-ins start.
void SetFrame(long long frame, double time);

}  // namespace plugin_guard
