// The scenario reader: a small CSV reader of our own, strict about what it
// accepts, so that a typing error stops the run with its place in the file.
#include "scenario.h"

#include "text.h"
#include "whole_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <cmath>
#include <limits>
#include <system_error>
#include <unordered_set>

namespace host {

namespace {

std::string Where(const std::string& file, int line, int column) {
  std::string where = file;
  if (line > 0) where += ":" + std::to_string(line);
  if (line > 0 && column > 0) where += ":" + std::to_string(column);
  return where;
}

struct Cell {
  std::string text;
  int column = 0;  // 1-based byte offset where the cell starts
  bool quoted = false;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A cell as a message quotes it: whole if short, else its start and its
// length, so that a huge cell makes no huge message.
std::string Quoted(std::string_view text, const char* quote = "'") {
  constexpr std::size_t kShown = 64;
  if (text.size() <= kShown) return quote + std::string(text) + quote;
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return quote + std::string(text.substr(0, cut)) + "..." + quote + " (" + std::to_string(text.size()) + " bytes)";
}

enum class Kind { Time, Aircraft, State, Camera, Sound, Key, Position, Angle, Variable };

struct Column {
  Kind kind;
  std::string name;
  int index = 0;    // Position: 0..2, Angle: 0..1
  FourCC code = 0;  // Variable
  bool integer = false;  // Variable: its values are int32
};

std::optional<Column> NamedColumn(std::string_view name) {
  static const struct {
    const char* name;
    Kind kind;
    int index;
  } known[] = {
      {"t", Kind::Time, 0},        {"aircraft", Kind::Aircraft, 0}, {"state", Kind::State, 0},
      {"camera", Kind::Camera, 0}, {"sound", Kind::Sound, 0},       {"key", Kind::Key, 0},
      {"px", Kind::Position, 0},   {"py", Kind::Position, 1},       {"pz", Kind::Position, 2},
      {"pitch", Kind::Angle, 0},   {"heading", Kind::Angle, 1}};
  for (const auto& k : known)
    if (name == k.name) return Column{k.kind, k.name, k.index, 0};
  return std::nullopt;
}

// Four printable ASCII characters, exactly.
std::optional<FourCC> ParseCode(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  std::uint32_t code = 0;
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return std::nullopt;
    code = code << 8 | static_cast<unsigned char>(c);
  }
  return static_cast<FourCC>(code);
}

// A leading '+' is allowed; from_chars itself takes none.
std::string_view WithoutPlus(std::string_view text) {
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

enum class Parsed { Ok, Malformed, OutOfRange, NotFinite };

// from_chars never looks at the locale, so "1.5" means the same everywhere.
Parsed ParseReal(std::string_view text, double& value) {
  text = WithoutPlus(text);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || end != text.data() + text.size()) return Parsed::Malformed;
  if (ec == std::errc::result_out_of_range) return Parsed::OutOfRange;
  if (ec != std::errc()) return Parsed::Malformed;
  return std::isfinite(value) ? Parsed::Ok : Parsed::NotFinite;
}

Parsed ParseInt(std::string_view text, std::int32_t& value) {
  text = WithoutPlus(text);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || end != text.data() + text.size()) return Parsed::Malformed;
  if (ec == std::errc::result_out_of_range) return Parsed::OutOfRange;
  return ec == std::errc() ? Parsed::Ok : Parsed::Malformed;
}

// Cuts text into lines a chunk at a time, at LF, CR LF or a CR alone, so a
// file cut anywhere (a CR LF split across two reads included) gives the same
// lines as the file read whole.
class LineCutter {
 public:
  // Moves the bytes of `chunk` up to the next line end onto `line`, and the
  // end itself off `chunk`; true when a line ended.
  bool Take(std::string_view& chunk, std::string& line) {
    if (afterCr_ && !chunk.empty()) {
      afterCr_ = false;
      if (chunk.front() == '\n') chunk.remove_prefix(1);  // the LF of a CR LF
    }
    const auto end = std::find_if(chunk.begin(), chunk.end(), [](char c) { return c == '\n' || c == '\r'; });
    const std::size_t n = static_cast<std::size_t>(end - chunk.begin());
    line.append(chunk.data(), n);
    if (end == chunk.end()) {
      chunk.remove_prefix(n);
      return false;
    }
    afterCr_ = *end == '\r';
    chunk.remove_prefix(n + 1);
    return true;
  }

 private:
  bool afterCr_ = false;  // the last line ended in a CR, whose LF may follow
};

}  // namespace

// Reads a scenario line by line: the header, then a row per line that is
// one. It keeps only what the next line needs (the columns, the last row's
// time, the comments since), so a file need never be held whole.
class ScenarioReader {
 public:
  explicit ScenarioReader(const std::string& file) : file_(file) {}

  // One line, without its line end: the row it makes, or none (the header,
  // a comment, a blank line).
  std::optional<ScenarioRow> Line(std::string_view content) {
    ++line_;
    if (line_ == 1) {
      if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);  // spreadsheets write a BOM
      if (content.substr(0, 2) == "\xFF\xFE" || content.substr(0, 2) == "\xFE\xFF")
        Fail(0, 0, "UTF-16 text; a scenario is UTF-8 or plain ASCII (save it as UTF-8)");
    }
    if (content.find('\0') != std::string_view::npos)
      Fail(line_, 0, "a NUL byte: not a text file, so not a scenario");
    const std::string_view trimmed = Trim(content);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.front() == '#') {
      if (haveHeader_) comments_.emplace_back(Trim(trimmed.substr(1)));
      return std::nullopt;
    }
    Split(content, line_);
    if (!haveHeader_) {
      Header(line_);
      haveHeader_ = true;
      return std::nullopt;
    }
    ScenarioRow row = Row(line_);
    row.comments = std::exchange(comments_, {});
    last_ = {row.t, row.line};
    ++rows_;
    return row;
  }

  // After the last line: a file without a header or rows is no scenario.
  void End() const {
    if (!haveHeader_) Fail(0, 0, "no header row");
    if (rows_ == 0) Fail(0, 0, "no rows after the header");
  }

  Scenario Read(std::string_view text) {
    Scenario scenario;
    scenario.file = file_;
    LineCutter cutter;
    std::string line;
    while (!text.empty()) {
      line.clear();
      // The last line may have no end; it is a line all the same.
      if (!cutter.Take(text, line) && line.empty()) break;
      if (auto row = Line(line)) scenario.rows.push_back(std::move(*row));
    }
    End();
    return scenario;
  }

 private:
  [[noreturn]] void Fail(int line, int column, const std::string& message) const {
    throw ScenarioError(file_, line, column, message);
  }
  [[noreturn]] void Fail(int line, const Cell& cell, const Column& column,
                         const std::string& message) const {
    Fail(line, cell.column, "column '" + column.name + "': " + message);
  }

  // Splits one line into cells_.
  void Split(std::string_view content, int line) {
    cells_.clear();
    std::size_t i = 0;
    for (;;) {
      Cell cell;
      while (i < content.size() && IsBlank(content[i])) ++i;
      cell.column = static_cast<int>(i) + 1;
      if (i < content.size() && content[i] == '"') {
        cell.quoted = true;
        ++i;
        for (;;) {
          if (i >= content.size()) Fail(line, cell.column, "unterminated quoted cell");
          if (content[i] == '"') {
            if (i + 1 < content.size() && content[i + 1] == '"') {
              cell.text += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          cell.text += content[i++];
        }
        while (i < content.size() && IsBlank(content[i])) ++i;
        if (i < content.size() && content[i] != ',')
          Fail(line, static_cast<int>(i) + 1, "text after a closing quote");
      } else {
        const std::size_t end = std::min(content.find(',', i), content.size());
        const std::string_view raw = content.substr(i, end - i);
        if (const std::size_t quote = raw.find('"'); quote != std::string_view::npos)
          Fail(line, static_cast<int>(i + quote) + 1, "quote inside an unquoted cell");
        cell.text = Trim(raw);
        i = end;
      }
      cells_.push_back(std::move(cell));
      if (i >= content.size()) break;
      ++i;  // the comma
    }
  }

  void Header(int line) {
    bool haveTime = false;
    std::unordered_set<std::string> names;
    for (const Cell& cell : cells_) {
      if (cell.text.empty()) Fail(line, cell.column, "empty column name");
      std::optional<Column> column = NamedColumn(cell.text);
      if (!column) column = VariableColumn(line, cell);
      if (!names.insert(column->name).second)
        Fail(line, cell.column, "column " + Quoted(cell.text) + " appears twice");
      haveTime = haveTime || column->kind == Kind::Time;
      columns_.push_back(std::move(*column));
    }
    if (!haveTime) Fail(line, 1, "no column 't' in the header");
  }

  // A four-character code, "gear", or one with its type, "gear:int" or
  // "gear:real"; without one a double, but for the host's own int32
  // variables, which keep their type.
  Column VariableColumn(int line, const Cell& cell) const {
    const std::string_view text = cell.text;
    std::optional<FourCC> code = ParseCode(text);
    std::optional<bool> integer;
    if (!code && text.size() > 5 && text[4] == ':') {
      const std::string_view type = text.substr(5);
      if (type == "int") integer = true;
      if (type == "real") integer = false;
      if (integer) code = ParseCode(text.substr(0, 4));
    }
    if (!code)
      Fail(line, cell.column,
           "unknown column " + Quoted(cell.text) +
               ": neither a scenario column nor a four-character variable code (typed as gear:int or gear:real)");
    if (integer && !*integer && IsIntegerVariable(*code))
      Fail(line, cell.column, "column " + Quoted(cell.text) + ": " + std::string(text.substr(0, 4)) +
                                  " is an int32 variable of the host's, whatever a request says");
    return Column{Kind::Variable, std::string(text.substr(0, 4)), 0, *code,
                  integer.value_or(IsIntegerVariable(*code))};
  }

  double Real(int line, const Cell& cell, const Column& column) const {
    double value = 0.0;
    switch (ParseReal(cell.text, value)) {
      case Parsed::Ok:
        return value;
      case Parsed::NotFinite:
        Fail(line, cell, column, Quoted(cell.text) + " is not a finite number");
      case Parsed::OutOfRange:
        Fail(line, cell, column, Quoted(cell.text) + " is out of range");
      case Parsed::Malformed:
        break;
    }
    Fail(line, cell, column, Quoted(cell.text) + " is not a number");
  }

  std::int32_t Integer(int line, const Cell& cell, const Column& column) const {
    std::int32_t value = 0;
    switch (ParseInt(cell.text, value)) {
      case Parsed::Ok:
        return value;
      case Parsed::OutOfRange:
        Fail(line, cell, column, Quoted(cell.text) + " is outside the 32-bit integer range");
      default:
        break;
    }
    Fail(line, cell, column, Quoted(cell.text) + " is not an integer");
  }

  // "75", "80+1", "80+0": a decimal scan code and an optional modifier.
  KeyPress Key(int line, const Cell& cell, const Column& column) const {
    const std::string_view text = cell.text;
    const std::size_t plus = text.find('+');
    const std::string_view code = text.substr(0, plus);
    KeyPress key{0, 0};
    const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), key.scanCode);
    const bool codeOk = !code.empty() && ec == std::errc() && end == code.data() + code.size() &&
                        key.scanCode >= 1 && key.scanCode <= 255;
    const std::string_view modifier = plus == std::string_view::npos ? "0" : text.substr(plus + 1);
    if (!codeOk || (modifier != "0" && modifier != "1"))
      Fail(line, cell, column,
           Quoted(cell.text) + " is not a scan code (1 to 255, optionally followed by +0 or +1)");
    key.modifier = modifier == "1" ? 1 : 0;
    return key;
  }

  ScenarioRow Row(int line) const {
    if (cells_.size() > columns_.size())
      Fail(line, cells_[columns_.size()].column,
           "more cells than the header's " + std::to_string(columns_.size()) + " columns");
    ScenarioRow row;
    row.line = line;
    bool haveTime = false;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      const Cell& cell = cells_[i];
      const Column& column = columns_[i];
      // "" is how a row names an aircraft with no name; elsewhere it is empty.
      if (cell.text.empty() && !(cell.quoted && column.kind == Kind::Aircraft)) continue;
      switch (column.kind) {
        case Kind::Time:
          row.t = Real(line, cell, column);
          haveTime = true;
          if (row.t < 0) Fail(line, cell, column, "time " + Quoted(cell.text, "") + " is negative");
          if (last_ && row.t < last_->first)
            Fail(line, cell, column,
                 "time " + Quoted(cell.text, "") + " goes back from " + RealText(last_->first) + " on line " +
                     std::to_string(last_->second));
          break;
        case Kind::Aircraft:
          if (cell.text.size() > 31) Fail(line, cell, column, "name is longer than 31 bytes");
          row.aircraft = cell.text;
          break;
        case Kind::State:
          row.state = Integer(line, cell, column);
          break;
        case Kind::Sound:
          row.sound = Integer(line, cell, column);
          break;
        case Kind::Camera:
          row.camera = ParseCode(cell.text);
          if (!row.camera)
            Fail(line, cell, column, Quoted(cell.text) + " is not a four-character code");
          break;
        case Kind::Key:
          row.key = Key(line, cell, column);
          break;
        case Kind::Position:
          row.position[column.index] = Real(line, cell, column);
          break;
        case Kind::Angle:
          row.angles[column.index] = Real(line, cell, column);
          break;
        case Kind::Variable: {
          Variable v;
          v.isInteger = column.integer;
          if (v.isInteger)
            v.integer = Integer(line, cell, column);
          else
            v.real = Real(line, cell, column);
          row.variables.emplace_back(column.code, v);
          break;
        }
      }
    }
    if (!haveTime) {
      std::size_t t = 0;
      while (columns_[t].kind != Kind::Time) ++t;
      const int at = t < cells_.size() ? cells_[t].column : 0;
      Fail(line, at, "column 't': no time; every row needs one");
    }
    return row;
  }

  std::string file_;
  std::vector<Column> columns_;
  std::vector<Cell> cells_;
  int line_ = 0;
  bool haveHeader_ = false;
  std::vector<std::string> comments_;              // for the next row
  std::optional<std::pair<double, int>> last_;     // the last row's time and line
  std::size_t rows_ = 0;
};


ScenarioError::ScenarioError(const std::string& file, int line, int column,
                             const std::string& message)
    : std::runtime_error(Where(EscapedText(file), line, column) + ": " + EscapedText(message)),
      file_(file),
      line_(line),
      column_(column),
      message_(EscapedText(message)) {}

Scenario ParseScenario(std::string_view text, const std::string& file) {
  return ScenarioReader(file).Read(text);
}

Scenario ReadScenario(const std::string& path) {
  ScenarioFile file(path);
  Scenario scenario;
  scenario.file = path;
  while (const ScenarioRow* row = file.Next()) scenario.rows.push_back(*row);
  return scenario;
}

// The file's lines, read a buffer at a time, up to the cap.
class ScenarioFile::Lines {
 public:
  explicit Lines(const std::string& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) throw ScenarioError(path, 0, 0, CannotOpenText(errno));
    std::error_code ec;
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size > kMaxScenarioBytes) {
      std::fclose(file_);  // no destructor for a constructor that throws
      throw TooLarge(std::to_string(size));
    }
  }
  ~Lines() { std::fclose(file_); }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  // The next line without its line end; false at the end of the file, and
  // at every call after it. A last line with no end is a line.
  bool Next(std::string& line) {
    line.clear();
    for (;;) {
      if (unread_.empty()) {
        const std::size_t size = std::fread(buffer_, 1, sizeof buffer_, file_);
        if (size == 0) {
          if (std::ferror(file_)) throw ScenarioError(path_, 0, 0, std::string("cannot read: ") + std::strerror(errno));
          return !line.empty();
        }
        read_ += size;
        if (read_ > kMaxScenarioBytes) throw TooLarge("");  // a device that never ends
        unread_ = std::string_view(buffer_, size);
      }
      if (cutter_.Take(unread_, line)) return true;
    }
  }

 private:
  ScenarioError TooLarge(const std::string& size) const {
    return ScenarioError(path_, 0, 0, TooLargeText(size, kMaxScenarioBytes, "a scenario"));
  }

  std::string path_;
  std::FILE* file_ = nullptr;
  char buffer_[1 << 16];
  std::string_view unread_;  // of buffer_
  LineCutter cutter_;
  std::uint64_t read_ = 0;
};

ScenarioFile::ScenarioFile(const std::string& path) : path_(path) {
  // Every error before a frame is flown: the whole file, row by row, kept
  // only as far as its count and times.
  Lines lines(path);
  ScenarioReader reader(path);
  std::string line;
  while (lines.Next(line))
    if (const auto row = reader.Line(line)) {
      if (rows_ == 0) first_ = row->t;
      last_ = row->t;
      ++rows_;
    }
  reader.End();
}

ScenarioFile::~ScenarioFile() = default;

const ScenarioRow* ScenarioFile::Next() {
  if (!lines_) {
    lines_ = std::make_unique<Lines>(path_);
    reader_ = std::make_unique<ScenarioReader>(path_);
  }
  std::string line;
  while (lines_->Next(line))
    if (auto row = reader_->Line(line)) {
      current_ = std::move(*row);
      return &current_;
    }
  return nullptr;
}

}  // namespace host
