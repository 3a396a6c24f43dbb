// The run's HTML page: its data block holds exactly what --json prints, and
// no text of the run can end that block early. What the page shows is
// checked in a browser (tests/browser).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "report_page.h"
#include "plugin_host.h"
#include "simhost_process.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::ordered_json;

// The page's data block: everything between its script tags, as the
// browser's parser would end it.
Json DataBlock(const std::string& page) {
  const std::string open = "<script id=\"run-data\" type=\"application/json\">";
  const std::size_t begin = page.find(open);
  if (begin == std::string::npos) throw std::runtime_error("no data block");
  const std::size_t start = begin + open.size();
  return Json::parse(page.substr(start, page.find("</script", start) - start));
}

std::filesystem::path TempPath(const std::string& name) {
  return std::filesystem::temp_directory_path() / name;
}

TEST(ReportPage, DataBlockHoldsTheObjectsWhateverTheirTexts) {
  const Json objects = Json::array({
      {{"event", "run"}, {"scenario", "a <b> & c.csv"}},
      {{"event", "text"}, {"text", "</script><script>alert(1)</script>"}},
      {{"event", "text"}, {"text", "<!-- <script>"}},
      {{"event", "text"}, {"text", std::string("bad \xff\xfe bytes")}},
      {{"event", "summary"}, {"frames", 3}},
  });
  const auto path = TempPath("kt27_html_page_test.html");
  {
    ReportPage page;
    ASSERT_TRUE(page.Open(path.string())) << page.Error();
    for (const auto& o : objects) page.Add(o);
    ASSERT_TRUE(page.Close()) << page.Error();
  }
  const std::string html = ReadBytes(path);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_THAT(html, HasSubstr("</html>"));
  EXPECT_THAT(html, Not(HasSubstr("@RUN_DATA@")));

  Json expected = objects;
  expected[3]["text"] = "bad \xef\xbf\xbd\xef\xbf\xbd bytes";  // as --json prints them
  EXPECT_EQ(DataBlock(html), expected);
  std::filesystem::remove(path);
}

TEST(ReportPage, AFileThatCannotBeWrittenIsNamed) {
  const std::string path = (TempPath("kt27-no-such-dir") / "page.html").string();
  ReportPage page;
  EXPECT_FALSE(page.Open(path));
  EXPECT_THAT(page.Error(), HasSubstr(path + ": cannot write: "));
}

TEST(SimhostRunHtml, ThePageHoldsTheJsonLinesBesideTheReportOrInsteadOfIt) {
  const std::string scenario = Quote(std::string(KT27_SCENARIO_DIR) + "/cold-oil-run-up.csv");
  const std::string plugins = Quote(PluginPath("eyepoint")) + " " + Quote(PluginPath("enginewatch"));
  const Outcome json = Simhost("run --json " + scenario + " " + plugins);
  ASSERT_EQ(json.status, 0) << json.output;
  Json lines = Json::array();
  std::istringstream in(json.output);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line != "\r") lines.push_back(Json::parse(line));

  const auto path = TempPath("kt27_html_run_test.html");
  const std::string html = Quote(path.string());
  const Outcome quiet = Simhost("run -q --html " + html + " " + scenario + " " + plugins);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
  EXPECT_EQ(DataBlock(ReadBytes(path)), lines);

  const Outcome text = Simhost("run --html " + html + " " + scenario + " " + plugins);
  EXPECT_EQ(text.status, 0);
  EXPECT_THAT(text.output, HasSubstr("warnings  enginewatch  \"Oil T too low!\" 4 times"));
  EXPECT_EQ(DataBlock(ReadBytes(path)), lines);
  std::filesystem::remove(path);

  // A page that cannot be written stops the run before its flight.
  const std::string nowhere = (TempPath("kt27-no-such-dir") / "page.html").string();
  const Outcome bad = Simhost("run --html " + Quote(nowhere) + " " + scenario + " " + plugins);
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.output, HasSubstr("simhost: " + nowhere + ": cannot write: "));
  EXPECT_THAT(bad.output, Not(HasSubstr("warnings")));
}

}  // namespace
