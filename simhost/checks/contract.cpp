// contract: every entry point and callback keeps the calling contract and
// leaves the host's services table as the host filled it.
#include <nlohmann/json.hpp>

#include "call_trampoline.h"
#include "service_registry.h"
#include "support.h"

using namespace checks;

namespace {

// What a call must keep, in this build's words.
constexpr const char* kKept =
    kWin32 ? "esp, ebx, esi, edi and ebp (against canaries drawn for each call), clear direction and alignment-check "
             "flags, an empty x87 stack (by its full tag word), the x87 control word, MXCSR and the SEH chain head "
             "as handed, the caller's frame above the arguments and the blocks around what it is handed and around the services table and GetPluginBlock's block unwritten, "
             "the host's services table, PluginInfo and the callback table as DLLInit left them, an answer the "
             "host can read, and at most 64 KB of stack; x87 exception flags left raised, and more stack, WARN; "
             "loading and unloading the library are held to the floating-point and flag rules"
           : "rsp, rbx, rbp and r12-r15 (against canaries drawn for each call), clear direction and alignment-check "
             "flags, an empty x87 stack (by its full tag word), the x87 control word and MXCSR as handed, the "
             "caller's frame above the return address and the blocks around what it is handed and around the services table and GetPluginBlock's block unwritten, the "
             "host's services table, PluginInfo and the callback table as DLLInit left them, an answer the host "
             "can read, and at most 64 KB of stack; x87 exception flags left raised, and more stack, WARN; the "
             "library's constructors and destructors are held to the floating-point and flag rules";

// The rule, as check --json's details name it.
const char* RuleName(host::Rule rule) {
  // No default case, so a compiler that checks switches over enums can point out a rule added
  // without a name here. The names are what readers of the JSON see, so renaming one changes the
  // output format.
  switch (rule) {
    case host::Rule::StackPointer: return "stackPointer";
    case host::Rule::SavedRegister: return "savedRegister";
    case host::Rule::DirectionFlag: return "directionFlag";
    case host::Rule::X87Stack: return "x87Stack";
    case host::Rule::X87ControlWord: return "x87ControlWord";
    case host::Rule::Mxcsr: return "mxcsr";
    case host::Rule::SehHead: return "sehHead";
    case host::Rule::ServicesTable: return "servicesTable";
    case host::Rule::AlignmentFlag: return "alignmentFlag";
    case host::Rule::X87Exceptions: return "x87Exceptions";
    case host::Rule::CallerFrame: return "callerFrame";
    case host::Rule::HandedBlock: return "handedBlock";
    case host::Rule::HostBlock: return "hostBlock";
    case host::Rule::PluginInfo: return "pluginInfo";
    case host::Rule::CallbackTable: return "callbackTable";
    case host::Rule::Answer: return "answer";
    case host::Rule::StackDepth: return "stackDepth";
  }
  return "unknown";
}

// Each breach, typed: the call, the rule, the register or slot, what was
// seen and what was expected, how often.
std::string FaultDetails(const std::vector<host::ContractFault>& faults) {
  // Made an array explicitly: a default-constructed value would print as null, not [], when there
  // are no faults.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const host::ContractFault& f : faults) {
    nlohmann::ordered_json j{{"call", f.call}, {"rule", RuleName(f.rule)}};
    // f.which is an index whose meaning depends on the rule: into the register names here, a slot
    // of the services or callback table on the next line. For the remaining rules it is left out.
    if (f.rule == host::Rule::SavedRegister) j["register"] = host::kSavedRegisterNames[f.which];
    if (f.rule == host::Rule::ServicesTable || f.rule == host::Rule::CallbackTable) j["slot"] = f.which;
    // Signed for the stack pointer, so that a 64-bit value with its top bit set reads as a
    // negative number: 0xFFFFFFFFFFFFFFFC prints as -4.
    if (f.rule == host::Rule::StackPointer) j["seen"] = static_cast<std::int64_t>(f.seen);
    else j["seen"] = f.seen;
    j["expected"] = f.expected;
    // One entry stands for a breach and the number of times it was seen, so a fault repeated in
    // many calls does not lengthen the list.
    j["calls"] = f.count;
    list.push_back(j);
  }
  return nlohmann::ordered_json{{"faults", list}}.dump();
}

}  // namespace

// Takes the plug-in through its whole life, from start through callbacks and DLLKill to unloading,
// and only then reads what the host recorded on the way. The calls themselves are not judged here:
// the host collects the breaches, and this function turns them into a verdict and typed details.
CheckResult ContractCheck(const CheckOptions& o) {
  host::Host host;
  // Comes before StartPlugin, because that already calls into the plug-in.
  host.MeasureStack(1);
  const int p = StartPlugin(host, o);
  crash_guard::Doing("DLLGetReferenceNumber");
  host.CallGetReferenceNumber(p);
  long calls = 4;  // the three of the start, and that one
  // Exercise hands over each callback as something to call; it goes through Named() and is then
  // counted. With 20 such calls the total is 4 + 20 + 1 for DLLKill, 25.
  Exercise(host, p, host.world, [&](host::Callback c, auto&& call) {
    Named()(c, call);
    ++calls;
  });
  crash_guard::Doing("DLLKill");
  host.CallKill(p);
  ++calls;
  // Unloaded here, so that its destructors and DllMain are held too.
  crash_guard::Doing("unloading the library");
  // Must come before the faults are read below, or breaches during unloading would be lacking from
  // the result.
  host.Unload();
  Findings f;
  AddContractFaults(f, host);
  // The text about calls and kept rules is what a PASS has to say; the findings are added to f
  // before this.
  CheckResult result =
      f.Result(std::to_string(calls) + " calls from DLLGetSDKVersion to DLLKill, each of them keeping " + kKept);
  // Set whatever the status, from the same host record as the findings. Without a breach it is
  // {"faults":[]}, so a reader finds the key either way.
  result.details = FaultDetails(host.ContractFaults());
  return result;
}
