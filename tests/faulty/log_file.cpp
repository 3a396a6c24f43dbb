// Fault: the first UpdateCallback opens a log file and keeps it open (the
// null device, so that the tests leave no file behind), as a plug-in that
// writes a debug log does. The plug-ins of this host keep no files: the "side-effects"
// check must warn, naming the call and the file. The system's own open
// call: the C library's fopen would allocate, which is the allocation
// check's business.
#include "fixture.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "log_file"); }

namespace {
bool opened = false;
}  // namespace

void PLUGIN_CDECL FixtureUpdate() {
  if (opened) return;
  opened = true;
#if defined(_WIN32)
  CloseHandle(CreateFileA("NUL", FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr));
#else
  close(open("/dev/null", O_WRONLY | O_APPEND));  // closed: a descriptor kept is the process check's
#endif
}
