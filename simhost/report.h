// The reports of a run: what the flight's events and summary look like to a
// reader. The readable report and the JSON Lines report take the same events,
// each in a file of its own.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "flight.h"
#include "html_report.h"
#include "host.h"
#include "overloaded.h"
#include "scenario.h"
#include "text.h"
#include "throttle_summary.h"

class Report {
 public:
  // After the plug-ins are loaded: their names are taken once, here.
  Report(host::Host& host, const host::Scenario& scenario, double rate)
      : host_(host), scenario_(scenario), rate_(rate) {
    for (int p = 0; p < host.PluginCount(); ++p) names_.push_back(host::EscapedText(host.Plugin(p).name));
  }
  virtual ~Report() = default;
  virtual void Begin(long long ticks) = 0;
  void Event(const host::FlightEvent& e) {
    throttle_.Observe(e);
    Write(e);
  }
  virtual void End(const host::FlightSummary& s) = 0;

 protected:
  // "scenario", "host", or the plug-in's name, escaped.
  const std::string& Source(int plugin) const {
    static const std::string scenario = "scenario", hostSource = "host";
    if (plugin == host::kScenarioSource) return scenario;
    if (plugin < 0) return hostSource;
    return names_[static_cast<std::size_t>(plugin)];
  }

  virtual void Write(const host::FlightEvent& e) = 0;

  host::Host& host_;
  const host::Scenario& scenario_;
  double rate_;
  ThrottleSummary throttle_;  // for the summary, from the events so far
  std::vector<std::string> names_;  // the plug-ins', escaped
};

// The readable report: a header, one line per event, a summary
// (text_report.cpp).
class TextReport : public Report {
 public:
  using Report::Report;
  void Begin(long long ticks) override;
  void End(const host::FlightSummary& s) override;

 private:
  void Write(const host::FlightEvent& e) override;
  int width_ = 8;  // of the source column
};

// JSON Lines: one object for the run, one per event, one for the summary.
// Numbers are exact: doubles as the shortest text that reads back as the
// same bits (json_report.cpp). Each object is made once and goes to standard
// output, when asked, and into the page, when there is one.
class JsonReport : public Report {
 public:
  JsonReport(host::Host& host, const host::Scenario& scenario, double rate, bool toOutput, HtmlPage* page)
      : Report(host, scenario, rate), toOutput_(toOutput), page_(page) {}
  bool Writes() const { return toOutput_ || page_; }
  void Begin(long long ticks) override;
  void End(const host::FlightSummary& s) override;

 private:
  void Write(const host::FlightEvent& e) override;
  void Print(const nlohmann::ordered_json& j) const;
  bool toOutput_;
  HtmlPage* page_;  // null without --html
};
