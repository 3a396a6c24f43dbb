/*
 * Turns each change into a line of scenario text, reads that line back through the scenario
 * parser, and hands the parsed row to the caller. ChangeProblem tries a change out alone, and Add
 * relies on it having passed. Add puts the lines in body_, then either appends them to the file
 * or, for a new column, writes everything again. Text and TakeDelta build from the same columns_
 * and body_, so the file and a copy kept elsewhere come from one source. A write error stops the
 * file but not the rows in memory.
 */
#include "live_recording.h"

#include <algorithm>

#include "text.h"

namespace live {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A cell as the reader takes it back: quoted when it is empty, holds a
// comma or a quote, or has blanks at either end, which the reader trims.
std::string Cell(const std::string& text) {
  if (!text.empty() && text.find_first_of(",\"") == std::string::npos && !IsBlank(text.front()) &&
      !IsBlank(text.back()))
    return text;
  // A quote inside is doubled, so a"b becomes "a""b", and an empty cell becomes "".
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? "\"\"" : std::string(1, c);
  return quoted + "\"";
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The scenario reader's row, from a header and the lines of one row.
host::ScenarioRow ReadRow(const std::string& header, const std::string& lines) {
  // front() needs a row to be there: both callers pass a line with a time under the header.
  return host::ParseScenario(header + "\n" + lines, "the recording").rows.front();
}

}  // namespace

std::string ChangeProblem(const Change& change) {
  if (change.column == "t") return "t is the time of the frame a change is made in, not a change";
  if ((change.column + change.cell).find_first_of("\r\n") != std::string::npos)
    return "a line break cannot be part of a scenario's cell";
  // A scenario has no escape: such a byte would reach whoever prints the file.
  for (const std::string* text : {&change.column, &change.cell})
    if (host::EscapedText(*text) != *text)
      return host::EscapedText(change.column) + ": a cell cannot hold control characters, line or paragraph separators or bidi "
                             "controls: " + host::QuotedText(*text);
  // Only aircraft may be empty; Cell then writes it as a pair of quotes.
  if (change.cell.empty() && change.column != "aircraft") return change.column + ": no value";
  try {
    // For thro and 0.8 this parses "t,thro" over "0,0.8". The row is dropped; only whether the
    // parser throws matters.
    ReadRow("t," + Cell(change.column), "0," + Cell(change.cell) + "\n");
  } catch (const host::ScenarioError& e) {
    return e.Message();
  }
  return {};
}

std::vector<Change> StartChanges(const host::Scenario& scenario) {
  static constexpr const char* kPosition[] = {"px", "py", "pz"};
  static constexpr const char* kAngles[] = {"pitch", "heading"};
  std::vector<Change> out;
  for (const host::ScenarioRow& row : scenario.rows) {
    // Without rows the loop body never runs, so front() is not called on an empty list.
    if (row.t != scenario.rows.front().t) break;
    if (row.aircraft) out.push_back({"aircraft", *row.aircraft});
    if (row.state) out.push_back({"state", std::to_string(*row.state)});
    if (row.camera) out.push_back({"camera", host::CodeText(*row.camera)});
    if (row.sound) out.push_back({"sound", std::to_string(*row.sound)});
    if (row.key) out.push_back({"key", std::to_string(row.key->scanCode) + (row.key->modifier ? "+1" : "")});
    for (int i = 0; i < 3; ++i)
      if (row.position[i]) out.push_back({kPosition[i], host::RealText(*row.position[i])});
    for (int i = 0; i < 2; ++i)
      if (row.angles[i]) out.push_back({kAngles[i], host::RealText(*row.angles[i])});
    for (const auto& [code, v] : row.variables) out.push_back({host::CodeText(code), host::VariableText(v)});
  }
  return out;
}

Recording::Recording(std::vector<std::string> about, double rate) : about_(std::move(about)), rate_(rate) {}

Recording::~Recording() = default;

std::string Recording::HeaderRow() const {
  std::string header;
  for (const std::string& column : columns_) header += (header.empty() ? "" : ",") + Cell(column);
  return header;
}

std::string Recording::Head() const {
  std::string head;
  for (const std::string& line : about_) head += "# " + line + "\n";
  return head + HeaderRow() + "\n";
}

std::string Recording::Text() const { return Head() + Joined(body_); }

bool Recording::WriteTo(const std::string& path, bool replace, std::string* why, int* exitCode) {
  return file_.Take("--record", path, replace, why, exitCode);
}

void Recording::Start() {
  writing_ = file_.Taken();
  // Rows added before this call were kept in body_ only, as Append does nothing until writing_ is
  // set; this writes them all.
  Rewrite();
}

// Written whole beside the file and renamed over it, so that the file is
// always a recording, the old one or the new.
void Recording::Rewrite() {
  // After the first error no write is tried again, so writeError_ keeps the first cause.
  if (!writing_ || !writeError_.empty()) return;
  if (!file_.Begin() || !file_.Write(Text()) || !file_.Commit()) writeError_ = file_.Error();
}

void Recording::Append(const std::string& lines) {
  if (!writing_ || !writeError_.empty()) return;
  // Written at once: a crash ends the process without the C library's help.
  if (!file_.Append(lines)) writeError_ = file_.Error();
}

host::ScenarioRow Recording::Add(long long frame, const std::optional<Change>& change,
                                 const std::vector<std::string>& notes) {
  std::string line = host::RealText(static_cast<double>(frame) / rate_);
  bool newColumn = false;
  if (change) {
    auto at = std::find(columns_.begin(), columns_.end(), change->column);
    if (at == columns_.end()) {
      columns_.push_back(change->column);
      // push_back may move the elements, which would leave the old iterator invalid.
      at = columns_.end() - 1;
      newColumn = true;
    }
    // The column's index is the number of commas: with columns t, thro, key, a key change of 75+1
    // at 1.5 seconds gives "1.5,,75+1".
    line += std::string(static_cast<std::size_t>(at - columns_.begin()), ',') + Cell(change->cell);
  }
  std::vector<std::string> added;
  for (const std::string& note : notes) added.push_back("# " + note);
  added.push_back(line);
  const std::string lines = Joined(added);
  host::ScenarioRow row = ReadRow(HeaderRow(), lines);
  row.line = static_cast<int>(about_.size() + 1 + body_.size() + added.size());
  body_.insert(body_.end(), added.begin(), added.end());
  ++rows_;
  if (newColumn) {
    headerChanged_ = true;
    // body_ already holds the new row, so appending as well would write it twice.
    Rewrite();
  } else {
    Append(lines);
  }
  return row;
}

std::optional<Recording::Delta> Recording::TakeDelta() {
  Delta delta;
  if (!taken0_) {
    delta.whole = true;
    delta.text = Text();
  } else {
    if (taken_ == body_.size() && !headerChanged_) return std::nullopt;
    if (headerChanged_) delta.header = HeaderRow();
    // body_ only grows, so taken_ stays a valid start: with 3 taken of 5, the last two lines go
    // out.
    delta.text = Joined(std::vector<std::string>(body_.begin() + static_cast<std::ptrdiff_t>(taken_), body_.end()));
  }
  taken0_ = true;
  taken_ = body_.size();
  headerChanged_ = false;
  return delta;
}

}  // namespace live
