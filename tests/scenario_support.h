// What only the tests need of scenarios: rows flown from memory. simhost
// reads and flies a file row by row.
#pragma once

#include <string>
#include <vector>

#include "flight.h"
#include "scenario.h"

namespace host {

// A scenario's rows in memory.
class ScenarioRows : public RowSource {
 public:
  explicit ScenarioRows(const Scenario& scenario) : rows_(scenario.rows) {}
  const ScenarioRow* Next() override { return next_ < rows_.size() ? &rows_[next_++] : nullptr; }
  double LastTime() const override { return rows_.empty() ? 0.0 : rows_.back().t; }

 private:
  const std::vector<ScenarioRow>& rows_;
  std::size_t next_ = 0;
};

inline FlightSummary Fly(Host& host, const Scenario& scenario, const FlightOptions& options, const EventSink& sink) {
  ScenarioRows rows(scenario);
  return Fly(host, rows, options, sink);
}

}  // namespace host
