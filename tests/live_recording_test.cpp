// simhost live's recording: each row lands in its own frame when run reads
// it, every cell reads back as the person typed it, the header grows
// without spoiling earlier rows, and what cannot be recorded is refused
// in the scenario reader's words.
#include "live_recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "flight.h"
#include "scenario.h"

namespace {

using live::Change;
using live::ChangeProblem;
using live::Recording;

// Parses a recording's text with the scenario parser itself, so these tests check that writer and
// parser agree as well as what the text looks like.
host::Scenario Read(const std::string& text) { return host::ParseScenario(text, "recording"); }

TEST(LiveRecording, EachRowFallsInTheFrameItWasMadeIn) {
  // At 3 frames a second a period is 1/3 s, which no finite decimal holds, so the written time
  // must still land in the right frame after rounding. At 0.001 a frame lasts 1000 s, and the last
  // one tested starts near t = 10,000,000,000.
  for (double rate : {20.0, 3.0, 7.5, 60.0, 1000.0, 0.001}) {
    Recording recording({"about"}, rate);
    const long long frames[] = {0, 1, 2, 7, 1000, 123457, 9'999'999};
    for (long long f : frames) recording.Add(f, Change{"thro", "0.5"});
    const host::Scenario s = Read(recording.Text());
    ASSERT_EQ(s.rows.size(), std::size(frames));
    // FrameCount includes the frame at time 0, so a row made in frame 7 must give a count of 8;
    // hence the 1 taken off.
    for (std::size_t i = 0; i < s.rows.size(); ++i)
      EXPECT_EQ(host::FrameCount(0.0, s.rows[i].t, rate) - 1, frames[i]) << "rate " << rate << ", t " << s.rows[i].t;
  }
}

TEST(LiveRecording, CellsReadBackAsTypedAndRowsAsTheFlightHadThem) {
  Recording recording({"Flown by hand", "Plug-ins: a.so"}, 20);
  // These names strain the quoting: a comma, inner quotes, blanks at either end, an empty cell, a
  // leading # and a multi-byte letter.
  const std::string names[] = {"KT-27", "a, b", "say \"hi\"", " lead", "trail\t", "", "#not a comment", "Zoë"};
  std::vector<host::ScenarioRow> flown;
  // This row has a note but no change. It takes index 0, so names[i] is found in row i + 1, the
  // key press in row 9 and the " abc" value in row 10.
  flown.push_back(recording.Add(0, std::nullopt, {"The flight begins."}));
  for (const std::string& name : names) flown.push_back(recording.Add(1, Change{"aircraft", name}));
  flown.push_back(recording.Add(2, Change{"key", "75+1"}));
  flown.push_back(recording.Add(2, Change{" abc", "0.30000000000000004"}));  // a new column, quoted
  flown.push_back(recording.Add(3, Change{"aircraft", "again"}));
  flown.push_back(recording.Add(4, std::nullopt, {"The flight ended here: SIGINT."}));

  const std::string text = recording.Text();
  // Columns stand in order of first use, and the one header covers rows added before the later
  // columns existed.
  EXPECT_EQ(text.rfind("# Flown by hand\n# Plug-ins: a.so\nt,aircraft,key,\" abc\"\n", 0), 0u) << text;
  const host::Scenario s = Read(text);
  ASSERT_EQ(s.rows.size(), flown.size());
  for (std::size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(s.rows[i + 1].aircraft, names[i]);
  EXPECT_EQ(s.rows[9].key, (host::KeyPress{75, 1}));
  ASSERT_EQ(s.rows[10].variables.size(), 1u);
  // This is the double that 0.1 + 0.2 gives. It needs all 17 digits, so a cell rounded on its way
  // through would read back as 0.3.
  EXPECT_EQ(s.rows[10].variables[0].second.real, 0.30000000000000004);
  // What the flight applied is what run reads: the same cells, lines and notes.
  for (std::size_t i = 0; i < flown.size(); ++i) {
    // Add gave out this line number before later columns were known. It still holds because a
    // wider header takes up no more lines.
    EXPECT_EQ(flown[i].line, s.rows[i].line) << i;
    // The comparison is exact: the time as text must parse to the very double the flight used.
    EXPECT_EQ(flown[i].t, s.rows[i].t) << i;
    EXPECT_EQ(flown[i].aircraft, s.rows[i].aircraft) << i;
    EXPECT_EQ(flown[i].comments, s.rows[i].comments) << i;
  }
  EXPECT_EQ(s.rows.front().comments, std::vector<std::string>{"The flight begins."});
  EXPECT_EQ(s.rows.back().comments, std::vector<std::string>{"The flight ended here: SIGINT."});
}

TEST(LiveRecording, TheFileIsTheRecordingAfterEveryRowAndTheCopyFollows) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kt27-live-recording-test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "flight.csv").string();
  const auto file = [&] {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  auto owned = std::make_unique<Recording>(std::vector<std::string>{"about"}, 20.0);
  Recording& recording = *owned;
  std::string why;
  int code = 0;
  ASSERT_TRUE(recording.WriteTo(path, false, &why, &code)) << why;
  EXPECT_FALSE(std::filesystem::exists(path));  // nothing before the flight starts
  recording.Start();
  std::string copy;
  // As the page keeps its copy: the header row replaced, the lines appended.
  const auto follow = [&] {
    const auto delta = recording.TakeDelta();
    if (!delta) return std::string("nothing");
    if (delta->whole) {
      copy = delta->text;
      return std::string("whole");
    }
    if (delta->header) {
      const std::size_t at = copy.find("\nt") + 1;
      copy.replace(at, copy.find('\n', at) - at, *delta->header);
    }
    copy += delta->text;
    return std::string(delta->header ? "header" : "lines");
  };
  EXPECT_EQ(follow(), "whole");
  recording.Add(0, std::nullopt);
  EXPECT_EQ(follow(), "lines");
  recording.Add(1, Change{"thro", "0.8"});  // a new column: the header changes
  EXPECT_EQ(follow(), "header");
  EXPECT_EQ(copy, recording.Text());
  EXPECT_EQ(file(), recording.Text());
  recording.Add(2, Change{"thro", "0.7"});
  recording.Add(2, Change{"thro", "0.6"});
  EXPECT_EQ(follow(), "lines");
  EXPECT_EQ(follow(), "nothing");
  EXPECT_EQ(file(), recording.Text());
  EXPECT_EQ(copy, recording.Text());
  EXPECT_EQ(recording.Rows(), 4u);
  EXPECT_TRUE(recording.WriteError().empty());
  // Rewritten beside itself and renamed: nothing else is left there but its lock.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
  owned.reset();  // Win32 removes no open file
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

  // A flight that never starts (a plug-in that fails to load) leaves the old file as it was.
  const std::string old = file();
  auto again = std::make_unique<Recording>(std::vector<std::string>{"another"}, 20.0);
  ASSERT_TRUE(again->WriteTo(path, true, &why, &code)) << why;
  again->Add(0, std::nullopt, {"The flight begins."});
  again.reset();
  EXPECT_EQ(file(), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

TEST(LiveRecording, WhatCannotBeRecordedIsRefusedInTheReadersWords) {
  const struct {
    Change change;
    const char* problem;  // a part of the reason; empty: recorded
  } cases[] = {
      {{"thro", "0.8"}, ""},
      {{"aircraft", ""}, ""},
      {{"key", "79"}, ""},
      {{"chSw", "1"}, ""},
      {{"zz 9", "-1e-5"}, ""},
      {{"rpm1", "abc"}, "not a number"},
      {{"rpm1", "1e400"}, "out of range"},
      {{"state", "2147483648"}, "32-bit"},
      {{"chSw", "0.5"}, "not an integer"},
      {{"aircraft", std::string(32, 'x')}, "longer than 31 bytes"},
      {{"key", "0"}, "scan code"},
      {{"key", "256"}, "scan code"},
      {{"key", "75+2"}, "scan code"},
      {{"camera", "abc"}, "four-character code"},
      {{"abc", "1"}, "unknown column"},
      {{"thro", ""}, "no value"},
      {{"t", "1"}, "time"},
      {{"aircraft", "a\nb"}, "line break"},
      {{"aircraft", "KT\x1b]0;owned\x07"}, "control characters"},
      {{"aircraft", "KT\x1b[2J"}, "control characters"},
      {{"aircraft", "KT\t27"}, "control characters"},
      {{"aircraft", "KT\x7f"}, "control characters"},
      {{"aircraft", "KT\xc2\x9b" "2J"}, "control characters"},       // C1 CSI
      {{"aircraft", "KT\xe2\x80\xae" "72-"}, "bidi"},             // right-to-left override
      {{"aircraft", "a\xe2\x81\xa6" "b"}, "bidi"},                 // left-to-right isolate
      {{"aircraft", "a\xe2\x80\xa8" "b"}, "separators"},           // line separator
      {{"aircraft", "\xff\xfe"}, "control characters"},              // no UTF-8
      {{"aircraft", "Zo\xc3\xab \xe6\x97\xa5"}, ""},                // letters of any language
  };
  for (const auto& c : cases) {
    const std::string problem = ChangeProblem(c.change);
    if (*c.problem == '\0')
      EXPECT_EQ(problem, "") << c.change.column << " " << c.change.cell;
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos)
          << c.change.column << " " << c.change.cell << ": " << problem;
  }
}

}  // namespace

namespace {

// A start scenario's rows at its first time become changes that, recorded
// and read back, set the same values; a later row does not.
TEST(LiveRecording, StartChangesAreTheFirstTimesRowsAndReadBackTheSame) {
  const host::Scenario s = Read(
      "t,aircraft,state,camera,sound,key,px,py,pz,pitch,heading,rpm1,chSw,thro\n"
      "0.5,\"a, b\",1,intr,2,75+1,0.1,-2,1e+20,0.30000000000000004,-0,800,1,0.2\n"
      "0.5,,,,,,,,,,,,,0.25\n"
      "1,KT-27,,,,,,,,,,2200\n");
  const std::vector<Change> changes = live::StartChanges(s);
  Recording recording({"about"}, 20);
  for (const Change& c : changes) {
    EXPECT_EQ(ChangeProblem(c), "") << c.column << " " << c.cell;
    recording.Add(0, c);
  }
  const host::Scenario back = Read(recording.Text());
  host::ScenarioRow all;  // every cell the recording sets, the last one kept
  for (const host::ScenarioRow& r : back.rows) {
    EXPECT_EQ(r.t, 0.0);
    if (r.aircraft) all.aircraft = r.aircraft;
    if (r.state) all.state = r.state;
    if (r.camera) all.camera = r.camera;
    if (r.sound) all.sound = r.sound;
    if (r.key) all.key = r.key;
    for (int i = 0; i < 3; ++i)
      if (r.position[i]) all.position[i] = r.position[i];
    for (int i = 0; i < 2; ++i)
      if (r.angles[i]) all.angles[i] = r.angles[i];
    for (const auto& v : r.variables) all.variables.push_back(v);
  }
  EXPECT_EQ(all.aircraft, std::optional<std::string>("a, b"));
  EXPECT_EQ(all.state, 1);
  EXPECT_EQ(all.camera, s.rows[0].camera);
  EXPECT_EQ(all.sound, 2);
  EXPECT_EQ(all.key, s.rows[0].key);
  EXPECT_EQ(all.position, s.rows[0].position);
  EXPECT_EQ(all.angles, s.rows[0].angles);
  EXPECT_TRUE(std::signbit(*all.angles[1]));
  ASSERT_EQ(all.variables.size(), 4u);  // rpm1, chSw, thro 0.2, then thro 0.25; none of the row at 1 s
  EXPECT_EQ(all.variables[0].second.real, 800);
  EXPECT_TRUE(all.variables[1].second.isInteger);
  EXPECT_EQ(all.variables[2].second.real, 0.2);
  EXPECT_EQ(all.variables[3].second.real, 0.25);
}

}  // namespace
