// Fault: the UpdateCallback keeps 64 bytes of heap on every call once the
// engine speed has stayed the same for 10 calls in a row, as a history that
// grows while nothing changes does. The plain states never hold it that
// long; the "robustness" check's held trajectories do, and it must WARN
// with the bytes kept per call. DLLKill frees them all, so that no leak
// checker reports them at exit.
#include <cstdlib>

#include "fixture.h"
#include "var_request.h"

namespace {
VarRequest request;
double last = 0;
int same = 0;
void* kept = nullptr;  // a list through each block's first word

void FreeKept() {
  while (kept) {
    void* next = *static_cast<void**>(kept);
    std::free(kept);
    kept = next;
  }
}
}  // namespace

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "leaks_while_held");
  fixture::onKill = FreeKept;
}

void PLUGIN_CDECL FixtureUpdate() {
  request.operation = kGetd;
  request.variable = fourcc("rpm1");
  request.value.real = 0;
  fixture::services.SendRequest(&request);
  const double rpm = request.value.real;
  same = rpm == last ? same + 1 : 0;
  last = rpm;
  if (same < 10) return;
  if (void* block = std::malloc(64)) {
    *static_cast<void**>(block) = kept;
    kept = block;
  }
}
