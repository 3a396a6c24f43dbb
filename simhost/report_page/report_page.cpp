#include "report_page.h"

#include "json_line.h"
#include "report_page_template.h"
#include "exit_codes.h"
#include "text.h"

namespace {

// The --json line as the page's data block holds it: every '<' written as a
// JSON escape, so that no text can end the script element.
std::string PageJson(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == '<')
      out += "\\u003c";  // only ever inside a string: JSON has no '<' of its own
    else
      out += c;
  }
  return out;
}

}  // namespace

ReportPage::~ReportPage() = default;  // a page never closed is no page: its part goes

bool ReportPage::Open(const std::string& path, bool replace) {
  if (!file_.Take("--html", path, replace, &error_, &exitCode_)) return false;
  if (!file_.Begin()) {
    error_ = file_.Error();
    exitCode_ = exit_code::kToolFailed;
    return false;
  }
  open_ = true;
  file_.Write(report_page_template::kHead);
  file_.Write("[\n");
  return true;
}

void ReportPage::Add(const nlohmann::ordered_json& object) { AddLine(JsonLine(object)); }

void ReportPage::AddLine(std::string_view jsonLine) {
  if (!open_) return;
  if (!first_) file_.Write(",\n");
  first_ = false;
  file_.Write(PageJson(jsonLine));
}

bool ReportPage::Close() {
  if (!open_) return false;
  open_ = false;
  file_.Write("\n]");
  file_.Write(report_page_template::kTail);
  if (file_.Commit()) return true;
  error_ = file_.Error();
  exitCode_ = exit_code::kToolFailed;
  return false;
}

void ReportPage::CloseAfterCrash() {
  if (!open_) return;
  open_ = false;
  file_.Write("\n]");
  file_.Write(report_page_template::kTail);
  file_.CommitAfterCrash();
}
