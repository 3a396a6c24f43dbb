// simhost check: our plug-ins pass every check; each faulty fixture is
// caught by exactly the check meant for its fault; a crash names its seed,
// and the seed reproduces it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "simhost_process.h"

namespace {

using Json = nlohmann::json;

// The checks this build runs, in order, as the README's table of checks
// lists them: "| `name` |", or "| `name` (Win32) |".
std::vector<std::string> ReadmeChecks() {
  std::ifstream readme(KT27_README);
  std::vector<std::string> names;
  bool inTable = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("| check |", 0) == 0) inTable = true;
    if (!inTable) continue;
    if (line.empty()) break;
    const std::size_t open = line.find("| `"), close = line.find('`', open + 3);
    if (open != 0 || close == std::string::npos) continue;
    if (kWin32 || line.compare(close + 1, 8, " (Win32)") != 0) names.push_back(line.substr(3, close - 3));
  }
  return names;
}

const std::vector<std::string> kChecks = ReadmeChecks();

struct Report {
  int status = -1;
  std::map<std::string, std::pair<std::string, std::string>> checks;  // name: result, message
  std::vector<std::string> order;
  Json summary;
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
    if (j.contains("summary")) {
      report.summary = j["summary"];
    } else {
      report.checks[j["check"]] = {j["result"], j["message"]};
      report.order.push_back(j["check"]);
    }
  }
  return report;
}

TEST(SimhostCheck, OurPluginsPassEveryCheck) {
  ASSERT_GE(kChecks.size(), 7u) << "the README's table of checks";
  for (const char* plugin : {"eyepoint", "enginewatch"}) {
    SCOPED_TRACE(plugin);
    const Report r = Check("--seed 11 " + Quote(PluginPath(plugin)));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.order, kChecks);
    for (const auto& [name, result] : r.checks) EXPECT_EQ(result.first, "PASS") << name << ": " << result.second;
    EXPECT_EQ(r.summary["passed"], kChecks.size());
    EXPECT_EQ(r.summary["seed"], 11);
  }
}

struct Fault {
  const char* fixture;
  const char* check;   // the one check that must catch it
  const char* result;  // FAIL, or WARN for cost and allocations
  const char* says;    // part of the message
  bool win32Only;      // natively the fixture has no such fault
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.fixture << " in " << f.check; }

class FaultyFixture : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultyFixture, IsCaughtByItsCheckAndNoOther) {
  const Fault& f = GetParam();
  const Report r = Check("--seed 5 " + Quote(FaultyPath(f.fixture)));
  ASSERT_EQ(r.order, kChecks) << r.output;
  const bool faulty = kWin32 || !f.win32Only;
  for (const auto& [name, result] : r.checks) {
    if (faulty && name == f.check) {
      EXPECT_EQ(result.first, f.result) << name << ": " << result.second;
      EXPECT_NE(result.second.find(f.says), std::string::npos) << result.second;
    } else {
      EXPECT_EQ(result.first, "PASS") << name << ": " << result.second;
    }
  }
  EXPECT_EQ(r.status, faulty && std::string(f.result) == "FAIL" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    SimhostCheck, FaultyFixture,
    ::testing::Values(
        Fault{"unknown_slot", "services", "FAIL", "called service slot 12, which this host does not provide", false},
        Fault{"info_overrun", "init", "FAIL", "PluginInfo name (offset 0) has no NUL inside its 128 bytes", false},
        Fault{"runtime_import", "imports", "FAIL", "libstdc++-6.dll", true},
        Fault{"nan_crash", "robustness", "FAIL", "crashed (seed 5) in UpdateCallback, frame ", false},
        Fault{"allocating", "allocations", "WARN", "UpdateCallback made 500 heap allocations in 500 calls", false},
        Fault{"unaligned_sse", "stack", "FAIL", "crashed (seed 5) in UpdateCallback with esp at 4 mod 16", true},
        Fault{"x87_results", "fpu", "WARN", "UpdateCallback: results differ at rounding down", true},
        Fault{"fpu_changer", "fpu", "FAIL", "UpdateCallback left the x87 control word at 0x037f, called with 0x027f",
              true},
        Fault{"fpu_crash", "fpu", "FAIL", "crashed (seed 5) in UpdateCallback at 24-bit precision", true}),
    [](const auto& info) { return std::string(info.param.fixture); });

// The same seed, the same run: the crash at the same frame, the same digest.
TEST(SimhostCheck, TheSeedReproducesARun) {
  const std::string crashing = Quote(FaultyPath("nan_crash"));
  const auto crash = [&](int seed) { return Check("--seed " + std::to_string(seed) + " " + crashing).checks["robustness"]; };
  const auto first = crash(21);
  EXPECT_EQ(first.first, "FAIL");
  EXPECT_NE(first.second.find("crashed (seed 21)"), std::string::npos) << first.second;
  EXPECT_EQ(crash(21), first);

  const std::string ours = Quote(PluginPath("eyepoint"));
  const auto run = [&](int seed) {
    return Check("--frames 3000 --seed " + std::to_string(seed) + " " + ours).checks["robustness"].second;
  };
  const std::string once = run(3);
  EXPECT_NE(once.find("3000 frames"), std::string::npos) << once;
  EXPECT_EQ(run(3), once);
  EXPECT_NE(run(4), once);
}

TEST(SimhostCheck, FilesThatAreNoPluginStopAtTheirCheck) {
  const std::string notLibrary = (std::filesystem::temp_directory_path() / "not_a_plugin.dll").string();
  std::ofstream(notLibrary) << "t,rpm1\n0,2400\n";
  const struct {
    std::string file;
    std::string check;
    std::string says;
  } cases[] = {
      {PluginPath("no-such-plugin"), "load", PluginPath("no-such-plugin") + ": no such file"},
      {notLibrary, "load", kWin32 ? "not a PE file" : "not an ELF file"},
      {KT27_INCOMPLETE_PLUGIN, "exports", "missing DLLKill; the host looks the entry points up by their plain names"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Report r = Check(Quote(c.file));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.order.back(), c.check);  // nothing after it
    EXPECT_EQ(r.checks.at(c.check).first, "FAIL");
    EXPECT_NE(r.checks.at(c.check).second.find(c.says), std::string::npos) << r.checks.at(c.check).second;
    EXPECT_EQ(r.summary["stopped after"], c.check);
  }
}

TEST(SimhostCheck, UsageErrorsExitTwo) {
  for (const std::string args : {"check", "check --frames 0 x.so", "check --seed -3 x.so", "check --nope x.so"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Simhost(args).status, 2);
  }
}

// The readable form: one line per check and a summary.
TEST(SimhostCheck, TextReport) {
  const Outcome o = Simhost("check --seed 2 " + Quote(FaultyPath("unknown_slot")));
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.output.find("PASS load: "), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("\nFAIL services: called service slot 12, which this host does not provide"),
            std::string::npos) << o.output;
  EXPECT_NE(o.output.find(std::to_string(kChecks.size()) + " checks: " + std::to_string(kChecks.size() - 1) +
                          " passed, 0 warned, 1 failed (seed 2)"),
            std::string::npos) << o.output;
}

}  // namespace
