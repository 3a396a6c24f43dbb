// stack (Win32): every registered callback survives esp at 4, 8 and 12
// mod 16 and leaves esp and the callee-saved registers as they were.
#include <set>

#include "support.h"

using namespace checks;

CheckResult StackAlignmentCheck(const CheckOptions& o) {
  host::Host host;
  const int p = StartPlugin(host, o);
  std::set<std::string> faults;
  for (std::uint32_t offset : {4u, 8u, 12u}) {
    host.SetStackOffset(offset);
    Exercise(host, p, host.world, [&](host::Callback c, auto&& call) {
      crash_guard::Doing("%s with esp at %u mod 16", host::NameOf(c), offset);
      call();
      if (const std::string& fault = host.LastStackCheck().fault; !fault.empty())
        faults.insert(std::string(host::NameOf(c)) + " with esp at " + std::to_string(offset) + " mod 16: " + fault);
    });
  }
  if (!faults.empty()) return Fail(Join({faults.begin(), faults.end()}));
  const auto names = CallbackNames(KnownCallbacks(host.Plugin(p)));
  if (names.empty()) return Pass("no callback to call");
  return Pass(Join(names) + (names.size() == 1 ? " survives" : " survive") +
              " esp at 4, 8 and 12 mod 16, with esp and callee-saved registers kept");
}
