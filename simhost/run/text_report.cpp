/*
 * Lays out the flight's facts and events in aligned columns. Begin has to run first: it widens
 * width_ to the longest plug-in name, and later lines pad their source column to it.
 */
#include <algorithm>
#include <string>
#include <variant>

#include "output.h"
#include "report.h"
#include "text.h"

void TextReport::PrintFacts(const std::vector<host::Fact>& facts, const char* indent) const {
  for (const host::Fact& fact : facts)
    for (std::size_t i = 0; i < fact.lines.size(); ++i) {
      const host::FactLine& line = fact.lines[i];
      // A line without a source gets no padding for one, so its text starts right after the term.
      const std::string source = line.source.empty() ? "" : fmt::format("{:<{}}  ", line.source, width_);
      // The term stands on a fact's first line only; further lines leave its eight columns blank.
      output::Print("{}{:<8}  {}{}\n", indent, i == 0 ? fact.term : "", source, line.text);
    }
}

void TextReport::Begin(long long frames) {
  width_ = 8;
  for (const std::string& name : sources_.Plugins()) width_ = std::max(width_, static_cast<int>(name.size()));
  PrintFacts(HeaderFacts(frames), "");
  output::Print("\n{:>8}  {:<{}}  {}\n", "time", "source", width_, "what");
}

void TextReport::Event(const host::FlightEvent& e) {
  if (!trace_ && std::holds_alternative<host::event::Model>(e.what)) return;
  if (std::holds_alternative<host::event::Reads>(e.what)) return;  // the page's alone
  output::Print("{:>8}  {:<{}}  {}\n", e.frame < 0 ? "start" : host::SecondsText(e.time), sources_.Of(e.plugin), width_, host::EventText(e.what));
}

void TextReport::End(const host::FlightSummary& s) {
  output::Print("\nsummary\n");
  PrintFacts(SummaryFacts(s), "  ");
}
