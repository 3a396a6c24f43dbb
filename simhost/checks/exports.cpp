// exports: the five entry points by their plain names, and nothing else.
#include "image.h"
#include "support.h"
#include "text.h"

using namespace checks;

namespace {
constexpr const char* kEntryPoints[] = {"DLLGetSDKVersion", "DLLInitPrivate", "DLLGetReferenceNumber", "DLLInit",
                                        "DLLKill"};
}  // namespace

CheckResult ExportsCheck(const CheckOptions& o) {
  const host::LibraryImage image = host::ReadLibraryImage(o.plugin);
  const auto& exports = image.exports;
  std::vector<std::string> missing, others;
  for (const char* name : kEntryPoints) {
    if (std::find(exports.begin(), exports.end(), name) != exports.end()) continue;
    std::string entry = name;
    // A decorated name is the usual mistake: say so. A C++ name holds the
    // plain one after its length: _ZN6plugin7DLLInitE...
    const std::string inCxx = std::to_string(entry.size()) + name;
    for (const auto& e : exports)
      if (e != name && e.find(name) != std::string::npos && e.size() <= entry.size() + 4) {
        entry += " (exported as " + host::EscapedText(e) + ")";
        break;
      } else if (e.rfind("_Z", 0) == 0 && e.find(inCxx) != std::string::npos) {
        entry += " (exported as the C++ name " + host::EscapedText(e) + ": declare it extern \"C\")";
        break;
      }
    missing.push_back(entry);
  }
  for (const auto& e : exports)
    if (std::find(std::begin(kEntryPoints), std::end(kEntryPoints), e) == std::end(kEntryPoints))
      others.push_back(host::EscapedText(e));
  if (!missing.empty())
    return Fail("missing " + Join(missing) + "; the host looks the entry points up by their plain names");
  if (!others.empty()) return Warn("also exports " + Join(others, 8));
  return Pass("exactly the five entry points");
}
