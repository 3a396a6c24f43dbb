// simhost check: our plug-ins pass every check; each faulty fixture is
// caught by exactly the check meant for its fault; a crash names its seed,
// and the seed reproduces it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "service_registry.h"
#include "simhost_process.h"

namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;

// Every check, as `check --list --json` gives them: name, Win32 only, what it asks.
struct Listed {
  std::string name;
  bool win32Only;
  std::string description;
  // Compares name, flag and description, so two lists of these are equal just when their rows
  // match in content and in order.
  bool operator==(const Listed&) const = default;
};

// Runs simhost and keeps the rows in the order printed, which both the expected order of a run and
// the README comparison rest on. The exit status is not looked at: a listing that fails shows as a
// short or empty list.
std::vector<Listed> ListedChecks() {
  std::istringstream lines(Simhost("check --list --json").output);
  std::vector<Listed> listed;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '{') continue;  // a sanitizer's or Wine's own chatter
    const Json j = Json::parse(line);
    listed.push_back({j["check"], j["win32Only"], j["description"]});
  }
  return listed;
}

// The checks this build runs, in order.
std::vector<std::string> RunChecks() {
  // A native build drops the Win32-only rows, since a run there does not report them; the rest
  // keep their listed order.
  std::vector<std::string> names;
  for (const Listed& c : ListedChecks())
    if (kWin32 || !c.win32Only) names.push_back(c.name);
  return names;
}

// Filled before main by running simhost, so the tests share one listing and the program must
// already be there when the test binary starts.
const std::vector<std::string> kChecks = RunChecks();

struct Report {
  int status = -1;
  std::map<std::string, std::pair<std::string, std::string>> checks;  // name: result, message
  std::vector<std::string> order;
  Json summary;
  Json header;  // the first line: the schema, the plug-in, the seed
  std::string output;
};

Report Check(const std::string& args) {
  const Outcome outcome = Simhost("check --json " + args);
  Report report;
  report.status = outcome.status;
  report.output = outcome.output;
  std::istringstream lines(outcome.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '{') continue;  // a sanitizer's or Wine's own chatter
    const Json j = Json::parse(line);
    if (j.contains("schema")) {
      report.header = j;
    } else if (j.contains("summary")) {
      report.summary = j["summary"];
    } else {
      report.checks[j["check"]] = {j["result"], j["message"]};
      report.order.push_back(j["check"]);
    }
  }
  return report;
}

TEST(SimhostCheck, OurPluginsPassEveryCheck) {
  ASSERT_GE(kChecks.size(), 7u) << "simhost check --list";
  for (const char* plugin : {"eyepoint", "enginewatch"}) {
    SCOPED_TRACE(plugin);
    const Report r = Check("--strict --seed 11 " + Quote(PluginPath(plugin)));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.order, kChecks);
    for (const auto& [name, result] : r.checks) EXPECT_EQ(result.first, "PASS") << name << ": " << result.second;
    EXPECT_EQ(r.summary["passed"], kChecks.size());
    EXPECT_EQ(r.summary["seed"], 11);
    EXPECT_EQ(r.header["schema"], "simhost-check/2");
    EXPECT_EQ(r.header["seed"], 11);
  }
}

// GCC says so by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define KT27_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KT27_TEST_UNDER_ASAN 1
#endif
#endif
#ifndef KT27_TEST_UNDER_ASAN
#define KT27_TEST_UNDER_ASAN 0
#endif

struct Fault {
  const char* fixture;
  const char* check;   // the one check that must catch it; a breach of the
                       // contract at every call fails robustness's frames too
  const char* result;  // FAIL, or WARN for cost and allocations
  const char* says;    // part of the message
  bool win32Only;      // natively the fixture has no such fault
  bool unseenByWine = false;  // under Wine the check cannot see it (the docs say why)
  const char* also = nullptr;  // a second check the same fault reaches, as it must
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of Fault.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const Fault& f, std::ostream* os) { *os << f.fixture << " in " << f.check; }

class FaultyFixture : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultyFixture, IsCaughtByItsCheckAndNoOther) {
  const Fault& f = GetParam();
#if KT27_TEST_UNDER_ASAN
  if (f.fixture == std::string("leaks_heap"))
    GTEST_SKIP() << "the sanitizer's leak checker aborts every check as the library unloads, as it should";
#endif
  const Report r = Check("--strict --seed 5 " + Quote(FaultyPath(f.fixture)));
  ASSERT_EQ(r.order, kChecks) << r.output;
  const bool faulty = (kWin32 || !f.win32Only) && !(kWin32 && f.unseenByWine);
  for (const auto& [name, result] : r.checks) {
    if (faulty && name == f.check) {
      EXPECT_EQ(result.first, f.result) << name << ": " << result.second;
      EXPECT_NE(result.second.find(f.says), std::string::npos) << result.second;
    } else if (faulty && f.also && name == f.also) {
      EXPECT_NE(result.first, "PASS") << name << ": " << result.second;
    } else if (faulty && name == "robustness" && f.check == std::string("contract")) {
      const std::string says = f.says, breach = says.substr(0, says.find(" ("));  // its count differs
      EXPECT_EQ(result.first, f.result) << name << ": " << result.second;
      EXPECT_NE(result.second.find(breach), std::string::npos) << result.second;
    } else {
      EXPECT_EQ(result.first, "PASS") << name << ": " << result.second;
    }
  }
  EXPECT_EQ(r.status, faulty && std::string(f.result) == "FAIL" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    SimhostCheck, FaultyFixture,
    ::testing::Values(
        Fault{"unknown_slot", "services", "FAIL",
              "slot 12 (5 calls) is not modelled here, and --strict fails a call to any such slot", false},
        Fault{"info_overrun", "init", "FAIL", "PluginInfo name (offset 0) has no NUL inside its 128 bytes", false},
        // The runtime DLLs it loads keep a TLS slot after it is unloaded.
        Fault{"runtime_import", "imports", "FAIL", "libstdc++-6.dll", true, false, "process"},
        Fault{"nan_crash", "robustness", "FAIL", "crashed (seed 5) in UpdateCallback, frame ", false},
        Fault{"held_rpm", "robustness", "FAIL", "crashed (seed 5) in UpdateCallback, frame ", false},
        Fault{"allocating", "allocations", "WARN", "UpdateCallback made 500 heap allocations in 500 calls", false},
        Fault{"leaks_heap", "allocations", "WARN",
              "UpdateCallback kept 8192000 bytes more of heap over its 500 calls after the first frame: 16384 bytes "
              "per call",
              false, false, "robustness"},
        // Kept only while a variable holds: robustness's frames reach it.
        Fault{"leaks_while_held", "robustness", "WARN",
              "UpdateCallback kept 785600 bytes more of heap over its 34952 calls after its first in 10000 frames "
              "(seed 5): 22.48 bytes per call",
              false},
        Fault{"unaligned_sse", "stack", "FAIL", "crashed (seed 5) in UpdateCallback with esp at 4 mod 16", true},
        Fault{"x87_results", "fpu", "WARN", "UpdateCallback: results differ at rounding down", true},
        Fault{"fpu_crash", "fpu", "FAIL", "crashed (seed 5) in UpdateCallback at 24-bit precision", true},
        // Threads and what reaches beyond the host.
        Fault{"load_thread", "threads", "FAIL",
              kWin32 ? "at load_thread.dll+0x" : ", which still runs after DLLKill: unloading the library would pull "
                                                 "the code from under it, so it stays loaded",
              false},
        Fault{"thread_attach", "threads", "FAIL",
              "UpdateCallback: the service calls or results differ once a thread of the host's has started and ended",
              true},
        Fault{"log_file", "side-effects", "WARN",
              kWin32 ? "UpdateCallback called CreateFileA(\"NUL\")" : "UpdateCallback called open(\"/dev/null\")",
              false},
        // What the other checks must say.
        Fault{"slow_update", "cost", "WARN", "UpdateCallback takes ", false},
        Fault{"rare_spin", "cost", "WARN", "UpdateCallback: 2 of ", false},
        Fault{"extra_export", "exports", "WARN", "also exports FixtureDebugDump", false},
        Fault{"info_past_block", "init", "FAIL", "wrote 4 bytes past the 644-byte PluginInfo (offsets 700 to 703)",
              false},
        // The calling contract, one rule each.
        Fault{"fpu_changer", "contract", "FAIL",
              "fpu_changer: UpdateCallback left the x87 control word at 0x037f, handed 0x027f (5 calls)", false},
        Fault{"mxcsr_changer", "contract", "FAIL", "UpdateCallback left MXCSR at 0x9fc0, handed 0x1f80", false},
        Fault{"x87_stack", "contract", "FAIL", "x87_stack: UpdateCallback left 1 value on the x87 register stack",
              false},
        Fault{"x87_full_stack", "contract", "FAIL",
              "x87_full_stack: UpdateCallback left 8 values on the x87 register stack", false},
        Fault{"direction_flag", "contract", "FAIL", "UpdateCallback left the direction flag set", false},
        Fault{"clobbers_ebx", "contract", "FAIL",
              kWin32 ? "UpdateCallback changed ebx from 0x" : "UpdateCallback changed rbx from 0x",
              false},
        Fault{"clobbers_ebp", "contract", "FAIL",
              kWin32 ? "UpdateCallback changed ebp from 0x" : "UpdateCallback changed rbp from 0x",
              false},
        Fault{"pops_arguments", "contract", "FAIL",
              kWin32 ? "UpdateCallback moved esp by +4" : "UpdateCallback moved rsp by +8", false},
        Fault{"seh_head", "contract", "FAIL", "UpdateCallback left the SEH chain head fs:[0] at 0x", true},
        Fault{"table_write", "contract", "FAIL", "UpdateCallback wrote slot 229 (ShowText) of the host's services table",
              false},
        Fault{"x87_tag_left", "contract", "FAIL", "x87_tag_left: UpdateCallback left 1 value on the x87 register stack",
              false},
        Fault{"x87_flags_left", "contract", "WARN",
              "x87_flags_left: UpdateCallback left x87 exception flags raised (invalid operation)", false},
        Fault{"alignment_flag", "contract", "FAIL", "UpdateCallback left the alignment-check flag (AC) set", false},
        Fault{"restores_first_ebx", "contract", "FAIL",
              kWin32 ? "UpdateCallback changed ebx from 0x" : "UpdateCallback changed rbx from 0x", false},
        Fault{"writes_caller_frame", "contract", "FAIL",
              "UpdateCallback wrote the caller's frame above its arguments (guard word 0 of 8)", false},
        Fault{"camera_past_result", "contract", "FAIL",
              "CameraCallback wrote past the end of the block of its fourth argument", false},
        Fault{"table_past_end", "contract", "FAIL",
              "table_past_end: DLLInit wrote past the end of the host's services table", false},
        Fault{"table_before_start", "contract", "FAIL",
              "table_before_start: UpdateCallback wrote before the start of the host's services table (5 calls)", false},
        Fault{"plugin_block_past_end", "contract", "FAIL",
              "plugin_block_past_end: UpdateCallback wrote past the end of GetPluginBlock's block (5 calls)", false},
        Fault{"info_after_init", "contract", "FAIL",
              "UpdateCallback wrote the PluginInfo block at offset 0 after DLLInit had returned", false},
        Fault{"late_callback", "contract", "FAIL",
              "UpdateCallback set callback slot 17 (KeyCallback) after DLLInit had returned", false},
        Fault{"message_junk", "contract", "FAIL",
              kWin32 ? "MessageCallback answered 0x00000010, which is not 64 readable bytes"
                     : "MessageCallback answered 0x0000000000000010, which is not 64 readable bytes",
              false},
        Fault{"deep_stack", "contract", "WARN", "UpdateCallback used 9", false},
        Fault{"load_fpu_changer", "contract", "FAIL",
              "load_fpu_changer: loading the library left the x87 control word at 0x007f", false},
        Fault{"unload_mxcsr_changer", "contract", "FAIL",
              "unload_mxcsr_changer: unloading the library left MXCSR at 0x9fc0", false},
        // The process's own state, as a host would notice it.
        Fault{"sets_locale", "process", "FAIL",
              "UpdateCallback changed the C locale, which a host may depend on, and --strict fails: from \"C\" to \"",
              false},
        Fault{"changes_directory", "process", "FAIL",
              kWin32 ? "DLLInit changed the current directory, which a host may depend on, and --strict fails: from \""
                     : "DLLInit changed the working directory, which a host may depend on, and --strict fails: from \"",
              false},
        Fault{"crash_handler", "process", "FAIL",
              kWin32 ? "DLLInit changed the unhandled-exception filter, which harms every host: from "
                     : "DLLInit changed the handler of SIGSEGV, which harms every host: from ",
              false},
        Fault{"takes_tls_slots", "process", "FAIL", "grew after 5 calls: taken call after call, they run out", false},
        Fault{"reserves_address_space", "process", "FAIL",
              kWin32 ? "the address space the plug-in reserved through VirtualAlloc grew by "
                     : "the address space reserved grew by ",
              false},
        Fault{"patches_host_image", "process", "FAIL",
              "UpdateCallback changed simhost's own code and read-only data, which harms every host: from hash ",
              false},
        // Services called at the wrong time or with wrong arguments.
        Fault{"kill_shows_text", "services", "FAIL",
              "kill_shows_text: DLLKill called ShowText, which the host no longer or not yet serves then, and --strict "
              "fails it",
              false},
        Fault{"null_text", "services", "FAIL", "UpdateCallback called ShowText with a null text (5 calls)", false},
        Fault{"bad_request", "services", "FAIL",
              "UpdateCallback sent a request with operation putd, neither getd nor setd (5 calls)", false},
        // A breach from the 26th call on: past the contract check's plain run.
        Fault{"late_fpu_changer", "robustness", "FAIL",
              "late_fpu_changer: UpdateCallback left the x87 control word at 0x037f, handed 0x027f", false}),
    [](const auto& info) { return std::string(info.param.fixture); });

// One fixture changes exactly the piece of the process's state the test
// names (SIMHOST_FIXTURE_STATE), in DLLInit: the process check must name
// each piece it lists, with who it harms, and nothing else. `listed` is how
// the check's description names it. Each row's line, "state table: ...",
// is the table of the docs.
struct StateChange {
  const char* state;   // the fixture's name for it
  const char* listed;  // in the check's description
  const char* result;  // FAIL (harms every host), WARN (depends on the host), PASS (nothing left changed)
  const char* says;    // part of the message
  bool unseenByWine = false;  // under Wine the system keeps no such state, or refuses the change (the docs say)
};

void PrintTo(const StateChange& c, std::ostream* os) { *os << c.state; }

class ProcessState : public ::testing::TestWithParam<StateChange> {};

// The fixture's state name in the environment simhost inherits, for one test.
class FixtureState {
 public:
  explicit FixtureState(const char* state) { Set(state); }
  ~FixtureState() { Set(nullptr); }

 private:
  static void Set(const char* state) {
#if defined(_WIN32)
    _putenv_s("SIMHOST_FIXTURE_STATE", state ? state : "");
#else
    state ? setenv("SIMHOST_FIXTURE_STATE", state, 1) : unsetenv("SIMHOST_FIXTURE_STATE");
#endif
  }
};

TEST_P(ProcessState, EachPieceIsNamedWithWhoItHarms) {
  const StateChange& c = GetParam();
  static const std::string description = [] {
    for (const Listed& l : ListedChecks())
      if (l.name == "process") return l.description;
    return std::string();
  }();
  EXPECT_THAT(description, HasSubstr(c.listed));
  const FixtureState state(c.state);
  const Report r = Check("--only process --seed 5 " + Quote(FaultyPath("changes_state")));
  ASSERT_TRUE(r.checks.count("process")) << r.output;
  const auto& [result, message] = r.checks.at("process");
  std::printf("state table: %s | process | %s | %s\n", c.state, result.c_str(), message.c_str());
  if (kWin32 && c.unseenByWine) {
    EXPECT_EQ(result, "PASS") << message;  // a change Wine makes after all is to be moved to the table
    return;
  }
  EXPECT_EQ(result, c.result) << message;
  EXPECT_THAT(message, HasSubstr(c.says));
  EXPECT_EQ(r.status, c.result == std::string("FAIL") ? 1 : 0);
  // Exactly one piece: one finding. On Win32 a reservation is seen twice
  // where the system counts it: by the regions and by the ledger.
  if (c.result != std::string("PASS") && !(kWin32 && c.state == std::string("address-space"))) {
    EXPECT_EQ(message.find("; "), std::string::npos) << message;
  }
}

#define EVERY " which harms every host: from "
#define DEPENDS " which a host may depend on: from "
INSTANTIATE_TEST_SUITE_P(
    SimhostCheck, ProcessState,
    ::testing::Values(
#if defined(_WIN32)
        StateChange{"locale", "the C runtime's locale", "WARN", "DLLInit changed the C locale," DEPENDS "\"C\" to \""},
        StateChange{"directory", "the current directory", "WARN", "DLLInit changed the current directory," DEPENDS},
        StateChange{"environment", "every environment variable", "WARN",
                    "DLLInit changed the environment variable KT27_FIXTURE_WAS_HERE," DEPENDS "(unset) to \"1\""},
        StateChange{"exception-filter", "the unhandled-exception filter", "FAIL",
                    "DLLInit changed the unhandled-exception filter," EVERY "0x"},
        StateChange{"signal-handler", "the C runtime's signal handlers", "FAIL",
                    "DLLInit changed the C runtime's handler of SIGTERM," EVERY "the default to 0x"},
        StateChange{"error-mode", "the error mode", "WARN", "DLLInit changed the error mode," DEPENDS},
        StateChange{"dll-directory", "the DLL search directory", "WARN",
                    "DLLInit changed the DLL search directory," DEPENDS "(none) to \"C:\\\\\""},
        StateChange{"thread-locale", "the thread locale", "WARN",
                    "DLLInit changed the thread locale," DEPENDS},
        StateChange{"code-pages", "the console's code pages", "WARN",
                    "DLLInit changed the console's code pages," DEPENDS, true},
        StateChange{"priority-class", "the priority class", "WARN",
                    "DLLInit changed the priority class," DEPENDS "0x20 to 0x4000"},
        StateChange{"thread-priority", "the thread's priority", "WARN",
                    "DLLInit changed the thread's priority," DEPENDS "0 to -1"},
        StateChange{"affinity", "the CPU affinity", "WARN", "DLLInit changed the CPU affinity," DEPENDS},
        StateChange{"tls", "the TLS and FLS slots", "FAIL",
                    "the TLS slots taken grew by 17 (from "},
        StateChange{"fls", "the TLS and FLS slots", "FAIL", "the FLS slots taken grew by 17 (from "},
        StateChange{"handles", "handles taken", "FAIL", "the handles open grew by 17 (from ", true},
        StateChange{"address-space", "the address space it reserved with VirtualAlloc", "FAIL",
                    "the address space the plug-in reserved through VirtualAlloc grew by 320 MB (from 0 MB to 320 MB), "
                    "most after DLLInit: more than 256 MB harms every host"},
        StateChange{"address-space-released", "the address space reserved", "PASS", "changed none"},
        StateChange{"code", "simhost's own code", "FAIL",
                    "DLLInit changed simhost's own code and read-only data," EVERY "hash "},
        StateChange{"imports", "imports", "FAIL", "DLLInit changed simhost's import address table," EVERY "hash "},
        StateChange{"vectored-exception", "the vectored exception and continue handlers", "FAIL",
                    "DLLInit changed the vectored exception handlers added through AddVectoredExceptionHandler," EVERY
                    "none to 0x"},
        StateChange{"vectored-continue", "the vectored exception and continue handlers", "FAIL",
                    "DLLInit changed the vectored continue handlers added through AddVectoredContinueHandler," EVERY
                    "none to 0x"},
        StateChange{"console-control", "console control handlers", "FAIL",
                    "DLLInit changed the console control handlers set through SetConsoleCtrlHandler," EVERY
                    "none to 0x"},
        StateChange{"ctrl-c-ignored", "console control handlers", "FAIL",
                    "DLLInit changed the console control handlers set through SetConsoleCtrlHandler," EVERY
                    "none to Ctrl+C ignored"},
        StateChange{"handlers-within-call", "passed on", "PASS", "changed none"}
#else
        StateChange{"locale", "the C locale", "WARN", "DLLInit changed the C locale," DEPENDS "\"C\" to \"C.UTF-8\""},
        StateChange{"directory", "the working directory", "WARN",
                    "DLLInit changed the working directory," DEPENDS},
        StateChange{"umask", "the umask", "WARN", "DLLInit changed the umask," DEPENDS},
        StateChange{"environment", "every environment variable", "WARN",
                    "DLLInit changed the environment variable KT27_FIXTURE_WAS_HERE," DEPENDS "(unset) to \"1\""},
        StateChange{"environment-removed", "every environment variable", "WARN",
                    "DLLInit changed the environment variable SIMHOST_FIXTURE_STATE," DEPENDS
                    "\"environment-removed\" to (unset)"},
        StateChange{"signal-handler", "the handler and flags of every signal", "FAIL",
                    "DLLInit changed the handler of SIGTERM," EVERY "the default, flags 0x0 to a handler at 0x"},
        StateChange{"signal-flags", "the handler and flags of every signal", "FAIL",
                    "DLLInit changed the handler of SIGCHLD," EVERY},
        StateChange{"signal-mask", "the thread's signal mask", "WARN",
                    "DLLInit changed the thread's signal mask," DEPENDS "none blocked to SIGUSR2"},
        StateChange{"thread-name", "the thread's signal mask and name", "WARN",
                    "DLLInit changed the thread's name," DEPENDS},
        StateChange{"limit", "the resource limits", "WARN", "DLLInit changed the limit of file size," DEPENDS},
        StateChange{"status-flags", "the file status flags of stdin, stdout and stderr", "WARN",
                    "DLLInit changed the file status flags of descriptor 2," DEPENDS},
        StateChange{"nice", "the scheduling priority", "WARN",
                    "DLLInit changed the scheduling priority (nice)," DEPENDS},
        StateChange{"affinity", "CPU affinity", "WARN", "DLLInit changed the CPU affinity," DEPENDS},
        StateChange{"dumpable", "whether the process may dump core", "WARN",
                    "DLLInit changed whether the process may dump core," DEPENDS},
        StateChange{"descriptors", "the open file descriptors", "FAIL",
                    "the open file descriptors grew by 17 (from "},
        StateChange{"keys", "the thread-specific data keys taken", "FAIL",
                    "the thread-specific data keys taken grew by 17 (from "},
        StateChange{"address-space", "the address space reserved", "FAIL", "the address space reserved grew by "},
        StateChange{"code", "simhost's own code", "FAIL",
                    "DLLInit changed simhost's own code and read-only data," EVERY "hash "},
        StateChange{"imports", "imports", "FAIL", "DLLInit changed simhost's resolved imports," EVERY "hash "}
#endif
        ),
    [](const auto& info) {
      std::string name = info.param.state;
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });
#undef EVERY
#undef DEPENDS

// Only the child's own channel answers: a plug-in that prints answers on
// the child's standard output and ends the process FAILs at its first call,
// and one that rewrites what the child writes through its import table
// (Win32) cannot turn the contract's FAIL into a PASS.
TEST(SimhostCheck, APluginCannotAnswerForTheChild) {
  const Report forged = Check("--seed 5 " + Quote(FaultyPath("forged_answer")));
  EXPECT_EQ(forged.status, 1) << forged.output;
  ASSERT_TRUE(forged.checks.count("init")) << forged.output;
  EXPECT_EQ(forged.checks.at("init").first, "FAIL");
  EXPECT_THAT(forged.checks.at("init").second,
              HasSubstr("the process ended without an answer (exit code 0) (seed 5) in "));
  bool afterInit = false;
  for (const std::string& name : forged.order) {
    if (afterInit) {
      EXPECT_NE(forged.checks.at(name).first, "PASS") << name;
    }
    afterInit = afterInit || name == "init";
  }
  const Report patched = Check("--seed 5 --only contract " + Quote(FaultyPath("write_patcher")));
  EXPECT_EQ(patched.status, 1) << patched.output;
  ASSERT_TRUE(patched.checks.count("contract")) << patched.output;
  EXPECT_EQ(patched.checks.at("contract").first, "FAIL");
  EXPECT_THAT(patched.checks.at("contract").second,
              HasSubstr("write_patcher: UpdateCallback left 1 value on the x87 register stack"));
}

// A slot not modelled here is answered with 0, and by default the services
// check only WARNs of it: every other check judges the rest of the plug-in,
// a breach of the contract after such a call included. Under --strict
// services FAILs. Checks not named must PASS.
struct Unmodelled {
  // Listed once for each mode, so the case name takes a suffix, _strict or _default, to stay
  // unique.
  const char* fixture;
  bool strict;
  // Holds just the checks that must not pass; one left out is held to PASS by the test.
  std::map<std::string, std::pair<std::string, std::string>> results;  // check: result, part of the message
};

void PrintTo(const Unmodelled& u, std::ostream* os) { *os << u.fixture << (u.strict ? " --strict" : ""); }

class UnmodelledSlots : public ::testing::TestWithParam<Unmodelled> {};

// Looks up each reported check in the expected results and works out the exit status from those
// same expectations.
TEST_P(UnmodelledSlots, AreAWarningByDefaultAndAFailureUnderStrict) {
  const Unmodelled& u = GetParam();
  const Report r = Check(std::string(u.strict ? "--strict " : "") + "--seed 5 " + Quote(FaultyPath(u.fixture)));
  // Also shows that an unmodelled slot does not end the run early: the checks after services are
  // still reported.
  ASSERT_EQ(r.order, kChecks) << r.output;
  bool failed = false;
  for (const auto& [name, result] : r.checks) {
    const auto expected = u.results.find(name);
    if (expected == u.results.end()) {
      EXPECT_EQ(result.first, "PASS") << name << ": " << result.second;
      continue;
    }
    EXPECT_EQ(result.first, expected->second.first) << name << ": " << result.second;
    EXPECT_NE(result.second.find(expected->second.second), std::string::npos) << result.second;
    // Taken from the expected result, not the reported one, so the exit status is tested against
    // the table and not against the program's own report.
    failed = failed || expected->second.first == "FAIL";
  }
  // By default unmodelled_slots has just a WARN and exits with 0, while unmodelled_direction_flag
  // exits with 1 because its contract check fails, though services only warns.
  EXPECT_EQ(r.status, failed ? 1 : 0);
}

// These pieces join into the full services message: the slots with their call counts, then the
// ending for the default mode or for --strict. More than one slot gives the plural form, with the
// slots separated by commas.
const std::string kTwoSlots = "slots 12 (5 calls), 300 (5 calls) are not modelled here";
const std::string kSlot300 = "slot 300 (10 calls) is not modelled here";
const std::string kNotJudged = ": answered with 0; what the plug-in did with the answers is not judged";
const std::string kStrict = ", and --strict fails a call to any such slot";
// The contract check's result, with its exact count of 5 calls.
const std::pair<std::string, std::string> kFlagLeftSet = {
    "FAIL", "plug-in unmodelled_direction_flag: UpdateCallback left the direction flag set (5 calls)"};
// A whole map entry, key included. Its text stops at the opening bracket because the number of
// calls in the robustness frames is not the contract check's 5.
const std::pair<std::string, std::pair<std::string, std::string>> kFlagInFrames = {
    "robustness", {"FAIL", "plug-in unmodelled_direction_flag: UpdateCallback left the direction flag set ("}};

INSTANTIATE_TEST_SUITE_P(
    SimhostCheck, UnmodelledSlots,
    ::testing::Values(
        Unmodelled{"unmodelled_slots", false, {{"services", {"WARN", kTwoSlots + kNotJudged}}}},
        Unmodelled{"unmodelled_slots", true, {{"services", {"FAIL", kTwoSlots + kStrict}}}},
        Unmodelled{"unmodelled_direction_flag", false,
                   {{"services", {"WARN", kSlot300 + kNotJudged}}, {"contract", kFlagLeftSet}, kFlagInFrames}},
        Unmodelled{"unmodelled_direction_flag", true,
                   {{"services", {"FAIL", kSlot300 + kStrict}}, {"contract", kFlagLeftSet}, kFlagInFrames}}),
    [](const auto& info) { return std::string(info.param.fixture) + (info.param.strict ? "_strict" : "_default"); });

// The same seed, the same run: the crash at the same frame, the same digest.
TEST(SimhostCheck, TheSeedReproducesARun) {
  const std::string crashing = Quote(FaultyPath("nan_crash"));
  // The lambda returns a copy of the pair, so the result outlives the temporary Report it is taken
  // from.
  const auto crash = [&](int seed) {
    return Check("--strict --seed " + std::to_string(seed) + " " + crashing).checks["robustness"];
  };
  const auto first = crash(21);
  EXPECT_EQ(first.first, "FAIL");
  EXPECT_NE(first.second.find("crashed (seed 21)"), std::string::npos) << first.second;
  // Compares the result and the whole message, so a crash at another frame under the same seed
  // would fail here.
  EXPECT_EQ(crash(21), first);

  const std::string ours = Quote(PluginPath("eyepoint"));
  const auto run = [&](int seed) {
    return Check("--strict --frames 3000 --seed " + std::to_string(seed) + " " + ours).checks["robustness"].second;
  };
  const std::string once = run(3);
  EXPECT_NE(once.find("3000 frames"), std::string::npos) << once;
  EXPECT_EQ(run(3), once);
  // Another seed has to change the message; otherwise the two equal runs of seed 3 could come from
  // a message that does not depend on the run.
  EXPECT_NE(run(4), once);
}

// A robustness digest is a hash of the calls' typed bits: stored ones must
// stay valid, so these runs give what they gave when first recorded, on
// every target.
TEST(SimhostCheck, RobustnessDigestsStayAsRecorded) {
  const struct {
    const char* plugin;
    int seed;
    const char* digest;
  } runs[] = {
      {"eyepoint", 1, "ccf55fb417737c68"},    {"eyepoint", 2, "f8f8a85cef3882ca"},
      {"eyepoint", 3, "457dd4bc4ee2cabe"},    {"enginewatch", 1, "fa957f7a3e03438f"},
      {"enginewatch", 2, "e6877393a3e8503a"}, {"enginewatch", 3, "414049de40214610"},
  };
  for (const auto& r : runs) {
    const Outcome o = Simhost("check --only robustness --json --frames 20000 --seed " + std::to_string(r.seed) + " " +
                              Quote(PluginPath(r.plugin)));
    EXPECT_NE(o.output.find(std::string("\"digest\":\"") + r.digest + "\""), std::string::npos)
        << r.plugin << ", seed " << r.seed << ": " << o.output;
  }
}

// The headers of a PE32 i386 DLL with no sections: all a reader needs to
// call it a Windows plug-in.
std::string WindowsDll() {
  // 512 zero bytes, so a field not set below reads as 0, the number of sections among them.
  std::string bytes(0x200, '\0');
  // Writes the value little-endian whatever the build machine's byte order: 0x14c in two bytes at
  // 0x44 puts 0x4c there and 0x01 at 0x45. Nothing checks the range, so at + width must stay
  // within the 512 bytes.
  const auto put = [&](std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  };
  bytes[0] = 'M', bytes[1] = 'Z';
  // The DOS header's field at 0x3c holds the offset of the PE signature, here 0x40. The
  // signature's last two bytes are already zero.
  put(0x3c, 0x40, 4);
  bytes[0x40] = 'P', bytes[0x41] = 'E';
  // The file header follows the four signature bytes. It is 20 bytes long, so the optional header
  // starts at 0x44 + 20 = 0x58, the base of the later offsets.
  put(0x44, 0x14c, 2);        // i386
  // 96 bytes of fixed PE32 fields and 16 data directories of 8 bytes: 96 + 128 = 224. It has to
  // agree with the directory count written below.
  put(0x44 + 16, 224, 2);     // the optional header's size
  put(0x44 + 18, 0x2102, 2);  // a DLL
  put(0x58, 0x10b, 2);        // PE32
  // Equal to the length of the string, so the headers fill the file exactly.
  put(0x58 + 60, 0x200, 4);   // the headers' size
  put(0x58 + 92, 16, 4);      // data directories
  const std::string path = (std::filesystem::temp_directory_path() / "windows_plugin.dll").string();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(SimhostCheck, FilesThatAreNoPluginStopAtTheirCheck) {
  const std::string notLibrary = (std::filesystem::temp_directory_path() / "not_a_plugin.dll").string();
  std::ofstream(notLibrary) << "t,rpm1\n0,2400\n";
  struct Case {
    std::string file;
    std::string check;
    std::string says;
  };
  std::vector<Case> cases = {
      {PluginPath("no-such-plugin"), "load", PluginPath("no-such-plugin") + ": no such file"},
      {notLibrary, "load", kWin32 ? "not a PE file" : "not an ELF file"},
      {KT27_INCOMPLETE_PLUGIN, "exports", "missing DLLKill; the host looks the entry points up by their plain names"},
      {FaultyPath("decorated_export"), "exports",
       kWin32 ? "missing DLLInit (exported as _DLLInit@12)"
              : "missing DLLInit (exported as the C++ name _ZN6plugin7DLLInitEP15PluginCallbacksP10PluginInfoi: "
                "declare it extern \"C\")"},
      // A program is no library, a PIE executable included: simhost itself.
      {KT27_SIMHOST, "load", kWin32 ? "a PE32 i386 program, not a DLL" : "ELF64 x86-64 executable, not a shared object"},
  };
  if (!kWin32)
    cases.push_back({WindowsDll(), "load", "PE32 i386 DLL: a Windows plug-in; check it with the Win32 simhost.exe"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Report r = Check(Quote(c.file));
    EXPECT_EQ(r.status, 1) << r.output;
    // Nothing after it is run: each later check is a SKIP saying what it needs.
    const auto at = std::find(r.order.begin(), r.order.end(), c.check);
    ASSERT_NE(at, r.order.end()) << r.output;
    for (auto later = at + 1; later != r.order.end(); ++later) {
      EXPECT_EQ(r.checks.at(*later).first, "SKIP") << *later;
      EXPECT_EQ(r.checks.at(*later).second.rfind("needs ", 0), 0u) << r.checks.at(*later).second;
    }
    EXPECT_EQ(r.checks.at(c.check).first, "FAIL");
    EXPECT_NE(r.checks.at(c.check).second.find(c.says), std::string::npos) << r.checks.at(c.check).second;
    EXPECT_EQ(r.summary["stoppedAfter"], c.check);
    EXPECT_EQ(r.summary["stopped after"], c.check);  // the old key, for one version
  }
}

// docs/simhost.md's table of checks is the one --list prints: "| `name` | what |",
// "| `name` (Win32) | what |", the description with its code marks.
TEST(SimhostCheck, TheReadmeTableIsTheListedOne) {
  std::ifstream readme(KT27_SIMHOST_DOC);
  std::vector<Listed> table;
  bool inTable = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("| check |", 0) == 0) inTable = true;
    if (!inTable) continue;
    if (line.empty()) break;
    if (line.rfind("| `", 0) != 0) continue;
    const std::size_t close = line.find('`', 3), bar = line.find(" | ", close);
    ASSERT_NE(bar, std::string::npos) << line;
    std::string description = line.substr(bar + 3, line.size() - bar - 3 - (line.size() >= 2 && line.substr(line.size() - 2) == " |" ? 2 : 0));
    description.erase(std::remove(description.begin(), description.end(), '`'), description.end());
    table.push_back({line.substr(3, close - 3), line.compare(close + 1, 8, " (Win32)") == 0, description});
  }
  EXPECT_EQ(table, ListedChecks());
}

// The docs' lists of the modelled slots are the registry's: "0 `GetPluginBlock`,
// 5 `RegisterCode`, ...", from the colon after the opening words to the
// sentence's end, in slot order, with nothing left out or added.
TEST(SimhostCheck, TheDocsListTheRegistrysServices) {
  std::vector<std::string> registry;
  for (const host::ServiceEntry& e : host::kServices) registry.push_back(std::to_string(e.slot) + " " + e.name);
  for (const auto& [path, opening] : {std::pair{KT27_SIMHOST_DOC, "The stand-in models 17 of the 537 slots"},
                                      std::pair{KT27_SIMHOST_README, "simhost models 17 slots:"}}) {
    std::ifstream doc(path);
    std::string text;
    for (std::string line; std::getline(doc, line);) text += line + " ";
    const std::size_t at = text.find(opening);
    ASSERT_NE(at, std::string::npos) << path << " has no \"" << opening << "\"";
    const std::size_t colon = text.find(':', at);
    const std::string list = text.substr(colon + 1, text.find(". ", colon) - colon - 1);
    std::vector<std::string> listed;
    const std::regex entry("(\\d+) `?([A-Za-z]+)`?");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), entry); it != std::sregex_iterator(); ++it)
      listed.push_back((*it)[1].str() + " " + (*it)[2].str());
    EXPECT_EQ(listed, registry) << path;
  }
}

// A free the real allocator must never see: of a block the plug-in did not
// allocate (one the host handed in) or of one it freed already. The
// allocations check refuses it, so the run goes on to its FAIL; the checks
// that do not watch the heap leave it to the allocator, which aborts, so it
// is asked alone.
TEST(SimhostCheck, HeapMisuseIsRefusedAndFails) {
#if KT27_TEST_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's allocator reports a bad free itself, before any hook";
#endif
  const struct {
    const char* fixture;
    const char* says;
  } cases[] = {
      {"frees_handed_block", "UpdateCallback handed free a block it did not allocate (505 times, each refused)"},
      {"double_free", "UpdateCallback freed a block twice (free, 505 times, the second refused)"},
  };
  for (const auto& c : cases) {
    const Report r = Check("--strict --seed 5 --only allocations " + Quote(FaultyPath(c.fixture)));
    EXPECT_EQ(r.status, 1) << r.output;
    ASSERT_EQ(r.order, (std::vector<std::string>{"allocations"})) << r.output;
    EXPECT_EQ(r.checks.at("allocations").first, "FAIL") << c.fixture;
    EXPECT_NE(r.checks.at("allocations").second.find(c.says), std::string::npos) << r.checks.at("allocations").second;
  }
}

// The ledger holds what the plug-in allocated from its first instruction
// (a static constructor, DllMain, DLLInit), each block with the family that
// allocated it: the plug-in may free its own blocks in any callback, but
// not twice, and only with its own family's function. Each fixture does
// the fault on one platform and the matched pair on the other.
TEST(SimhostCheck, HeapLedgerKnowsWhoAllocatedEachBlock) {
  struct Expect {
    const char* result;
    std::vector<std::string> says;
  };
  const struct {
    const char* fixture;
    Expect native, win32;
  } cases[] = {
      {"blocks_from_loading", {"PASS", {"none in 500 callback calls"}}, {"PASS", {"none in 500 callback calls"}}},
      {"frees_loading_block_twice",
       {"FAIL", {"UpdateCallback freed a block twice (free, 1 times, the second refused)"}},
       {"FAIL", {"UpdateCallback freed a block twice (free, 1 times, the second refused)"}}},
      {"frees_new_array",
       {"FAIL", {"UpdateCallback released with free a block it allocated with operator new[] (505 times, each refused)"}},
       {"WARN", {"UpdateCallback made 500 heap allocations in 500 calls after the first frame"}}},
      {"deletes_malloc_block",
       {"FAIL",
        {"UpdateCallback released with operator delete a block it allocated with malloc (505 times, each refused)",
         "UpdateCallback released with operator delete[] a block it allocated with operator new (505 times, each "
         "refused)"}},
       {"WARN", {"UpdateCallback made 1000 heap allocations in 500 calls after the first frame"}}},
      {"frees_system_blocks",
       {"WARN", {"UpdateCallback made 2000 heap allocations in 500 calls after the first frame"}},
       {"FAIL",
        {"UpdateCallback released with free a block it allocated with HeapAlloc (505 times, each refused)",
         "UpdateCallback released with HeapFree a block it allocated with malloc (505 times, each refused)",
         "UpdateCallback released with GlobalFree a block it allocated with LocalAlloc (505 times, each refused)",
         "UpdateCallback released with free a block it allocated with _aligned_malloc (505 times, each refused)"}}},
  };
  for (const auto& c : cases) {
    const Expect& e = kWin32 ? c.win32 : c.native;
#if KT27_TEST_UNDER_ASAN
    // The sanitizer's allocator reports a bad release itself, before any hook.
    if (e.result == std::string("FAIL")) continue;
#endif
    const Report r = Check("--strict --seed 5 --only allocations " + Quote(FaultyPath(c.fixture)));
    ASSERT_EQ(r.order, (std::vector<std::string>{"allocations"})) << r.output;
    EXPECT_EQ(r.status, e.result == std::string("FAIL") ? 1 : 0) << r.output;
    const auto& [result, message] = r.checks.at("allocations");
    EXPECT_EQ(result, e.result) << c.fixture << ": " << message;
    for (const std::string& says : e.says) EXPECT_NE(message.find(says), std::string::npos) << message;
  }
}

// --only runs those checks, in the table's order; a name that is no check
// here is a usage error.
TEST(SimhostCheck, OnlyTheChecksAskedFor) {
  const Report r =
      Check("--strict --only robustness,exports --frames 200 --seed 3 " + Quote(PluginPath("enginewatch")));
  EXPECT_EQ(r.status, 0) << r.output;
  // The names were given the other way round, so this order can't come from the command line.
  EXPECT_EQ(r.order, (std::vector<std::string>{"exports", "robustness"}));
  EXPECT_EQ(r.summary["checks"], 2);
  // One name, and the plug-in after it.
  const Report one = Check("--strict --only exports " + Quote(PluginPath("enginewatch")));
  // The list of names ends with its own argument; the path after it is still taken as the plug-in.
  EXPECT_EQ(one.status, 0) << one.output;
  EXPECT_EQ(one.order, (std::vector<std::string>{"exports"}));
  const struct {
    std::string only, says;
  } bad[] = {
      {"nope", "no such check: nope"},
      {"load,nope", "no such check: nope"},
      {"stack", kWin32 ? "" : "stack is a check of the Win32 simhost.exe only"},
  };
  for (const auto& c : bad) {
    // An empty text marks a case that is no error in this build: the Win32 program does have the
    // stack check.
    if (c.says.empty()) continue;
    SCOPED_TRACE(c.only);
    // In "load,nope" one unknown name refuses the whole list, although load is a check.
    const Outcome o = Simhost("check --only " + c.only + " " + Quote(PluginPath("enginewatch")));
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.output.find("simhost: " + c.says), std::string::npos) << o.output;
  }
}

TEST(SimhostCheck, UsageErrorsExitTwo) {
  // x.so need not exist: a missing plug-in fails the load check with status 1, so 2 shows that the
  // arguments themselves were refused.
  for (const std::string args :
       {"check", "check --frames 0 x.so", "check --seed -3 x.so", "check --nope x.so", "check --only x.so"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Simhost(args).status, 2);
  }
}

// The readable form: one line per check and a summary.
TEST(SimhostCheck, TextReport) {
  const Outcome o = Simhost("check --strict --seed 2 " + Quote(FaultyPath("unknown_slot")));
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.output.find("PASS load: "), std::string::npos) << o.output;
  // The leading newline pins the result to the start of a line; the load result above is searched
  // without one, as it may open the output.
  EXPECT_NE(o.output.find("\nFAIL services: slot 12 (5 calls) is not modelled here, and --strict fails"),
            std::string::npos) << o.output;
  // One fault means one failed check and the rest passed: with 7 checks the line would read "7
  // checks: 6 passed, 0 warned, 1 failed (seed 2)".
  EXPECT_NE(o.output.find(std::to_string(kChecks.size()) + " checks: " + std::to_string(kChecks.size() - 1) +
                          " passed, 0 warned, 1 failed (seed 2)"),
            std::string::npos) << o.output;
}

}  // namespace

// The schemas refuse what they do not describe, so that the suite's holding
// of every JSON line to them means something.
TEST(JsonSchemas, RefuseWhatTheyDoNotDescribe) {
  const struct {
    const char* schema;
    const char* line;
    bool valid;
  } cases[] = {
      {"check", R"({"schema":"simhost-check/2","plugin":"a.dll","seed":1})", true},
      {"check", R"({"schema":"simhost-check/1","plugin":"a.dll","seed":1})", false},
      {"check", R"({"check":"load","result":"PASS","message":"loaded"})", true},
      {"check", R"({"check":"load","result":"OK","message":"loaded"})", false},
      {"check", R"({"check":"load","message":"loaded"})", false},
      {"check", R"({"check":"load","result":"PASS","message":"loaded","extra":1})", false},
      {"check",
       R"({"check":"contract","result":"FAIL","message":"m","details":{"faults":[{"call":"DLLInit","rule":"stackPointer","seen":12,"expected":0,"calls":1}]}})",
       true},
      {"check",
       R"({"check":"contract","result":"FAIL","message":"m","details":{"faults":[{"call":"DLLInit","rule":"stdcall","seen":12,"expected":0,"calls":1}]}})",
       false},
      {"check", R"({"summary":{"checks":2,"passed":1,"warned":0,"failed":1,"seed":3,"stoppedAfter":"exports","stopped after":"exports"}})", true},
      {"check", R"({"summary":{"checks":2,"passed":1,"warned":0,"failed":1}})", false},
      {"check", R"({"schema":"simhost-check/2","error":{"kind":"usage","message":"m","exitCode":2}})", true},
      {"run", R"({"t":0,"frame":0,"source":"scenario","event":"row","what":"line 2","line":2,"set":{"rpm1":800}})", true},
      {"run", R"({"t":0,"frame":0,"source":"scenario","event":"explosion","what":"boom"})", false},
      {"run", R"({"t":"0","frame":0,"source":"scenario","event":"row","what":"line 2"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(json_schema::CheckLine(c.schema, c.line).empty(), c.valid) << json_schema::CheckLine(c.schema, c.line);
  }
}
