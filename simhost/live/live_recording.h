// What a person changed in a live flight, kept as a scenario that
// `simhost run` flies the same way: one row per change, at the time of the
// frame it was applied in. The rows the flight applies are the recording's
// own rows as the scenario reader reads them back, so that the flight and a
// run of the recording cannot differ in what they were given.
//
// The file is written as the flight goes, each row as it is made: what a
// crashing plug-in leaves behind is the recording up to there. It is first
// written once the plug-ins have started, with the flight's first row, so
// that a flight that never starts leaves an old file as it was. Columns are
// added as changes first use them; a row ends after its own cell, which
// the reader takes for empty cells after it, so only the header grows, and
// the file is then written anew beside itself and renamed over
// (output_file.h). Each row is appended whole or not at all: a full disk
// leaves the rows before it, never a row cut short.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output_file.h"
#include "scenario.h"

namespace live {

// One change: a scenario column ("thro", "key", "aircraft") and the cell's
// text as a person typed it ("0.8", "75+1", "KT-27").
struct Change {
  std::string column;
  std::string cell;
};

// Why a change cannot be recorded or read, in the scenario reader's words;
// empty if it can. It is checked alone, as a scenario of its own.
std::string ChangeProblem(const Change& change);

// The changes that start a flight from a scenario: each cell of its rows
// at its first time, in row and column order, as text that reads back as
// the same value.
std::vector<Change> StartChanges(const host::Scenario& scenario);

class Recording {
 public:
  // `about`: the comment lines above the header (without '#'), naming the
  // plug-ins and the date. The rate places frames in time.
  Recording(std::vector<std::string> about, double rate);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Takes `path` for the recording (an existing file only if `replace`);
  // false, why and the exit code if it cannot be had. Nothing is written
  // to it before Start.
  bool WriteTo(const std::string& path, bool replace, std::string* why, int* exitCode);
  // The flight has started: the file is the recording from now on.
  void Start();

  // A row at frame's time: the change (none for a row that only marks a
  // time) with `notes` as its comments above it. Returns the row as the
  // reader reads it from the recording, numbered by its line there. The
  // change must have passed ChangeProblem.
  host::ScenarioRow Add(long long frame, const std::optional<Change>& change,
                        const std::vector<std::string>& notes = {});

  // The whole recording, as the file holds it.
  std::string Text() const;
  // What changed since the last call, for a copy kept elsewhere: the whole
  // text the first time; after that the lines added and, when columns were
  // added, the new header row, which replaces the copy's (its first line
  // that is not a comment). Null if nothing changed.
  struct Delta {
    bool whole = false;
    std::optional<std::string> header;
    std::string text;
  };
  std::optional<Delta> TakeDelta();
  std::size_t Rows() const { return rows_; }
  // The first error in writing the file, if any.
  const std::string& WriteError() const { return writeError_; }

 private:
  std::string HeaderRow() const;
  std::string Head() const;  // the comments and the header row
  void Rewrite();            // the file anew, after the header changed
  void Append(const std::string& lines);

  std::vector<std::string> about_;
  double rate_;
  std::vector<std::string> columns_{"t"};
  std::vector<std::string> body_;  // lines after the header: rows and their comments
  std::size_t taken_ = 0;        // body_ lines TakeDelta has handed out
  bool taken0_ = false;         // TakeDelta has handed out the whole text
  bool headerChanged_ = false;  // since TakeDelta last asked
  std::size_t rows_ = 0;
  output::OutputFile file_;
  bool writing_ = false;  // Start was called and the file taken
  std::string writeError_;
};

}  // namespace live
