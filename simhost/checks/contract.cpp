// contract: every entry point and callback keeps the calling contract and
// leaves the host's services table as the host filled it.
#include "support.h"

using namespace checks;

namespace {

// What a call must keep, in this build's words.
constexpr const char* kKept =
    kWin32 ? "esp, ebx, esi, edi and ebp, a clear direction flag, an empty x87 stack, the x87 control word, MXCSR "
             "and the SEH chain head as handed, and the host's services table unwritten"
           : "rsp, rbx, rbp and r12-r15, a clear direction flag, an empty x87 stack, the x87 control word and "
             "MXCSR as handed, and the host's services table unwritten";

}  // namespace

CheckResult ContractCheck(const CheckOptions& o) {
  host::Host host;
  const int p = StartPlugin(host, o);
  crash_guard::Doing("DLLGetReferenceNumber");
  host.CallGetReferenceNumber(p);
  long calls = 4;  // the three of the start, and that one
  Exercise(host, p, host.world, [&](host::Callback c, auto&& call) {
    Named()(c, call);
    ++calls;
  });
  crash_guard::Doing("DLLKill");
  host.CallKill(p);
  ++calls;
  Findings f;
  for (const std::string& fault : host.ContractFaultTexts()) f.Fail(fault);
  return f.Result(std::to_string(calls) + " calls from DLLGetSDKVersion to DLLKill, each of them keeping " + kKept);
}
