// stack (Win32): every registered callback survives esp at 4, 8 and 12 mod
// 16, as an old host leaves it. What a call leaves in esp and the
// callee-saved registers is the contract check's.
#include "support.h"

using namespace checks;

CheckResult StackAlignmentCheck(const CheckOptions& o) {
  host::Host host;
  const int p = StartPlugin(host, o);
  for (std::uint32_t offset : {4u, 8u, 12u}) {
    host.SetStackOffset(offset);
    Exercise(host, p, host.world, [&](host::Callback c, auto&& call) {
      crash_guard::Doing("%s with esp at %u mod 16", host::NameOf(c), offset);
      call();
    });
  }
  const auto names = CallbackNames(KnownCallbacks(host.Plugin(p)));
  if (names.empty()) return Pass("no callback to call");
  return Pass(Join(names) + (names.size() == 1 ? " survives" : " survive") + " esp at 4, 8 and 12 mod 16");
}
