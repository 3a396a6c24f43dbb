// Calls a plug-in makes that reach beyond the host: files opened or
// created, threads or processes started, libraries loaded, the registry or
// the network reached. The plug-ins of this host have no such business.
//
// Natively the process's functions are interposed, as malloc is for the
// allocation count, so only binaries that watch link this; on Win32 the
// plug-in's own imports are redirected. Either way a call counts only while
// the host is calling into a plug-in, from DLLGetSDKVersion on: what
// DllMain or a library constructor does inside the system's loader is not
// seen.
#pragma once

#include <string>
#include <vector>

namespace host {

struct SideEffect {
  std::string call;      // the entry point or callback under way: "UpdateCallback"
  std::string function;  // "fopen"
  std::string target;    // what it names, escaped and quoted: "\"NUL\", \"a\""
  long count;
};

// Prepares watching a loaded library (its handle as in LoadedPlugin).
// Returns how many of its imports now count (Win32), or -1 where the whole
// process's functions count (native).
int WatchSideEffects(void* library);

void StartRecordingSideEffects();
// What was recorded since the start, each distinct call once, in order.
std::vector<SideEffect> StopRecordingSideEffects();

namespace side_effects {
// For the watchers: whether a call counts now; if so, Note it: `function`
// was called, naming `target`. Asked first, so that a call that does not
// count makes no text (and allocates nothing).
bool Counts();
void Note(const char* function, const std::string& target);
#define HOST_NOTE(function, target) \
  if (::host::side_effects::Counts()) ::host::side_effects::Note(function, target)
// "\"text\"", escaped; "NULL" for a null pointer.
std::string Quoted(const char* text);
}  // namespace side_effects

}  // namespace host
