// A scenario: what the pilot and the simulation change, row by row, as a CSV
// file with a header row of column names.
//
//   t                         seconds, in every row, never decreasing
//   aircraft                  the user aircraft's name (at most 31 bytes)
//   state                     the object state flag (int32)
//   camera                    the active camera's four-character code
//   sound                     what SoundStatus answers from then on (int32)
//   key                       a scan code 1..255, "+1" for the modifier: 75, 80+1
//   px, py, pz                the reference position
//   pitch, heading            the angles, radians
//   any four-character code   a host variable: int32 for IsIntegerVariable codes,
//                             else a double; "gear:int" or "gear:real" states
//                             the type (chSw and mfSS keep theirs)
//
// Lines end in LF, CR LF or a CR alone, and the last line may have no end.
// Lines whose first non-blank character is '#' are comments: a row keeps
// those below the header and above it, as its notes. Blank lines are skipped.
// Cells are separated by commas; a cell may be quoted ("a, b", "" for a
// quote) and must then close on its line. Unquoted cells are trimmed of
// blanks, so a code with a blank in it must be quoted. An empty cell changes
// nothing ("" in the aircraft column sets an empty name); a row may end
// early, its missing cells are empty. Numbers are read in the "C" locale and
// must be finite.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "world.h"

namespace host {

// Bad input: the message names the file, and where known the line and the
// column (1-based byte offset of the offending cell). The message may quote
// the file's bytes as they are: the error keeps it escaped.
class ScenarioError : public std::runtime_error {
 public:
  ScenarioError(const std::string& file, int line, int column, const std::string& message);
  const std::string& File() const { return file_; }
  int Line() const { return line_; }      // 0: the file as a whole
  int Column() const { return column_; }  // 0: the line as a whole
  const std::string& Message() const { return message_; }

 private:
  std::string file_;
  int line_;
  int column_;
  std::string message_;
};

struct KeyPress {
  std::int32_t scanCode;
  std::int32_t modifier;  // 0 or 1
  bool operator==(const KeyPress&) const = default;
};

// One row: the cells it sets; empty cells are absent.
struct ScenarioRow {
  int line = 0;  // in the file
  double t = 0.0;
  std::optional<std::string> aircraft;
  std::optional<std::int32_t> state;
  std::optional<FourCC> camera;
  std::optional<std::int32_t> sound;
  std::optional<KeyPress> key;
  std::array<std::optional<double>, 3> position;       // px, py, pz
  std::array<std::optional<double>, 2> angles;         // pitch, heading
  std::vector<std::pair<FourCC, Variable>> variables;  // in column order
  std::vector<std::string> comments;  // the comment lines above it, without '#' and blanks
};

struct Scenario {
  std::string file;
  std::vector<ScenarioRow> rows;  // at least one, times never decreasing
};

// Throws ScenarioError; `file` only names the text in messages.
Scenario ParseScenario(std::string_view text, const std::string& file);
// Reads and parses a file whole, through ScenarioFile; a missing,
// unreadable or larger file is a ScenarioError too.
Scenario ReadScenario(const std::string& path);
// A scenario file is at most this large.
inline constexpr std::uint64_t kMaxScenarioBytes = 64 << 20;

// Rows in time order, handed out one at a time: a scenario's rows in
// memory, a scenario file read as it is flown, rows made as a flight goes.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // The next row, valid until the next call; null when there are no more.
  virtual const ScenarioRow* Next() = 0;
  // The time of the last row there will be.
  virtual double LastTime() const = 0;
};

class ScenarioReader;  // scenario.cpp: the lines of a file in, its rows out

// A scenario file read as it is flown: checked whole when it is opened, so
// that every error is found before a frame is flown, then read again row by
// row as the rows are asked for; no more than a row is held. Throws
// ScenarioError, from Next too if the file changed in between.
class ScenarioFile : public RowSource {
 public:
  explicit ScenarioFile(const std::string& path);
  ~ScenarioFile() override;
  const std::string& Path() const { return path_; }
  std::size_t RowCount() const { return rows_; }
  double FirstTime() const { return first_; }
  double LastTime() const override { return last_; }
  const ScenarioRow* Next() override;

 private:
  class Lines;
  std::string path_;
  std::size_t rows_ = 0;
  double first_ = 0.0, last_ = 0.0;
  std::unique_ptr<Lines> lines_;
  std::unique_ptr<ScenarioReader> reader_;
  ScenarioRow current_;
};

}  // namespace host
