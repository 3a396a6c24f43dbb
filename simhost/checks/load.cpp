// load: the file is a library this host can load, judged from its headers
// first, and the system's loader accepts it.
#include "library_file.h"
#include "loader.h"
#include "support.h"
#include "text.h"

using namespace checks;

CheckResult LoadCheck(const CheckOptions& o) {
  const host::LibraryInspection inspected = host::InspectLibrary(o.plugin);
  if (!inspected.problem.empty()) return Fail(inspected.problem);
  crash_guard::Doing("loading the library");
  std::string error;
  bool crashed = false;
  if (!host::OpenLibrary(o.plugin, error, crashed))
    return Fail((crashed ? "crashed in DllMain, while loading: " : "the system's loader refused it: ") +
                host::EscapedText(error));
  return Pass(inspected.image.Describe() + ", loaded");
}
