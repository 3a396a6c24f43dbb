// The scenario reader on arbitrary text (the bundled scenarios as seeds): a
// scenario it accepts holds what its header promises, and anything else is
// one printable line naming the file and a place in it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "reader_checks.h"
#include "scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string file = "fuzz.csv";
  try {
    const host::Scenario scenario = host::ParseScenario(text, file);
    if (scenario.rows.empty()) fuzz::Fail("scenario_fuzz", "accepted with no rows", text);
    double t = 0;
    for (const host::ScenarioRow& row : scenario.rows) {
      if (!std::isfinite(row.t) || row.t < t) fuzz::Fail("scenario_fuzz", "a time out of order", text);
      if (row.aircraft && row.aircraft->size() > 31) fuzz::Fail("scenario_fuzz", "an aircraft name too long", text);
      t = row.t;
    }
  } catch (const host::ScenarioError& e) {
    const std::string message = e.what();
    if (e.File() != file || message.rfind(file + (e.Line() > 0 ? ":" : ": "), 0) != 0)
      fuzz::Fail("scenario_fuzz", "an error that does not name the file", message);
    const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
    if (e.Line() < 0 || e.Line() > lines || e.Column() < 0 || static_cast<std::size_t>(e.Column()) > size + 1)
      fuzz::Fail("scenario_fuzz", "a place outside the text", message);
    fuzz::RequireSafe("scenario_fuzz", "the error", message);
    // Cells are quoted cut, so a message stays short whatever the input.
    if (message.size() > 1000) fuzz::Fail("scenario_fuzz", "an error out of proportion", message);
  }
  return 0;
}
