// The run's HTML page: its data block holds exactly what --json prints, in
// its compact form, and no text of the run can end that block early. What the page shows is
// checked in a browser (tests/browser).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <vector>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "process_id.h"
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

// The block's chunks of events in columns as one entry per event: [shape,
// frames, values...], or [shape, frames] where its values are its shape's
// last event's.
Json Unchunked(const Json& block) {
  Json out = Json::array();
  for (const Json& x : block) {
    if (!x.is_object() || !x.contains("order")) {
      out.push_back(x);
      continue;
    }
    EXPECT_EQ(x["order"].size(), x["frames"].size());
    std::map<std::string, std::size_t> next;  // by shape: its next place in its columns
    for (std::size_t i = 0; i < x["order"].size(); ++i) {
      const long long o = x["order"][i].get<long long>();
      const long long shape = o < 0 ? -1 - o : o;
      Json e = Json::array({shape, x["frames"][i]});
      if (o >= 0) {
        const std::string key = std::to_string(shape);
        const std::size_t at = next[key]++;
        for (const Json& column : x["columns"].at(key)) e.push_back(column.at(at));
      }
      out.push_back(e);
    }
    for (const auto& [key, used] : next)
      for (const Json& column : x["columns"][key]) EXPECT_EQ(column.size(), used) << "shape " << key;
  }
  return out;
}

// The block's objects as report_page.h tells how to read them back: each
// event as --json has it, but without the "what" the page makes itself.
Json ReadBack(const Json& chunked) {
  const Json block = Unchunked(chunked);
  std::vector<Json> shapes;
  std::vector<std::map<std::size_t, std::pair<int, long long>>> columns;  // by shape: a value's place -> k, count
  Json out = Json::array();
  double rate = 20;
  std::optional<double> first;
  long long frame = 0;
  std::map<std::size_t, Json> lastOf;  // by shape: its last event
  for (const Json& x : block) {
    if (x.is_object() && x.contains("shape") && x.contains("fields")) {
      shapes.resize(std::max(shapes.size(), x["shape"].get<std::size_t>() + 1));
      shapes[x["shape"].get<std::size_t>()] = x;
      columns.resize(shapes.size());
      columns[x["shape"].get<std::size_t>()] = {};
      for (const Json& i : x["numbers"]) columns[x["shape"].get<std::size_t>()][i.get<std::size_t>()] = {0, 0};
      continue;
    }
    if (!x.is_array()) {
      if (x.value("event", "") == "run") rate = x["rate"];
      out.push_back(x);
      continue;
    }
    const Json& s = shapes.at(x[0].get<std::size_t>());
    auto& numbers = columns.at(x[0].get<std::size_t>());
    Json& last = lastOf[x[0].get<std::size_t>()];
    std::size_t place = 0;
    // A value as the block writes it: numbers as changes of a count of 10^-k.
    const auto value = [&](const Json& v) -> Json {
      const auto column = numbers.find(place++);
      if (column == numbers.end()) return v;
      auto& [k, count] = column->second;
      if (v.is_number_integer()) count += v.get<long long>();
      else if (v.contains("v")) return v["v"];
      else {
        k = v["k"].get<int>();
        count = v["n"].get<long long>();
      }
      double scale = 1;
      for (int i = 0; i < k; ++i) scale *= 10;
      return static_cast<double>(count) / scale;
    };
    double t;
    if (x[1].is_array()) {
      frame += x[1][0].get<long long>();
      t = x[1][1];
      if (frame == 0 && !first) first = t;
    } else {
      frame += x[1].get<long long>();
      t = first.value() + static_cast<double>(frame) / rate;
    }
    Json e = {{"t", t}, {"frame", frame}, {"source", s["source"]}, {"event", s["event"]}};
    if (x.size() == 2 && !last.is_null()) {  // the shape's last values again
      for (auto it = last.begin(); it != last.end(); ++it)
        if (!e.contains(it.key())) e[it.key()] = *it;
      last = e;
      out.push_back(e);
      continue;
    }
    std::size_t k = 2;
    for (const Json& name : s["fields"]) {
      if ((name == "set" || name == "read") && s.contains("set")) {
        Json set = Json::object();
        for (const Json& column : s["set"]) set[column.get<std::string>()] = value(x.at(k++));
        e[name.get<std::string>()] = set;
      } else if (s.contains("lists") && s["lists"].contains(name.get<std::string>())) {
        Json list = Json::array();
        for (int n = s["lists"][name.get<std::string>()].get<int>(); n > 0; --n) list.push_back(value(x.at(k++)));
        e[name.get<std::string>()] = list;
      } else {
        e[name.get<std::string>()] = value(x.at(k++));
      }
    }
    if (s["what"] == true) e["what"] = x.at(k++);
    EXPECT_EQ(k, x.size()) << x;
    last = e;
    out.push_back(e);
  }
  return out;
}

// --json's objects, without the "what" that the block left out.
Json AsRead(Json lines, const Json& read) {
  for (std::size_t i = 0; i < lines.size() && i < read.size(); ++i)
    if (!read[i].contains("what")) lines[i].erase("what");
  return lines;
}

// This process's own name: the presets' suites, and make mutants' copies,
// run this test side by side.
std::filesystem::path TempPath(const std::string& name) {
  return std::filesystem::temp_directory_path() / (std::to_string(host::ProcessId()) + "-" + name);
}

TEST(ReportPage, DataBlockHoldsTheObjectsWhateverTheirTexts) {
  const Json objects = Json::array({
      {{"event", "run"}, {"scenario", "a <b> & c.csv"}, {"rate", 20.0}},
      {{"t", 0.0}, {"frame", 0}, {"source", "p</script>"}, {"event", "text"}, {"text", "</script><!--"}, {"duration", 1},
       {"what", "text \"</script><!--\" for 1"}},
      {{"t", 0.05}, {"frame", 1}, {"source", "p</script>"}, {"event", "text"}, {"text", "<\\\"\\"}, {"duration", 2},
       {"what", "text \"<\\\\\\\"\\\\\" for 2"}},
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
  expected[5]["text"] = "bad \xef\xbf\xbd\xef\xbf\xbd bytes";  // as --json prints them
  const Json read = ReadBack(DataBlock(html));
  EXPECT_EQ(read, AsRead(expected, read));
  EXPECT_FALSE(read[1].contains("what"));  // the page makes these texts itself
  EXPECT_FALSE(read[2].contains("what"));
  std::filesystem::remove(path);
}

// An event whose values are all its shape's last event's is -1 - shape in
// its chunk's order, with nothing in the columns; a change that repeats, or
// a value no column counts, is not.
TEST(ReportPage, AnEventLikeItsShapesLastIsItsShapeAlone) {
  Json objects = Json::array({{{"event", "run"}, {"rate", 20.0}}});
  const std::vector<std::pair<Json, Json>> reads = {
      {1, nullptr}, {1, nullptr}, {2, nullptr}, {3, nullptr}, {3, nullptr}, {3, "x"}, {3, "x"}, {-0.0, "x"}, {-0.0, "x"}};
  for (std::size_t f = 0; f < reads.size(); ++f) {
    const auto& [a, b] = reads[f];
    Json read = {{"a", a}, {"b", b}};
    const std::string what = "read a " + (a.is_number_integer() ? a.dump() : std::string("-0")) + ", b " + (b.is_null() ? "unset" : "?");
    objects.push_back({{"t", 0.05 * static_cast<double>(f)}, {"frame", f}, {"source", "p"}, {"event", "reads"}, {"read", read}, {"what", what}});
  }
  objects.push_back(objects.back());  // in the same frame: the shape's number alone
  PageData data;
  std::string text = "[";
  for (const Json& o : objects) text += data.Entries(o);
  const Json block = Json::parse(text + data.Flush() + "]");
  ASSERT_TRUE(block.back().contains("order")) << block.dump();
  const Json& order = block.back()["order"];
  EXPECT_EQ(std::count_if(order.begin(), order.end(), [](const Json& o) { return o.get<int>() < 0; }), 5) << block.dump();
  EXPECT_EQ(block.back()["frames"].back(), 0) << "in the same frame";
  const Json read = ReadBack(block);
  EXPECT_EQ(read, AsRead(objects, read));
}

// Past a chunk's worth of events, and with an object written whole among
// them, the columns still read back to the objects in their order.
TEST(ReportPage, ChunksOfColumnsReadBackInOrder) {
  Json objects = Json::array({{{"event", "run"}, {"rate", 20.0}}});
  for (int f = 0; f < 90000; ++f) {  // 108,000 events: a chunk cut short by the text, a whole one, the rest
    const double t = 0.05 * f;
    objects.push_back({{"t", t}, {"frame", f}, {"source", "p"}, {"event", "view"}, {"pitch", (f % 7) * 0.25},
                       {"heading", f % 3 ? 1.5 : -0.0}, {"what", "?"}});
    if (f % 5 == 0)
      objects.push_back({{"t", t}, {"frame", f}, {"source", "p"}, {"event", "eye"}, {"position", {f % 11, 0.1, f / 9.0}},
                         {"what", "?"}});
    if (f == 30000) objects.push_back({{"event", "text"}, {"text", "whole"}});
  }
  PageData data;
  std::string text = "[";
  for (const Json& o : objects) text += data.Entries(o);
  const Json block = Json::parse(text + data.Flush() + "]");
  EXPECT_EQ(std::count_if(block.begin(), block.end(), [](const Json& x) { return x.contains("order"); }), 3);
  const Json read = ReadBack(block);
  EXPECT_EQ(read, objects);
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
  const Json all = ReadBack(DataBlock(ReadBytes(path)));
  // Beside --json's objects the page alone keeps what each plug-in read in
  // the frames it did something in.
  Json read = Json::array(), reads = Json::array();
  for (const Json& o : all) (o.value("event", "") == "reads" ? reads : read).push_back(o);
  EXPECT_EQ(read, AsRead(lines, read));
  ASSERT_FALSE(reads.empty());
  for (const Json& r : reads)
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const Json& o) {
      return o.value("frame", -1) == r.at("frame") && o.value("source", "") == r.at("source") && o.value("event", "") != "row";
    })) << r.dump();
  const auto cut = std::find_if(lines.begin(), lines.end(), [](const Json& o) { return o.value("event", "") == "write"; });
  ASSERT_NE(cut, lines.end());
  const auto why = std::find_if(reads.begin(), reads.end(), [&](const Json& r) { return r.value("frame", -1) == (*cut)["frame"]; });
  ASSERT_NE(why, reads.end());
  EXPECT_EQ((*why)["read"]["oilT"], 20);
  EXPECT_EQ((*why)["read"]["thro"], (*cut)["before"]);
  EXPECT_FALSE(why->contains("what")) << "the page makes its text from the values";
  // Compact: no event is an object, and no name of a field is repeated.
  const Json block = DataBlock(ReadBytes(path));
  EXPECT_EQ(std::count_if(block.begin(), block.end(), [](const Json& x) { return x.is_object() && !x.contains("shape") && !x.contains("order"); }), 2);

  const Outcome text = Simhost("run --force --html " + html + " " + scenario + " " + plugins);
  EXPECT_EQ(text.status, 0);
  EXPECT_THAT(text.output, HasSubstr("warnings  enginewatch  \"Oil T too low!\" 4 times"));
  EXPECT_EQ(ReadBack(DataBlock(ReadBytes(path))), all);
  std::filesystem::remove(path);

  // A page that cannot be written stops the run before its flight.
  const std::string nowhere = (TempPath("kt27-no-such-dir") / "page.html").string();
  const Outcome bad = Simhost("run --html " + Quote(nowhere) + " " + scenario + " " + plugins);
  EXPECT_EQ(bad.status, 4);
  EXPECT_THAT(bad.output, HasSubstr("simhost: " + nowhere + ": cannot write: "));
  EXPECT_THAT(bad.output, Not(HasSubstr("warnings")));
}

// The files in a folder of the test's own, after a run: the page alone,
// never a part of one.
std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::filesystem::path FreshFolder(const std::string& name) {
  const auto dir = TempPath(name + "-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  return dir;
}

// A plug-in that ends the process mid-flight leaves the page of the run up
// to there, whole.
TEST(ReportPageWhole, ACrashLeavesThePageUpToThere) {
  const auto dir = FreshFolder("kt27-page-crash");
  const std::string scenario = (dir / "three.csv").string();
  std::ofstream(scenario) << "t,aircraft\n0,KT-27\n0.1\n";
  const auto page = dir / "page.html";
  const Outcome o = Simhost("run -q --html " + Quote(page.string()) + " " + Quote(scenario) + " " +
                            Quote(FaultyPath("third_update_crash")));
  EXPECT_EQ(o.status, 3) << o.output;
  const Json data = ReadBack(DataBlock(ReadBytes(page)));
  EXPECT_EQ(data.front()["event"], "run");
  EXPECT_NE(data.back()["event"], "summary");  // the run ended before it
  EXPECT_THAT(ReadBytes(page), HasSubstr("</html>"));
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"page.html", "three.csv"}));
  std::filesystem::remove_all(dir);
}

#if !defined(_WIN32)
// The page's summary fact of that term, or null.
Json SummaryFact(const Json& data, const std::string& term) {
  const Json& summary = data.back();
  if (summary["event"] != "summary") return nullptr;
  for (const Json& fact : summary["facts"])
    if (fact["term"] == term) return fact;
  return nullptr;
}

// A run of two million frames, long enough to be cut short.
std::string LongScenario(const std::filesystem::path& dir) {
  const std::string path = (dir / "long.csv").string();
  std::ofstream(path) << "t,aircraft,sound,eCHT,rpm1,oilT,chSw\n0,KT-27,1,200,1000,60,0\n100000\n";
  return path;
}

// What a shell says of a run that something stops from outside.
struct Stopped {
  int status;
  std::string out, err;
};

Stopped RunStopped(const std::filesystem::path& dir, const std::string& how) {
  const std::string page = Quote((dir / "page.html").string()), out = Quote((dir / "out").string()),
                    err = Quote((dir / "err").string()), status = Quote((dir / "status").string());
  const std::string run = std::string("'") + KT27_SIMHOST + "' run --html " + page + " " +
                          Quote(LongScenario(dir)) + " " + Quote(PluginPath("enginewatch"));
  std::string command;
  if (how == "pipe")  // a reader that reads one line and goes away
    command = "(" + run + " 2>" + err + "; echo $? >" + status + ") | head -1 >" + out;
  else
    command = run + " >" + out + " 2>" + err + " & p=$!; sleep 1; kill -" + how + " $p; wait $p; echo $? >" + status;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  Stopped s{std::stoi(ReadBytes(dir / "status")), ReadBytes(dir / "out"), ReadBytes(dir / "err")};
  std::filesystem::remove(dir / "status");
  std::filesystem::remove(dir / "out");
  std::filesystem::remove(dir / "err");
  return s;
}

// A signal, or a reader that went away, ends the run between frames: the
// report and the page close with the frame it stopped at, standard error
// says the same, and the exit code says why.
TEST(ReportPageWhole, ARunCutShortSaysWhereInEveryReport) {
  const struct {
    std::string how;
    int status;
    std::string why;
  } cases[] = {
      {"INT", 130, "SIGINT"},
      {"TERM", 143, "SIGTERM"},
      {"HUP", 129, "SIGHUP"},
      {"pipe", 4, "the output could not be written: Broken pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const auto dir = FreshFolder("kt27-page-cut");
    const Stopped s = RunStopped(dir, c.how);
    EXPECT_EQ(s.status, c.status) << s.err;
    const std::string line = "the run was cut short at frame ";
    EXPECT_THAT(s.err, HasSubstr("simhost: " + line));
    EXPECT_THAT(s.err, HasSubstr(": " + c.why + "\n"));
    EXPECT_EQ(std::count(s.err.begin(), s.err.end(), '\n'), 1) << s.err;
    if (c.how != "pipe") {
      EXPECT_THAT(s.out, HasSubstr("  cut short  " + line));
    }
    const Json data = DataBlock(ReadBytes(dir / "page.html"));
    const Json fact = SummaryFact(data, "cut short");
    ASSERT_FALSE(fact.is_null()) << data.back().dump();
    EXPECT_EQ(fact["fault"], true);
    const std::string text = fact["lines"][0]["text"];
    EXPECT_THAT(s.err, HasSubstr(text));
    // The frames flown are the frames reported.
    EXPECT_EQ(text.find(line + std::to_string(data.back()["frames"].get<long long>()) + " "), 0u) << text;
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"long.csv", "page.html"}));
    std::filesystem::remove_all(dir);
  }
}

// Two runs writing one page at once: the second is refused at its start,
// --force or not, and the page is the whole page of the first, never a mix.
TEST(ReportPageWhole, TwoRunsOnOnePageLeaveOneWholePage) {
  const auto dir = FreshFolder("kt27-page-two");
  const std::string page = Quote((dir / "page.html").string());
  const std::string run = std::string("'") + KT27_SIMHOST + "' run -q --force --html " + page + " " +
                          Quote(LongScenario(dir)) + " " + Quote(PluginPath("enginewatch"));
  const std::string command = run + " & p=$!; sleep 1; " + run + " 2>" + Quote((dir / "second.err").string()) +
                              "; kill -INT $p; wait $p";
  EXPECT_EQ(std::system(command.c_str()), 130 << 8) << command;
  EXPECT_THAT(ReadBytes(dir / "second.err"), HasSubstr("another simhost writes it (process "));
  const std::string html = ReadBytes(dir / "page.html");
  std::size_t ends = 0;
  for (std::size_t at = 0; (at = html.find("</html>", at)) != std::string::npos; ++at) ++ends;
  EXPECT_EQ(ends, 1u);
  const Json data = DataBlock(html);
  EXPECT_EQ(data.back()["event"], "summary");
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"long.csv", "page.html", "second.err"}));
  std::filesystem::remove_all(dir);
}
#endif

}  // namespace
