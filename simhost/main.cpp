// simhost: plays the host simulator for the KT-27 plug-ins.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>

#include "checks/checks.h"
#include "commands.h"
#include "exit_codes.h"
#include "host.h"

namespace {

int Fail(int code, const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "simhost: %s\n", what);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"simhost: loads KT-27 plug-ins as the host simulator does"};
  app.set_version_flag("--version", "simhost " SIMHOST_VERSION);
  app.require_subcommand(1);

  std::string infoPlugin;
  CLI::App* info = app.add_subcommand("info", "show what a plug-in tells the host at start-up");
  info->add_option("PLUGIN", infoPlugin, "plug-in library (.so or .dll)")->required();

  RunOptions runOptions;
  CLI::App* run =
      app.add_subcommand("run", "fly a scenario through plug-ins, report what reached the host");
  run->add_option("--rate", runOptions.rate, "frames per second (default 20, at most 1000)");
  run->add_flag("--trace", runOptions.trace, "also report every service call");
  run->add_flag("--json", runOptions.json, "JSON Lines: one object per event");
  run->add_option("SCENARIO", runOptions.scenario, "scenario file (CSV)")->required();
  run->add_option("PLUGIN", runOptions.plugins, "plug-in libraries, loaded in this order")
      ->required();

  // CLI11 would wrap a negative seed round to a huge one.
  const CLI::Validator kWholeNumber(
      [](std::string& text) {
        return text.find_first_not_of("0123456789") == std::string::npos ? std::string()
                                                                         : "not a whole number from 0: " + text;
      },
      "UINT");
  CheckCommandOptions checkOptions;
  std::uint64_t seed = 0;
  CLI::App* check = app.add_subcommand("check", "check that any plug-in honours the host interface");
  check->add_flag("--json", checkOptions.json, "one JSON object per check");
  CLI::Option* seedOption = check->add_option("--seed", seed, "seed of the robustness run (default: a fresh one)")
                                 ->check(kWholeNumber);
  check->add_option("--frames", checkOptions.frames, "robustness frames (default 10000)")
      ->check(CLI::Range(1LL, 100'000'000LL));
  check->add_option("PLUGIN", checkOptions.plugin, "plug-in library (.so or .dll)")->required();

  // One check in a child process of `check`.
  CheckOptions oneOptions;
  std::string oneCheck;
  CLI::App* checkOne = app.add_subcommand("check-one", "")->group("");
  checkOne->add_option("CHECK", oneCheck)->required()->check([](const std::string& name) {
    return FindCheck(name) ? std::string() : "no such check: " + name;
  });
  checkOne->add_option("--seed", oneOptions.seed)->check(kWholeNumber);
  checkOne->add_option("--frames", oneOptions.frames)->check(CLI::Range(1LL, 100'000'000LL));
  checkOne->add_option("PLUGIN", oneOptions.plugin)->required();

  try {
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      // Usage errors are bad input like any other; help and --version are not errors.
      const int code = app.exit(e);
      return code == 0 ? exit_code::kOk : exit_code::kBadInput;
    }
    if (*info) return InfoCommand(infoPlugin);
    if (*run) return RunCommand(runOptions);
    if (*check) {
      if (*seedOption) checkOptions.seed = seed;
      return CheckCommand(checkOptions);
    }
    if (*checkOne) return CheckOneCommand(*FindCheck(oneCheck), oneOptions);
  } catch (const host::HostError& e) {
    return Fail(exit_code::kPluginFailed, e.what());
  } catch (const std::bad_alloc&) {
    return Fail(exit_code::kToolFailed, "out of memory");
  } catch (const std::exception& e) {
    return Fail(exit_code::kToolFailed, e.what());
  }
  return exit_code::kOk;
}
