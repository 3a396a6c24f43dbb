// The reports of a run: the flight's header, events and summary for a
// reader. Their words come from flight_text.h; the readable report lays
// them out, the JSON Lines report carries them beside the typed fields.
// Neither keeps state of its own about the flight.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "flight.h"
#include "flight_text.h"
#include "host.h"
#include "scenario.h"

class Report {
 public:
  // After the plug-ins are loaded: their names are taken once, here.
  Report(host::Host& host, const host::ScenarioFile& scenario, double rate, host::Model model)
      : host_(host), scenario_(scenario), rate_(rate), model_(model), sources_(host) {}
  virtual ~Report() = default;
  virtual void Begin(long long frames) = 0;
  virtual void Event(const host::FlightEvent& e) = 0;
  virtual void End(const host::FlightSummary& s) = 0;

 protected:
  std::vector<host::Fact> HeaderFacts(long long frames) const {
    return host::HeaderFacts(host_, sources_, scenario_.Path(), scenario_.RowCount(), rate_, frames, model_);
  }
  std::vector<host::Fact> SummaryFacts(const host::FlightSummary& s) const {
    return host::SummaryFacts(s, sources_, rate_);
  }

  host::Host& host_;
  const host::ScenarioFile& scenario_;
  double rate_;
  host::Model model_;
  host::Sources sources_;
};

// The readable report: a header, one line per event, a summary
// (text_report.cpp). The engine model's values, a line in nearly every
// frame, are printed only with the service calls (--trace).
class TextReport : public Report {
 public:
  TextReport(host::Host& host, const host::ScenarioFile& scenario, double rate, host::Model model, bool trace)
      : Report(host, scenario, rate, model), trace_(trace) {}
  void Begin(long long frames) override;
  void Event(const host::FlightEvent& e) override;
  void End(const host::FlightSummary& s) override;

 private:
  void PrintFacts(const std::vector<host::Fact>& facts, const char* indent) const;
  bool trace_;
  int width_ = 8;  // of the source column
};

// JSON Lines: one object for the run, one per event, one for the summary.
// Numbers are exact: doubles as the shortest text that reads back as the
// same bits (flight_json.h). Each object is made once, in simhost's
// child, and goes to simhost on the channel, which writes it to standard
// output, when asked, and into the page, when there is one.
class JsonReport : public Report {
 public:
  using Report::Report;
  void Begin(long long frames) override;
  void Event(const host::FlightEvent& e) override;
  void End(const host::FlightSummary& s) override;

 private:
  void Print(const nlohmann::ordered_json& j) const;
};
