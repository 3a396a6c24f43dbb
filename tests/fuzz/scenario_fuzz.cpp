// The scenario reader on arbitrary text (the bundled scenarios as seeds),
// through the file reader that run uses and through the reader of text in
// memory: both give the same rows or the same error, a scenario accepted
// holds what its header promises, and anything else is one printable line
// naming the file and a place in it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "reader_checks.h"
#include "scenario.h"
#include "text.h"

namespace {

// The rows as text, to compare the two readers' results.
std::string RowsText(const host::Scenario& scenario) {
  std::string text;
  for (const host::ScenarioRow& row : scenario.rows) {
    text += std::to_string(row.line) + " " + host::RealText(row.t) + " " + row.aircraft.value_or("-");
    for (const auto& [code, value] : row.variables) text += " " + host::CodeText(code) + "=" + host::VariableText(value);
    for (const std::string& comment : row.comments) text += " #" + comment;
    text += "\n";
  }
  return text;
}

// The scenario as each reader reads it: its rows, or its error.
struct Read {
  std::string rows, error;
  int line = 0, column = 0;
  bool operator==(const Read&) const = default;
};

template <typename Reading>
Read ReadWith(Reading reading, std::string_view text) {
  Read read;
  try {
    const host::Scenario scenario = reading();
    if (scenario.rows.empty()) fuzz::Fail("scenario_fuzz", "accepted with no rows", text);
    double t = 0;
    for (const host::ScenarioRow& row : scenario.rows) {
      if (!std::isfinite(row.t) || row.t < t) fuzz::Fail("scenario_fuzz", "a time out of order", text);
      if (row.aircraft && row.aircraft->size() > 31) fuzz::Fail("scenario_fuzz", "an aircraft name too long", text);
      t = row.t;
    }
    read.rows = RowsText(scenario);
  } catch (const host::ScenarioError& e) {
    read.error = e.what();
    read.line = e.Line();
    read.column = e.Column();
  }
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // One file per process: forked fuzzing runs several side by side.
  static const std::string file = [] {
    std::atexit([] { std::remove(("/tmp/scenario_fuzz." + std::to_string(getpid()) + ".csv").c_str()); });
    return "/tmp/scenario_fuzz." + std::to_string(getpid()) + ".csv";
  }();
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0)
    fuzz::Fail("scenario_fuzz", "cannot write the input's file", file);

  const Read fromFile = ReadWith([&] { return host::ReadScenario(file); }, text);
  const Read fromText = ReadWith([&] { return host::ParseScenario(text, file); }, text);
  if (!(fromFile == fromText))
    fuzz::Fail("scenario_fuzz", "the file reader and the text reader disagree",
               fromFile.rows + fromFile.error + " | " + fromText.rows + fromText.error);
  if (!fromFile.error.empty()) {
    const std::string& message = fromFile.error;
    if (message.rfind(file + (fromFile.line > 0 ? ":" : ": "), 0) != 0)
      fuzz::Fail("scenario_fuzz", "an error that does not name the file", message);
    // Each CR, LF or CR LF ends a line.
    const auto lines = std::count(text.begin(), text.end(), '\n') + std::count(text.begin(), text.end(), '\r') + 1;
    if (fromFile.line < 0 || fromFile.line > lines || fromFile.column < 0 ||
        static_cast<std::size_t>(fromFile.column) > size + 1)
      fuzz::Fail("scenario_fuzz", "a place outside the text", message);
    fuzz::RequireSafe("scenario_fuzz", "the error", message);
    // Cells are quoted cut, so a message stays short whatever the input.
    if (message.size() > 1000) fuzz::Fail("scenario_fuzz", "an error out of proportion", message);
  }
  return 0;
}
