/*
 * Turns the flight's header, events and summary into one JSON line each and sends them over the
 * channel: what the plug-ins read goes as PageLine, which simhost adds to an open page but never
 * writes to standard output, the rest as ReportLine.
 */
#include "report.h"

#include "child_channel.h"
#include "flight_json.h"
#include "json_line.h"

void JsonReport::Print(const flight_json::Json& j) const { channel::Send(channel::Kind::ReportLine, JsonLine(j)); }

void JsonReport::Begin(long long frames) {
  Print(flight_json::Run(scenario_.Path(), scenario_.RowCount(), rate_, frames, model_, host_, sources_,
                         HeaderFacts(frames)));
}

void JsonReport::Event(const host::FlightEvent& e) {
  // What the plug-ins read goes to the page alone: --json stays as it was.
  if (std::holds_alternative<host::event::Reads>(e.what))
    channel::Send(channel::Kind::PageLine, JsonLine(flight_json::Event(e, sources_)));
  else
    Print(flight_json::Event(e, sources_));
}

void JsonReport::End(const host::FlightSummary& s) { Print(flight_json::Summary(s, sources_, rate_)); }
