#include "report_page.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "json_line.h"
#include "report_page_template.h"
#include "process_id.h"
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

ReportPage::~ReportPage() {
  // A page never closed is no page.
  if (!file_) return;
  std::fclose(file_);
  std::remove(partial_.c_str());
}

bool ReportPage::Open(const std::string& path) {
  path_ = path;
  partial_ = host::PartNameBeside(path);
  file_ = std::fopen(partial_.c_str(), "wb");
  if (!file_) {
    error_ = host::EscapedText(path) + ": cannot write: " + std::strerror(errno);
    return false;
  }
  Write(report_page_template::kHead);
  Write("[\n");
  return true;
}

bool ReportPage::Rename() const { return host::ReplaceWithPart(partial_.c_str(), path_.c_str()); }

void ReportPage::Add(const nlohmann::ordered_json& object) { AddLine(JsonLine(object)); }

void ReportPage::AddLine(std::string_view jsonLine) {
  if (!file_) return;
  if (!first_) Write(",\n");
  first_ = false;
  Write(PageJson(jsonLine));
}

bool ReportPage::Close() {
  if (!file_) return false;
  Write("\n]");
  Write(report_page_template::kTail);
  if (std::fclose(file_) != 0 && !writeError_) writeError_ = errno ? errno : EIO;
  file_ = nullptr;
  if (!writeError_ && !Rename()) writeError_ = errno ? errno : EIO;
  if (!writeError_) return true;
  std::remove(partial_.c_str());
  error_ = host::EscapedText(path_) + ": cannot write: " + std::strerror(writeError_);
  return false;
}

void ReportPage::CloseAfterCrash() {
  if (!file_) return;
  Write("\n]");
  Write(report_page_template::kTail);
  std::fclose(file_);
  file_ = nullptr;
  Rename();
}

void ReportPage::Write(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() && !writeError_)
    writeError_ = errno ? errno : EIO;
}

