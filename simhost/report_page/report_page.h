// The page of a run: one self-contained HTML file that plots what reached
// the host, written from the objects `simhost run --json` prints. They go
// into the page as they come, so a long run needs no memory for them.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

class ReportPage {
 public:
  ReportPage() = default;
  ReportPage(const ReportPage&) = delete;
  ReportPage& operator=(const ReportPage&) = delete;
  ~ReportPage();

  // Creates or empties the file and writes the page up to the data; on
  // failure returns false and Error() says why.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // One object of the run, in the order --json prints them; or the line
  // --json prints for it (JsonLine).
  void Add(const nlohmann::ordered_json& object);
  void AddLine(std::string_view jsonLine);
  // Writes the rest of the page and closes the file; false if anything
  // could not be written.
  bool Close();
  // For a plug-in that ends the process mid-flight: the page closes on the
  // objects it has, so that the run up to there can still be looked at.
  void CloseAfterCrash();
  const std::string& Error() const { return error_; }

 private:
  void Write(std::string_view text);  // keeps the first error for Close

  std::FILE* file_ = nullptr;
  std::string path_;
  bool first_ = true;
  int writeError_ = 0;
  std::string error_;
};

