/*
 * Turns bad command-line input into a message for the user, or an empty text when there is nothing
 * to refuse. The plug-in and output checks both compare paths through SameFile, so they agree on
 * what counts as one file.
 */
#include "input_checks.h"

#include <filesystem>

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
