// The reports of a run: what the flight's events and summary look like to a
// reader. The readable report and the JSON Lines report take the same events,
// each in a file of its own.
#pragma once

#include <string>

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
  Report(host::Host& host, const host::Scenario& scenario, double rate)
      : host_(host), scenario_(scenario), rate_(rate) {}
  virtual ~Report() = default;
  virtual void Begin(long long ticks) = 0;
  void Event(const host::FlightEvent& e) {
    throttle_.Observe(e);
    Write(e);
  }
  virtual void End(const host::FlightSummary& s) = 0;

 protected:
  // "scenario", "host", or the plug-in's name, escaped.
  std::string Source(int plugin) const {
    if (plugin == host::kScenarioSource) return "scenario";
    if (plugin == host::kHostSource || plugin < 0) return "host";
    return host::EscapedText(host_.Plugin(plugin).name);
  }

  virtual void Write(const host::FlightEvent& e) = 0;

  host::Host& host_;
  const host::Scenario& scenario_;
  double rate_;
  ThrottleSummary throttle_;  // for the summary, from the events so far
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
// same bits (json_report.cpp). Given a page, the objects go into it instead
// of to standard output.
class JsonReport : public Report {
 public:
  JsonReport(host::Host& host, const host::Scenario& scenario, double rate, HtmlPage* page = nullptr)
      : Report(host, scenario, rate), page_(page) {}
  void Begin(long long ticks) override;
  void End(const host::FlightSummary& s) override;

 private:
  void Write(const host::FlightEvent& e) override;
  void Print(const nlohmann::ordered_json& j) const;
  HtmlPage* page_;
};
