#include "side_effects.h"

#include <atomic>
#include <mutex>

#include "host.h"
#include "tally.h"
#include "text.h"

namespace host {
namespace {

// A plug-in's own thread may call too.
std::mutex mutex;
std::atomic<bool> recording = false;
std::vector<SideEffect> recorded;

}  // namespace

void StartRecordingSideEffects() {
  const std::lock_guard lock(mutex);
  recorded.clear();
  recording = true;
}

std::vector<SideEffect> StopRecordingSideEffects() {
  const std::lock_guard lock(mutex);
  recording = false;
  return std::move(recorded);
}

namespace side_effects {

// While recording, and only inside a call into a plug-in: not the stand-in's own.
bool Counts() {
  const Host* host = Host::CurrentIfAny();
  return recording && host && host->ActiveCall();
}

void Note(const char* function, const std::string& target) {
  const char* call = Host::Current().ActiveCall();
  const std::lock_guard lock(mutex);
  if (!recording || !call) return;
  CountDistinct(
      recorded, [&](const SideEffect& e) { return e.call == call && e.function == function && e.target == target; },
      [&] { return SideEffect{call, function, target, 0}; });
}

std::string Quoted(const char* text) { return text ? QuotedText(text) : "NULL"; }

}  // namespace side_effects
}  // namespace host
