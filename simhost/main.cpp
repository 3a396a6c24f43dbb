// simhost: plays the host simulator for the KT-27 plug-ins.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "checks.h"
#include "commands.h"
#include "host.h"

int main(int argc, char** argv) {
  CLI::App app{"simhost: loads KT-27 plug-ins as the host simulator does"};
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
  run->add_option("--html", runOptions.html, "also write the run as one HTML page to this file");
  run->add_flag("-q,--quiet", runOptions.quiet, "no report on standard output");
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
  checkOne->add_option("CHECK", oneCheck)->required()->check(CLI::IsMember(CheckNames()));
  checkOne->add_option("--seed", oneOptions.seed)->check(kWholeNumber);
  checkOne->add_option("--frames", oneOptions.frames)->check(CLI::Range(1LL, 100'000'000LL));
  checkOne->add_option("PLUGIN", oneOptions.plugin)->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Usage errors are bad input like any other: exit code 2; help is not an error.
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  try {
    if (*info) return InfoCommand(infoPlugin);
    if (*run) return RunCommand(runOptions);
    if (*check) {
      if (*seedOption) checkOptions.seed = seed;
      return CheckCommand(checkOptions);
    }
    if (*checkOne) return CheckOneCommand(oneCheck, oneOptions);
  } catch (const simhost::HostError& e) {
    std::fprintf(stderr, "simhost: %s\n", e.what());
    return 1;
  }
  return 0;
}
