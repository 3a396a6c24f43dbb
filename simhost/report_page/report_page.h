// The page of a run: one self-contained HTML file that plots what reached
// the host, written from the objects `simhost run --json` prints. They go
// into the page as they come, so a long run needs no memory for them. The
// page is written to a file of its own beside the target and takes the
// target's name only when it is whole (output_file.h), so a reader never
// sees half a page, and a second run writing the same page is refused.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "output_file.h"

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
  // One object of the run, in the order --json prints them; or the line
  // --json prints for it (JsonLine).
  void Add(const nlohmann::ordered_json& object);
  void AddLine(std::string_view jsonLine);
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
  bool first_ = true;
  std::string error_;
  int exitCode_ = 0;
};

