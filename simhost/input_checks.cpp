#include "input_checks.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "exit_codes.h"
#include "flight_json.h"
#include "json_line.h"
#include "output.h"
#include "text.h"

namespace {

// The same file, however it is spelled.
bool SameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec, ec2;
  if (a == b || fs::equivalent(a, b, ec)) return true;
  // equivalent also gives false when it fails, as for an output not yet written; weakly_canonical
  // accepts a path whose last parts do not exist.
  const fs::path ca = fs::weakly_canonical(a, ec), cb = fs::weakly_canonical(b, ec2);
  return !ec && !ec2 && ca == cb;
}

}  // namespace

std::string UsageHint(const std::string& subcommand) {
  return " (simhost " + (subcommand.empty() ? "" : subcommand + " ") + "--help)";
}

int UsageError(const std::string& subcommand, const std::string& what, bool json) {
  output::Error(what + UsageHint(subcommand));
  if (json && (subcommand == "run" || subcommand == "check")) {
    const nlohmann::ordered_json line{
        {"schema", subcommand == "run" ? flight_json::kRunSchema : kCheckSchema},
        {"error", {{"kind", "usage"}, {"message", what + UsageHint(subcommand)}, {"exitCode", exit_code::kBadInput}}}};
    output::Write(JsonLine(line) + "\n");
    output::Flush();
  }
  return exit_code::kBadInput;
}

namespace {

// A PE or ELF image, by its first bytes.
bool IsLibraryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, sizeof magic);
  return (in.gcount() >= 2 && magic[0] == 'M' && magic[1] == 'Z') ||
         (in.gcount() == 4 && std::string_view(magic, 4) == "\x7f" "ELF");
}

bool HasCsvExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".csv";
}

}  // namespace

std::string ArgumentOrderProblem(const std::string& scenario, const std::vector<std::string>& plugins) {
  constexpr const char* kOrder = ": the scenario comes first, simhost run SCENARIO PLUGIN...";
  const auto csv = std::find_if(plugins.begin(), plugins.end(), HasCsvExtension);
  if (IsLibraryFile(scenario))
    return host::EscapedText(scenario) + " is a plug-in, not a scenario" +
           (csv != plugins.end() ? " (and " + host::EscapedText(*csv) + " a scenario)" : std::string()) + kOrder;
  // A scenario that is not there is told as missing, by the reader.
  if (csv != plugins.end() && !HasCsvExtension(scenario) && std::filesystem::exists(scenario))
    return host::EscapedText(*csv) + " is a scenario, not a plug-in" + kOrder;
  return {};
}

std::string RateProblem(double rate) {
  // Phrased as the accepted range so that NaN, which fails both comparisons, is refused; both
  // limits pass.
  if (rate >= kMinRate && rate <= kMaxRate) return {};
  return "--rate must be from " + host::SignificantText(kMinRate, 6) + " to " + host::SignificantText(kMaxRate, 6) +
         " frames per second";
}

std::string PluginsProblem(const std::vector<std::string>& plugins) {
  // Each path is compared with the earlier ones, so the message names the later spelling first.
  for (std::size_t i = 0; i < plugins.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (SameFile(plugins[i], plugins[j]))
        return host::EscapedText(plugins[i]) + " is given twice" +
               (plugins[i] == plugins[j] ? "" : " (as " + host::EscapedText(plugins[j]) + ")") +
               "; each plug-in is loaded once";
  return {};
}

std::string OutputProblem(const std::string& option, const std::string& output, const std::string& scenario,
                          const std::vector<std::string>& plugins) {
  if (output.empty()) return option + " needs a file name";
  std::vector<std::string> inputs = plugins;
  if (!scenario.empty()) inputs.push_back(scenario);
  for (const std::string& input : inputs)
    if (SameFile(output, input))
      return option + " " + host::EscapedText(output) + " would overwrite " +
             (input == scenario ? "the scenario" : "the plug-in") + " " + host::EscapedText(input);
  return {};
}
