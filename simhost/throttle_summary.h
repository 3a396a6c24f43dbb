// The throttle over a run, as the report's summary gives it: the lowest
// value a plug-in wrote, and the value the world held at the end, both read
// from the run's write and row events.
#pragma once

#include <optional>

#include "flight.h"

struct LowestThrottle {
  int plugin;
  double value;
  double time;
};

class ThrottleSummary {
 public:
  void Observe(const host::FlightEvent& e) {
    if (const auto* w = std::get_if<host::event::Write>(&e.what)) {
      if (w->variable != kThrottle || w->after.isInteger) return;
      if (!(lowest_ && lowest_->value <= w->after.real)) lowest_ = LowestThrottle{e.plugin, w->after.real, e.time};
      final_ = w->after.real;
    } else if (const auto* r = std::get_if<host::event::Row>(&e.what)) {
      for (const auto& [code, value] : r->row->variables)
        if (code == kThrottle && !value.isInteger) final_ = value.real;
    }
  }

  const std::optional<LowestThrottle>& Lowest() const { return lowest_; }
  const std::optional<double>& Final() const { return final_; }

 private:
  static constexpr FourCC kThrottle = fourcc("thro");
  std::optional<LowestThrottle> lowest_;
  std::optional<double> final_;
};
