// simhost: plays the host simulator for the KT-27 plug-ins.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>

#include "checks/checks.h"
#include "child.h"
#include "commands.h"
#include "exit_codes.h"
#include "host.h"
#include "input_checks.h"
#include "kt27_version.h"
#include "output.h"
#include "paths.h"
#include "text.h"

namespace {

int Fail(int code, const std::string& what) {
  output::Error(what);
  return code;
}

// A whole number from `low` to `high`, decimal or 0x-hex, or why the text
// is not one; a transform, which hands the number on in plain decimal.
template <class T>
CLI::Validator WholeNumber(T low, T high) {
  // The bounds are captured by value, so the validator stays usable after this call returns and
  // can be shared by several options.
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        // The length test needs something after the prefix: a bare "0x" is taken as decimal and
        // then refused for its x.
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const std::string number = hex ? text.substr(2) : text;
        T value{};
        // from_chars gets the number without its prefix, since it does not skip 0x itself, and it
        // leaves `value` at 0 when the number does not fit T.
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value, hex ? 16 : 10);
        // from_chars stops at the first character it cannot use and would take "12ab" as 12, and
        // for a signed T it would take "-5"; so every character is checked against the digits of
        // the base.
        const bool digits = !number.empty() && number.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
                                                   std::string::npos;
        if (!digits || (ec != std::errc() && ec != std::errc::result_out_of_range))
          return "'" + host::EscapedText(text) + "' is not a whole number";
        // Overflow is asked about before the bounds because `value` is still 0 then. For --x87,
        // 0x10000 does not fit 16 bits, and the leftover 0 would pass the range 0 to 65535.
        if (ec == std::errc::result_out_of_range || value < low || value > high)
          return host::EscapedText(text) + " is not from " + std::to_string(low) + " to " + std::to_string(high);
        // CLI11 reads "010" as octal: hand it on as the decimal it is.
        text = std::to_string(value);
        // An empty string is how a CLI11 validator says the text is accepted.
        return {};
      },
      "NUMBER");
}

// The help's defaults, from the constants that are the defaults.
std::string TimeoutHelp(const char* who) {
  return fmt::format("seconds {} may take to load or in a call (default {})", who, kDefaultCallTimeout);
}
std::string RateHelp(const char* what) {
  return fmt::format("{} (default {}, from {} to {})", what, kDefaultRate, kMinRate, kMaxRate);
}
std::string X87Help(const char* who) {
  return fmt::format("x87 control word every call into {} starts with (default 0x{:04X})", who, host::fpu::kFreshThread);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"simhost: loads KT-27 plug-ins as the host simulator does"};
  app.set_version_flag("--version", "simhost " KT27_VERSION);
  // Exactly one subcommand has to be given; the chain of ifs after the parse relies on this to run
  // one command.
  app.require_subcommand(1);
  // "/home/me/plugin.dll" is a file name, not an option, on Win32 too.
  app.allow_windows_style_options(false);
  // One conversion shared by the options that add transform(path); it runs during the parse, so
  // the commands receive converted text.
  const std::function<std::string(std::string)> path = [](std::string text) { return CommandLinePath(text); };

  const auto kTimeout = WholeNumber<long long>(1, 86'400);
  std::string infoPlugin;
  long long infoTimeout = kDefaultCallTimeout;
  CLI::App* info = app.add_subcommand("info", "show what a plug-in tells the host at start-up");
  info->add_option("--timeout", infoTimeout, TimeoutHelp("the plug-in"))
      ->transform(kTimeout);
  info->add_option("PLUGIN", infoPlugin, "plug-in library (.so or .dll)")->required()->transform(path);

  // --model's words, turned into the option once parsed.
  const auto kModels = CLI::IsMember({host::ModelName(host::Model::Engine), host::ModelName(host::Model::None)});
  std::string runModel = host::ModelName(host::Model::None);
  std::string liveModel = host::ModelName(host::Model::Engine);

  // CLI11 keeps references to the fields bound below and fills them during app.parse, so the
  // option structs have to live in main until then.
  RunOptions runOptions;
  const auto kControlWord = WholeNumber<std::uint16_t>(0, 0xFFFF);
  CLI::App* run = app.add_subcommand("run", "fly a scenario through plug-ins, report what reached the host");
  run->add_option("--rate", runOptions.rate, RateHelp("frames per second"));
  run->add_option("--timeout", runOptions.timeout, TimeoutHelp("a plug-in"))
      ->transform(kTimeout);
  run->add_flag("--trace", runOptions.trace, "also report every service call");
  run->add_flag("--json", runOptions.json, "JSON Lines: one object per event");
  run->add_option("--x87", runOptions.x87ControlWord,
                  X87Help("a plug-in"))
      ->transform(kControlWord);
  run->add_option("--html", runOptions.html, "also write the run as one HTML page to this file")->transform(path);
  run->add_flag("--force", runOptions.force, "--html may replace an existing file");
  run->add_flag("-q,--quiet", runOptions.quiet, "no report and no progress: errors, the page and the exit code only");
  run->add_flag("--strict", runOptions.strict, "a call to a service slot not modelled here fails the run (exit 3)");
  run->add_option("--model", runModel,
                  "engine: the stand-in's engine model answers the throttle (docs/engine-model.md); none (default)")
      ->check(kModels);
  run->add_option("SCENARIO", runOptions.scenario, "scenario file (CSV)")->required()->transform(path);
  // Positional words are handed out in the order of declaration: the first goes to SCENARIO, the
  // rest to PLUGIN.
  run->add_option("PLUGIN", runOptions.plugins, "plug-in libraries, loaded in this order")
      ->required()
      ->transform(path);

  LiveOptions liveOptions;
  CLI::App* live = app.add_subcommand("live", "fly plug-ins by hand from a page in the browser, recording a scenario");
  live->add_option("--port", liveOptions.port, "port on 127.0.0.1 (default: a free one)")
      ->transform(WholeNumber<int>(0, 65535));
  live->add_option("--rate", liveOptions.rate, RateHelp("simulated frames per second"));
  live->add_option("--timeout", liveOptions.timeout, TimeoutHelp("a plug-in"))
      ->transform(kTimeout);
  live->add_option("--x87", liveOptions.x87ControlWord,
                   X87Help("a plug-in"))
      ->transform(kControlWord);
  live->add_option("--record", liveOptions.record, "write the recording (a scenario) to this file as the flight goes")
      ->transform(path);
  live->add_flag("--force", liveOptions.force, "--record may replace an existing file");
  live->add_flag("--paused", liveOptions.paused, "wait for the page before the first frame");
  live->add_option("--model", liveModel,
                   "engine (default): the stand-in's engine model answers the throttle; none: values stay as set")
      ->check(kModels);
  live->add_option("--from", liveOptions.from,
                   "start from this scenario's rows at its first time (default: the bundled ground-idle-cold-oil.csv)");
  live->add_option("PLUGIN", liveOptions.plugins, "plug-in libraries, loaded in this order")
      ->required()
      ->transform(path);

  CheckOptions checkOptions;
  bool listChecks = false;
  // The top bound is the type's own maximum, so only overflow can exceed it: 18446744073709551616
  // is refused, one less is taken.
  const auto kSeed = WholeNumber<std::uint64_t>(0, std::numeric_limits<std::uint64_t>::max());
  CLI::App* check = app.add_subcommand("check", "check that any plug-in honours the host interface");
  check->add_flag("--list", listChecks, "list the checks and what each asks, instead of checking");
  check->add_flag("--json", checkOptions.json, "one JSON object per check");
  // One word, split here: the next word is the plug-in, never another check.
  std::string only;
  check->add_option("--only", only, "only these checks (NAME[,NAME...]), in the table's order");
  check->add_option("--seed", checkOptions.seed, "seed of the robustness run (default: a fresh one)")->transform(kSeed);
  check->add_option("--frames", checkOptions.frames, fmt::format("robustness frames (default {}, at most {})", CheckOptions{}.frames, kMaxFrames))
      ->transform(WholeNumber<long long>(1, kMaxFrames));
  check->add_option("--timeout", checkOptions.timeout, fmt::format("seconds each check may take (default {})", CheckOptions{}.timeout))
      ->transform(kTimeout);
  check->add_option("--x87", checkOptions.x87ControlWord,
                    X87Help("the plug-in"))
      ->transform(kControlWord);
  check->add_flag("--strict", checkOptions.strict, "a call to a service slot not modelled here FAILs services");
  // Not marked required, because --list works without a plug-in; its absence is tested after the
  // parse instead.
  check->add_option("PLUGIN", checkOptions.plugin, "plug-in library (.so or .dll)")->transform(path);

  // The child process that calls the plug-ins for info, run and check
  // (child.h): its channel's handles and its request.
  std::string childHandles, childRequest;
  // An empty group name keeps this subcommand out of the help.
  CLI::App* child = app.add_subcommand("child", "")->group("");
  child->add_option("HANDLES", childHandles)->required();
  child->add_option("REQUEST", childRequest)->required();

  for (CLI::App* sub : {info, run, live, check}) sub->footer(exit_code::HelpText(sub->get_name()));
  app.footer("Exit codes: each subcommand's --help lists its own.");

  int code = exit_code::kOk;
  try {
    // A word that is no subcommand would otherwise be "a subcommand is required".
    if (argc > 1 && argv[1][0] != '-') {
      const std::string word = argv[1];
      std::string names;
      bool known = false;
      for (const CLI::App* sub : {info, run, live, check}) {
        names += (names.empty() ? "" : ", ") + sub->get_name();
        // The child's name is accepted but not put in `names`, so the message lists "info, run,
        // live, check" only.
        known = known || sub->get_name() == word || word == child->get_name();
      }
      if (!known) return UsageError("", "no such subcommand: " + host::EscapedText(word) + "; the subcommands are " + names, false);
    }
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      // Help and --version are not errors; a usage error is bad input like
      // any other, told in one line.
      if (e.get_exit_code() == 0) return app.exit(e);
      std::string what = host::EscapedText(e.what());
      // In escaped text a line break is the four characters \x0a; each becomes "; ", so a message
      // of two lines comes out as one. The loop ends because the replacement holds no such text.
      for (std::size_t at; (at = what.find("\\x0a")) != std::string::npos;) what.replace(at, 4, "; ");
      const CLI::App* command = nullptr;
      // Stays null when the parse failed before a subcommand was recognised; the message then has
      // no name in front.
      for (const CLI::App* sub : app.get_subcommands()) command = sub;
      bool json = false;
      // The words are searched directly because a failed parse may not have stored the flag. Index
      // 1 is where the subcommand stands, so the search starts at 2.
      for (int i = 2; i < argc; ++i) json = json || std::string_view(argv[i]) == "--json";
      const std::string name = command ? command->get_name() : "";
      return UsageError(name, (command ? name + ": " : std::string()) + what, json);
    }
    if (*info) code = InfoCommand(infoPlugin, infoTimeout);
    // IsMember has already limited the words to the two model names, and the fallbacks repeat the
    // defaults set above.
    runOptions.model = host::ModelNamed(runModel).value_or(host::Model::None);
    liveOptions.model = host::ModelNamed(liveModel).value_or(host::Model::Engine);
    if (*run) code = RunCommand(runOptions);
    if (*live) code = LiveCommand(liveOptions);
    if (*check) {
      // Splits at commas: for "a,b" the first turn takes "a" and moves `at` to 2, the second finds
      // no comma, takes "b" up to the size 3 and ends the loop with `at` at 4. No text gives an
      // empty list; "a,,b" gives an empty name in the middle.
      for (std::size_t at = 0; at < only.size();) {
        const std::size_t comma = std::min(only.find(',', at), only.size());
        checkOptions.only.push_back(only.substr(at, comma - at));
        at = comma + 1;
      }
      // Names are checked before anything is listed or started, so a misspelt one fails with
      // --list too.
      if (const std::string unknown = UnknownChecks(checkOptions.only); !unknown.empty())
        return UsageError("check", unknown, checkOptions.json);
      if (listChecks)
        code = ListChecks(checkOptions.json);
      else if (checkOptions.plugin.empty())
        return UsageError("check", "check: PLUGIN is required", checkOptions.json);
      else
        code = CheckCommand(checkOptions);
    }
    if (*child) code = ChildCommand(childHandles, childRequest);
  } catch (const host::HostError& e) {
    return Fail(exit_code::kPluginFailed, e.what());
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so its handler has to come before the general one.
    return Fail(exit_code::kToolFailed, "out of memory");
  } catch (const std::exception& e) {
    return Fail(exit_code::kToolFailed, host::EscapedText(e.what()));
  }
  // A report that did not reach its reader is no success.
  if (!output::Flush() && !output::WasFailureTold())
    return Fail(exit_code::kToolFailed, "cannot write the output: " + output::Failure());
  // Also reached when a write failed but the command has told it already; its own code stands
  // then.
  return code;
}
