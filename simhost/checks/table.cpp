/*
 * Holds the fixed table of checks and the functions that select from it, run an entry and put its
 * outcome into a word. AllChecks copies the whole table, while Checks copies only the rows that
 * apply to this build. FindCheck searches the second list, so what it finds can be handed straight
 * to RunCheck, which turns a standard exception into a failed result. Both lists are built at
 * their first use and kept until the process exits, so pointers and references into them stay good
 * from one call to the next.
 */
#include <algorithm>
#include <exception>
#include <iterator>

#include "support.h"
#include "text.h"

namespace {

using checks::kWin32;

// Every check, in the order they run.
const CheckEntry kAllChecks[] = {
    {"load",
     "the file exists and is a library this host can load: on Win32 a PE32 i386 DLL (a 64-bit or non-PE file is "
     "named as such), natively an x86-64 ELF shared object. The system's loader must accept it.",
     LoadCheck, false, "a library that loads"},
    {"exports",
     "all five entry points are exported by their plain names (a decorated _DLLInit@12 or a C++ name is pointed "
     "out). Any other exports are listed as a WARN.",
     ExportsCheck, false, "a library that exports the five entry points"},
    {"imports",
     "the DLL imports only Windows' own DLLs, read from its import table. libstdc++-6.dll, libgcc_s_*.dll, "
     "libwinpthread-1.dll or a debug runtime FAIL by name.",
     ImportsCheck, true, nullptr},
    {"init",
     "the SDK version; the reference number before and after DLLInitPrivate; DLLInit returns 1; every PluginInfo "
     "string ends with a NUL inside its 128-byte field; nothing is written past the 644-byte PluginInfo or the "
     "26-slot callback table; no callback slot is set to NULL; which callbacks were set.",
     InitCheck, false, nullptr},
    {"services",
     "every service slot the plug-in calls while starting and in a plain run: the KT-27 and another aircraft, each "
     "engine rule, keys, camera passes. The stand-in models 17 of the table's 537 slots; a call to any other is "
     "answered with 0, and is a WARN naming each such slot with its count; under --strict it FAILs. DLLKill and "
     "unloading follow, and a service called from DLLKill, while loading or unloading, or with an argument the "
     "interface does not allow (a null string or pointer, a request neither getd nor setd) is a WARN naming the "
     "call, with its count; under --strict it FAILs. run tells them too. A call through the table handed to "
     "DLLInitPrivate, once that call has returned, FAILs: the plug-in must copy the table.",
     ServicesCheck, false, nullptr},
    {"contract",
     "every entry point from DLLGetSDKVersion to DLLKill and every registered callback in a plain run must keep the "
     "calling contract: esp, ebx, esi, edi and ebp (natively rbx, rbp and r12-r15) as they were, against canaries "
     "drawn afresh for every call; the direction and alignment-check flags clear; the x87 register stack empty by "
     "its full tag word; the x87 control word and MXCSR's control bits as handed; on Win32 the SEH chain head "
     "fs:[0] as it was; the caller's frame above the arguments and guard words around every block handed in "
     "unwritten; the host's services table, and PluginInfo and the callback table once DLLInit has returned, "
     "unwritten, and the guard words around the services table and GetPluginBlock's block, which the plug-in "
     "keeps, unwritten after every call; MessageCallback's answer null or pointing at the 64 readable bytes the host reads. Each breach "
     "FAILs, naming the call, the rule and what was seen, with how often. x87 exception flags left raised (but "
     "precision) and more than 64 KB of stack (measured in a region 256 KB deep painted before every call here, and before one call in 256 in robustness) are a WARN. Loading and "
     "unloading the library (its constructors, DllMain) are held to the floating-point and flag rules. The "
     "stand-in puts its own state back after every call, in every command, so a breach harms nothing that "
     "follows.",
     ContractCheck, false, nullptr},
    {"stack",
     "every registered callback is called with esp at 4, 8 and 12 mod 16 and must survive.",
     StackAlignmentCheck, true, nullptr},
    {"fpu",
     "every registered callback with the x87 control word at 24-bit and 64-bit precision and in each rounding mode, "
     "against a fresh thread's 0x027F, with the eye moved back and pitches up to the largest double: results that "
     "differ are a WARN naming the callback and the mode; a callback that crashes in a mode FAILs.",
     FpuCheck, true, nullptr},
    {"threads",
     "after the plug-in is started, the stand-in starts and ends a thread of its own, as a simulator's sound or "
     "loader threads do, so that the DLL's DLL_THREAD_ATTACH and DLL_THREAD_DETACH code runs: that thread must "
     "find the FPU as a thread started before loading did, the plug-in must make no service call meanwhile, and "
     "every callback must then make the same calls with the same results as in a plug-in that met no such thread. "
     "The plug-in must start no thread of its own: the process's threads are counted before loading, after "
     "starting and after DLLKill; one still running then FAILs, named, and its library is never unloaded, "
     "since that would pull the code from under it; one that ended is a WARN.",
     ThreadsCheck, false, nullptr},
    {"robustness",
     "N frames (--frames: 10,000 by default, at most 10,000,000) of seeded random host state: variables that "
     "include NaN, +/-Inf, denormal and huge values; any 32-byte names, unterminated ones included; any keys, "
     "modifiers, codes and angles; the same array as position and result. Beside values drawn anew each frame, "
     "each variable flies trajectories of 1 to 1,000 frames: held, or walking by small steps, from the plain "
     "states' values perturbed by up to 10% or anything in its range, so that a rule that needs a state held for "
     "a while is reached. It cannot reach what needs more calls than its frames make, nor anything that depends on "
     "wall-clock time. Nothing may crash, and every call must "
     "keep the calling contract as the contract check asks (a breach that comes late, or with some values only, "
     "FAILs here, named as there). Heap the plug-in keeps over the frames, after each callback's first call, is a "
     "WARN giving the bytes per call, since only these frames reach the states that may make it keep heap; the "
     "heap ledger only follows the blocks here, and the allocations check judges each release. The same --seed "
     "repeats the run exactly, down to its digest, a hash of the typed calls' bits.",
     RobustnessCheck, false, nullptr},
    {"cost",
     "time per call of each callback against services that do nothing, each call timed by itself, 4,000 calls of "
     "each at the least (or 10 s): the mean, the 99.9th percentile and the slowest call. A mean above 50 us is a "
     "WARN, and so are two calls or more over 1.67 ms, a tenth of a 60 Hz frame (one alone may be the system's "
     "doing); a time that is no positive number (a clock that did not move, a NaN) FAILs.",
     CostCheck, false, nullptr},
    {"allocations",
     "heap allocations made inside callbacks after the first frame, and the ledger of the blocks the plug-in "
     "holds, each with the function that allocated it, from before its library is loaded: what its constructors, "
     "DllMain and DLLInit allocate is its own to free later. Natively the process's allocator, operator new and "
     "operator delete are interposed; on Win32 the exports of the allocation and freeing functions point at "
     "counting ones while the library loads, and its own imports of them are redirected. Any allocation is a WARN, "
     "and so is heap kept over the 100 frames after the first, given in bytes per call (heap kept over the "
     "robustness frames is robustness's WARN). A free or realloc in a callback of a block it did not allocate, of "
     "one it freed already, or of one a function of another family allocated (free of an operator new[] block, "
     "HeapFree of a malloc block, GlobalFree of a LocalAlloc block) FAILs, naming the functions, and is refused, "
     "never handed to the real allocator. It cannot see: natively, the plug-in freeing a block the stand-in "
     "allocated while the library loaded; on Win32, operator new and delete (the plug-in's own code over malloc "
     "and free), and while loading the imports from another C runtime than msvcrt.dll; under AddressSanitizer, "
     "families and refusals (the sanitizer reports a bad free itself).",
     AllocationsCheck, false, nullptr},
    {"side-effects",
     "calls made while starting and in every callback that open or create files, start threads or processes, load "
     "libraries, or reach the registry or the network: the plug-ins of this host keep no files, start no threads "
     "and have no configuration. Natively those functions are interposed; on Win32 the plug-in's own imports of "
     "them are redirected. Each is a WARN naming the call and its target. What DllMain or a library constructor "
     "does inside the system's loader is not seen; the threads check counts the threads they start.",
     SideEffectsCheck, false, nullptr},
    {"process",
     "the process's own state, snapshotted before loading and after every call from loading to unloading, each "
     "change named with the call after which it was first seen, from what to what. Natively: the C locale, the "
     "working directory, the umask, every environment variable, the handler and flags of every signal, the "
     "thread's signal mask and name, the resource limits, the file status flags of stdin, stdout and stderr, the "
     "scheduling priority and CPU affinity, whether the process may dump core, the open file descriptors, the "
     "thread-specific data keys taken, the address space reserved. On Win32: the C runtime's locale, the current "
     "directory, every environment variable, the unhandled-exception filter, the C runtime's signal handlers, the "
     "error mode, the DLL search directory, the thread locale, the console's code pages, the priority class, the "
     "thread's priority and the CPU affinity, the TLS and FLS slots and handles taken, the address space "
     "reserved, and through the plug-in's own imports of them, which are redirected to a ledger and passed on, "
     "the vectored exception and continue handlers and console control handlers it registered and the address "
     "space it reserved with VirtualAlloc (Wine hands reservations out of regions it holds already, so only "
     "the ledger sees them there). On both, a hash of simhost's own code, read-only data and imports. A changed "
     "handler or filter, a changed image or imports, more than 16 slots of a kind taken or slots taken after "
     "three or more calls, or more than 256 MB of address space reserved harm every host and FAIL; slots still "
     "taken after unloading, and any other change, depend on the host and WARN (under --strict they FAIL). Not "
     "seen: a handler registered or space reserved through a function found with GetProcAddress, or by DllMain "
     "while the system loads the library, before its imports are redirected; handles under Wine, whose count "
     "does not move, and the console's code pages where there is no console; what a thread of the plug-in's "
     "own changes later.",
     ProcessCheck, false, nullptr},
};

}  // namespace

// Gives the rows for every platform, including those this build leaves out, in the table's order.
// With it a caller can tell a check that exists but does not apply here from a name that is no
// check at all. The reference is to one shared vector, which callers read and do not own.
const std::vector<CheckEntry>& AllChecks() {
  // A static local is initialized when control first reaches it, and the language lets one thread
  // do so while others wait. std::begin and std::end take the bounds from the array's type, so a
  // row added to the table is picked up with no count to keep in step.
  static const std::vector<CheckEntry> all(std::begin(kAllChecks), std::end(kAllChecks));
  return all;
}

// Gives the rows this build can run, still in the table's order. On Win32 these are the same 14
// rows as in AllChecks; natively imports, stack and fpu drop out and 11 remain. A new row joins
// this list by its win32Only flag alone.
const std::vector<CheckEntry>& Checks() {
  // The lambda is called where it is written, so the filtering happens once, at the first call,
  // and the finished list can be const.
  static const std::vector<CheckEntry> checks = [] {
    std::vector<CheckEntry> these;
    // Natively the test for imports is false || !true, which leaves it out, and for exports false
    // || !false, which keeps it. push_back copies the row, so the same check has different
    // addresses here and in AllChecks: compare entries by name, not by pointer.
    for (const CheckEntry& c : kAllChecks)
      if (kWin32 || !c.win32Only) these.push_back(c);
    return these;
  }();
  return checks;
}

// Looks a check up by its exact name, case and hyphen included, among the rows of this build.
// Natively "stack" therefore gives null just as a misspelt name does, and only AllChecks can tell
// the two apart. The caller must test for null before going on to RunCheck, which takes a
// reference. The pointer is into the static list and must not be deleted.
const CheckEntry* FindCheck(std::string_view name) {
  // The reference matters: a plain auto would copy the vector, and the address returned below
  // would point into a local that is gone.
  const auto& checks = Checks();
  // The comparison is by contents, so the name may be a slice of a longer string with no NUL after
  // it. An empty name matches no row, since each row has a name of its own.
  const auto it = std::find_if(checks.begin(), checks.end(), [&](const CheckEntry& c) { return c.name == name; });
  // end() may not be dereferenced, so it is tested first; &*it then turns the iterator into a
  // plain pointer to the row in the list.
  return it == checks.end() ? nullptr : &*it;
}

// Runs one check and gives back its result unchanged, or a failed result if it threw something
// derived from std::exception, so that a check that gives up part way still has an outcome to
// report. An exception of another type is not caught here and goes on to the caller.
CheckResult RunCheck(const CheckEntry& check, const CheckOptions& options) {
  try {
    return check.run(options);
  } catch (const std::exception& e) {
    // The values are matched to CheckResult's members by position, so a change in their order
    // there has to be followed here. The exception's text is all that is left to report: what the
    // check had gathered in its locals went when the stack unwound, hence the empty last two
    // members. The text is escaped because a message may quote bytes that came from elsewhere.
    return {CheckStatus::Fail, host::EscapedText(e.what()), std::nullopt, {}};
  }
}

// Gives a word of four letters for each status, so that words printed one below another line up.
// Five statuses share four words, so code that must tell a crash from an ordinary failure has to
// look at the status and not at this text. The strings are literals: they live as long as the
// program and are not to be freed.
const char* StatusText(CheckStatus status) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a status added without a word here.
  switch (status) {
    case CheckStatus::Pass: return "PASS";
    case CheckStatus::Warn: return "WARN";
    case CheckStatus::Skipped: return "SKIP";
    // Has no statement of its own and falls into the next label, so Fail and Crashed give the same
    // word.
    case CheckStatus::Fail:
    case CheckStatus::Crashed: return "FAIL";
  }
  // Reached only by a value that matches no case, such as a number cast to CheckStatus. Answering
  // FAIL keeps an unknown status from reading as a success, and without a return here running off
  // the end would be undefined behaviour.
  return "FAIL";
}
