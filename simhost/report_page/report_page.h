// The page of a run: one self-contained HTML file that plots what reached
// the host, written from the objects `simhost run --json` prints. They go
// into the page as they come, so a long run needs no memory for them, and
// compactly (PageData below), so that a long run's page stays light. The
// page is written to a file of its own beside the target and takes the
// target's name only when it is whole (output_file.h), so a reader never
// sees half a page, and a second run writing the same page is refused.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "output_file.h"

// The page's data block: a JSON array of the run's objects, each event in
// a compact form that the page reads back to exactly the object --json
// prints. An event {"t", "frame", "source", "event", fields..., "what"}
// is its shape, its frames since the last event and its field values (in
// columns, below):
//   - its shape, defined once by an object {"shape": n, "event", "source",
//     "fields": [names], "set": [the column names of its "set" or "read"],
//     "lists": {field: length}, "what": kept}, says what the values are, so
//     no name is repeated; a short list of numbers (the eye's position) is
//     a value per element;
//   - "t" is left out where it is the run's time of the frame (the first
//     frame's time plus frame / rate, as the flight reckons it); where it is
//     not, the frame count is [frames, t];
//   - "what" is left out where the page makes the very same text from the
//     values (rows, the eye, the view, writes, texts, sounds, animations):
//     the one text of each event that a long run repeats most;
//   - a value that is a number in a shape's first event ("numbers": its
//     places) is written as the change of its count of 10^-k since the
//     shape's last event, k the least (at most 9) that makes the value's
//     shortest decimal whole; {"k", "n"} starts the count anew (or at a
//     larger k), {"v": value} is a value that is no such number. The page
//     divides the count by 10^k, which gives the very double again; any
//     other double is written without a trailing ".0";
//   - the events go in chunks of up to kChunk, in columns, so that the
//     page's JSON.parse makes a few long arrays and not one per event:
//     {"order": [an event's shape, or -1 - shape where its values are all
//     its shape's last event's], "frames": [its frames since the last
//     event, or [frames, t]], "columns": {shape: [one array per value, of
//     the shape's events in the chunk that have values, in order]}}.
// Everything else (the run, the summary) is the object itself.
class PageData {
 public:
  // The block's next entries for one object, with the separators before them.
  std::string Entries(const nlohmann::ordered_json& object);
  // The events still held, as the block's last entries: at the block's end.
  std::string Flush();

 private:
  // A value of a shape that was a number in its first event.
  struct Column {
    bool number = false;
    bool known = false;  // count holds the last value, at scale k
    int k = 0;
    long long count = 0;
    std::string Next(const nlohmann::ordered_json& value);
  };
  std::optional<std::string> Compact(const nlohmann::ordered_json& object);
  std::string Separator();
  static constexpr std::size_t kChunk = 65536;  // events: a few MB held at most
  std::size_t held_ = 0;  // events in the chunk
  std::string order_, frames_;
  std::vector<std::vector<std::string>> chunk_;  // by shape: its columns so far, each "v,v,..."
  std::vector<int> present_;  // the shapes with values in the chunk, in first-seen order
  std::vector<char> inChunk_;  // by shape: among present_
  std::vector<std::vector<Column>> columns_;  // by shape
  std::vector<std::optional<std::vector<std::string>>> last_;  // by shape: its last event's values as written
  std::optional<double> rate_;
  std::optional<double> firstTime_;  // of frame 0
  long long lastFrame_ = 0;
  std::unordered_map<std::string, int> shapes_;
  bool first_ = true;
};

class ReportPage {
 public:
  ReportPage() = default;
  ReportPage(const ReportPage&) = delete;
  ReportPage& operator=(const ReportPage&) = delete;
  ~ReportPage();

  // Takes `path` (an existing page only if `replace`), creates the page's
  // file beside it and writes the page up to the data; on failure returns
  // false, Error() says why and ExitCode() how.
  bool Open(const std::string& path, bool replace = false);
  bool IsOpen() const { return open_; }
  // One object of the run, in the order --json prints them.
  void Add(const nlohmann::ordered_json& object);
  // Writes the rest of the page, closes the file and gives it the target's
  // name; false, and no page, if anything could not be written.
  bool Close();
  // For a plug-in that ends the process mid-flight: the page closes on the
  // objects it has, so that the run up to there can still be looked at.
  void CloseAfterCrash();
  const std::string& Error() const { return error_; }
  int ExitCode() const { return exitCode_; }

 private:
  output::OutputFile file_;
  bool open_ = false;
  PageData data_;
  std::string error_;
  int exitCode_ = 0;
};

