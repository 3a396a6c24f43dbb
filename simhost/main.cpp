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

  CLI11_PARSE(app, argc, argv);
  try {
    if (*info) return InfoCommand(infoPlugin);
  } catch (const simhost::HostError& e) {
    std::fprintf(stderr, "simhost: %s\n", e.what());
    return 1;
  }
  return 0;
}
