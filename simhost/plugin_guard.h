// What ends the process on a plug-in's behalf while a command drives it:
// a crash, abort(), exit(), or a call that never returns. Whichever it is,
// the report and the page so far are written out, then one line names the
// plug-in, the step ("while loading", "in DLLInit", "in UpdateCallback at
// frame 12") and what happened, and the process ends with exit code 3.
// info, run and live install it; one guard per process, installed once.
#pragma once

#include <chrono>
#include <string>

#include "host.h"

class ReportPage;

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
// Before a plug-in is loaded: its name, for the last words.
void Loading(const std::string& path);
// The page to close on the way out; null for none.
void SetPage(ReportPage* page);
// Told the line that names the plug-in ("plug-in x.so crashed in ..."),
// once it is written, before the process ends: for a page still open in a
// browser. It must not allocate; null for none.
void SetLastWords(void (*tell)(const char* line));
// The frame under way: -1 while the plug-ins start.
void SetFrame(long long frame, double time);

// For its life, the thread that makes one is simhost's own and never calls
// a plug-in (the live server's): a crash or an abort on it is simhost's,
// told so with exit code 4, never a plug-in's. `name` lives as long.
class OwnThread {
 public:
  explicit OwnThread(const char* name);
  ~OwnThread();
  OwnThread(const OwnThread&) = delete;
  OwnThread& operator=(const OwnThread&) = delete;

 private:
  int slot_ = -1;
};

}  // namespace plugin_guard
