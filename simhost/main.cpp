// simhost: plays the host simulator for the KT-27 plug-ins.
#include <CLI/CLI.hpp>
#include <cstdio>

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
  run->add_option("SCENARIO", runOptions.scenario, "scenario file (CSV)")->required();
  run->add_option("PLUGIN", runOptions.plugins, "plug-in libraries, loaded in this order")
      ->required();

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
  } catch (const simhost::HostError& e) {
    std::fprintf(stderr, "simhost: %s\n", e.what());
    return 1;
  }
  return 0;
}
