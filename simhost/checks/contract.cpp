// contract: every entry point and callback keeps the calling contract and
// leaves the host's services table as the host filled it.
#include "support.h"

using namespace checks;

namespace {

// What a call must keep, in this build's words.
constexpr const char* kKept =
    kWin32 ? "esp, ebx, esi, edi and ebp (against canaries drawn for each call), clear direction and alignment-check "
             "flags, an empty x87 stack (by its full tag word), the x87 control word, MXCSR and the SEH chain head "
             "as handed, the caller's frame above the arguments and the blocks around what it is handed unwritten, "
             "the host's services table, PluginInfo and the callback table as DLLInit left them, an answer the "
             "host can read, and at most 64 KB of stack; x87 exception flags left raised, and more stack, WARN; "
             "loading and unloading the library are held to the floating-point and flag rules"
           : "rsp, rbx, rbp and r12-r15 (against canaries drawn for each call), clear direction and alignment-check "
             "flags, an empty x87 stack (by its full tag word), the x87 control word and MXCSR as handed, the "
             "caller's frame above the return address and the blocks around what it is handed unwritten, the "
             "host's services table, PluginInfo and the callback table as DLLInit left them, an answer the host "
             "can read, and at most 64 KB of stack; x87 exception flags left raised, and more stack, WARN; the "
             "library's constructors and destructors are held to the floating-point and flag rules";

}  // namespace

CheckResult ContractCheck(const CheckOptions& o) {
  host::Host host;
  host.MeasureStack(1);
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
  // Unloaded here, so that its destructors and DllMain are held too.
  crash_guard::Doing("unloading the library");
  host.Unload();
  Findings f;
  AddContractFaults(f, host);
  return f.Result(std::to_string(calls) + " calls from DLLGetSDKVersion to DLLKill, each of them keeping " + kKept);
}
