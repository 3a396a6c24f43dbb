// Scenarios: the CSV reader and its errors, flying scenarios through the real
// plug-ins, the bundled scenarios, and simhost run's exit codes.
#include "scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "flight.h"
#include "flight_text.h"
#include "kt27_version.h"
#include "plugin_host.h"
#include "scenario_support.h"
#include "simhost_process.h"

namespace {

using host::FlightEvent;
using host::FlightSummary;
using host::ParseScenario;
using host::RealText;
using host::Scenario;
using host::ScenarioError;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// ---------------------------------------------------------------- reader

TEST(ScenarioReader, ReadsEveryKindOfColumn) {
  const Scenario s = ParseScenario(
      "\xEF\xBB\xBF# a comment before the header\r\n"
      "t, aircraft, state, camera, sound, key, px, py, pz, pitch, heading, rpm1, chSw, vsi_, \"ab "
      "c\"\r\n"
      "\r\n"
      "0, \"KT-27\", 1, intr, 0, 75, 1.5, -2, 3e2, 0.1, -3.14, 2400, 1, -250.5, 7\r\n"
      "  # indented comment\n"
      "\t#a second # line \n"
      "0.5, \"say \"\"hi\"\", twice\", , cock, , 80+1\n"
      "0.5, \"\", -7, \"\", 1, 79+0, , , , , , , , +5\n"
      "1\n",
      "test.csv");
  // Two rows share the time 0.5 and both are kept: equal times are allowed, and a row is not
  // merged with the one before it. An ASSERT, since the checks below index up to rows[3].
  ASSERT_EQ(s.rows.size(), 4u);

  const auto& first = s.rows[0];
  EXPECT_EQ(first.line, 4);
  EXPECT_EQ(first.t, 0.0);
  EXPECT_EQ(first.aircraft, "KT-27");
  EXPECT_EQ(first.state, 1);
  EXPECT_EQ(first.camera, fourcc("intr"));
  EXPECT_EQ(first.sound, 0);
  // A scan code without a suffix gets 0 as its second part, so "75" equals what "75+0" would give;
  // "80+1" in the next row gives 1.
  EXPECT_EQ(first.key, (host::KeyPress{75, 0}));
  EXPECT_EQ(first.position[0], 1.5);
  EXPECT_EQ(first.position[1], -2.0);
  EXPECT_EQ(first.position[2], 300.0);
  EXPECT_EQ(first.angles[0], 0.1);
  EXPECT_EQ(first.angles[1], -3.14);
  // Columns that are not the scenario's own become variables, in header order: rpm1, chSw, vsi_
  // and "ab c". The indexes below rely on that order.
  ASSERT_EQ(first.variables.size(), 4u);
  EXPECT_EQ(first.variables[0].first, fourcc("rpm1"));
  EXPECT_FALSE(first.variables[0].second.isInteger);
  EXPECT_EQ(first.variables[0].second.real, 2400.0);
  EXPECT_EQ(first.variables[1].first, fourcc("chSw"));
  // Nothing in the header types chSw, yet its cell is read as an integer: it is one of the host's
  // int32 variables. rpm1, just as bare, becomes a real.
  EXPECT_TRUE(first.variables[1].second.isInteger);
  EXPECT_EQ(first.variables[1].second.integer, 1);
  EXPECT_EQ(first.variables[2].second.real, -250.5);
  // A code may contain a blank if the header cell is quoted. The blanks between a comma and the
  // opening quote do not belong to the name, or the code would be longer than four characters.
  EXPECT_EQ(first.variables[3].first, fourcc("ab c"));
  EXPECT_THAT(first.comments, IsEmpty());  // the comment before the header is no row's

  // Quotes escaped, commas kept; empty and missing cells set nothing.
  const auto& second = s.rows[1];
  EXPECT_EQ(second.line, 7);
  EXPECT_EQ(second.aircraft, "say \"hi\", twice");
  // The cell is blank, and a blank cell leaves the state unset, which is not the same as setting
  // it to 0. The row also ends after its key cell, so the position and all variables stay unset as
  // well.
  EXPECT_FALSE(second.state);
  EXPECT_EQ(second.camera, fourcc("cock"));
  EXPECT_EQ(second.key, (host::KeyPress{80, 1}));
  EXPECT_FALSE(second.position[0]);
  EXPECT_TRUE(second.variables.empty());
  // Blanks before the # and around the text are dropped, while a second # inside the text stays.
  // Both comments belong to the row that follows them; the check after this one makes sure they
  // are not handed on to the row after that.
  EXPECT_THAT(second.comments, ElementsAre("indented comment", "a second # line"));
  EXPECT_THAT(s.rows[2].comments, IsEmpty());

  // A quoted empty cell reads differently by column: here the aircraft compares equal to the empty
  // text, while the camera's quoted empty cell in the same row leaves the camera unset.
  EXPECT_EQ(s.rows[2].aircraft, "");
  EXPECT_FALSE(s.rows[2].camera);
  EXPECT_EQ(s.rows[2].state, -7);
  EXPECT_EQ(s.rows[2].key, (host::KeyPress{79, 0}));
  // Blank cells add no entry, so an index into variables is a place among the cells that were set,
  // not a column number. Here the row's last cell is entry 0.
  ASSERT_EQ(s.rows[2].variables.size(), 1u);
  // A leading plus sign is accepted in a number.
  EXPECT_EQ(s.rows[2].variables[0].second.real, 5.0);
  // The last row is a bare time. Cells may be missing at the end of a row, but the time may not.
  EXPECT_EQ(s.rows[3].t, 1.0);
}

// A column may state its variable's type; without one a code is a double,
// but for the host's own int32 variables.
TEST(ScenarioReader, ATypedColumnSetsItsVariablesType) {
  // The cells are chosen so that the type cannot come from how the number is written: 2 and 5 have
  // no decimal point, yet they must become reals under flap:real and the bare rpm1.
  const Scenario s = ParseScenario("t, gear:int, flap:real, mfSS:int, rpm1\n0, -3, 2, 4, 5\n", "test.csv");
  const auto& v = s.rows.at(0).variables;
  ASSERT_EQ(v.size(), 4u);
  // The suffix is cut off before the code is made: gear:int sets the variable gear. This is also
  // why gear and gear:int in one header count as the same column twice.
  EXPECT_EQ(v[0].first, fourcc("gear"));
  EXPECT_TRUE(v[0].second.isInteger);
  EXPECT_EQ(v[0].second.integer, -3);
  EXPECT_EQ(v[1].first, fourcc("flap"));
  EXPECT_FALSE(v[1].second.isInteger);
  EXPECT_EQ(v[1].second.real, 2.0);
  EXPECT_TRUE(v[2].second.isInteger);
  EXPECT_FALSE(v[3].second.isInteger);
}

TEST(ScenarioReader, RejectsBadInputNamingLineAndColumn) {
  // Both tails begin with the closing quote of the cell being quoted, so a case writes its message
  // as the cell's text followed by the tail. Where a cell is shortened, the dots and the byte
  // count come after that quote, and substr(1) then drops the tail's own quote.
  const std::string unknown =
      "': neither a scenario column nor a four-character variable code (typed as gear:int or gear:real)";
  const std::string noScanCode = "' is not a scan code (1 to 255, optionally followed by +0 or +1)";
  // Many columns, the last one a second rpm1; and cells too long to quote whole.
  std::string wide = "t,rpm1";
  // Builds 30,000 distinct four-character codes: two letters, then two digits padded by adding 100
  // and cutting the leading 1. For i = 2705 that is 'b' (2705 / 2600 = 1), 'b' (27 % 26 = 1) and
  // "05", so "bb05". The first letter gets no further than 'l' (29999 / 2600 = 11), and the third
  // character is a digit, so none of them equals rpm1 and the duplicate found is the one a case
  // appends.
  for (int i = 0; i < 30000; ++i)
    wide += std::string{',', static_cast<char>('a' + i / 2600), static_cast<char>('a' + i / 100 % 26)} +
            std::to_string(100 + i % 100).substr(1);
  // 2 << 20 is 2,097,152 bytes. With the x in front a cell has 2,097,153, and with the three-byte
  // dash 2,097,155, the counts the messages give. A message quotes at most 64 bytes of such a
  // cell: x and 63 sevens, or the dash and 61 sevens. It cuts earlier rather than split a
  // character, so 63 w's and a dash are quoted as the 63 w's.
  const std::string huge(2 << 20, '7');
  const struct {
    std::string csv;
    // The place is file:line:column, with the column counted in bytes from 1 at the cell's first
    // character after any blanks: in "0, 1.5.2" the cell starts at 4. In "t,rpm1,rpm1" the second
    // rpm1 starts at 8. When a row ends before its time cell there is no column to name, and the
    // message gives the line alone. Header errors quote a name with its type, as in 'gear:bool',
    // while cell errors name the code alone, as in 'gear'.
    std::string message;
  } cases[] = {
      {wide + ",rpm1\n0\n", "test.csv:1:" + std::to_string(wide.size() + 2) + ": column 'rpm1' appears twice"},
      {"t,rpm1\n0,x" + huge + "\n",
       "test.csv:2:3: column 'rpm1': 'x" + huge.substr(0, 63) + "...' (2097153 bytes) is not a number"},
      {"t,\xE2\x80\x94" + huge + "\n0\n",
       "test.csv:1:3: unknown column '\xE2\x80\x94" + huge.substr(0, 61) + "...' (2097155 bytes)" + unknown.substr(1)},
      {"t," + std::string(63, 'w') + "\xE2\x80\x94\n0\n",  // cut before the dash, not inside it
       "test.csv:1:3: unknown column '" + std::string(63, 'w') + "...' (66 bytes)" + unknown.substr(1)},
      {"t,throttle\n0,1\n", "test.csv:1:3: unknown column 'throttle" + unknown},
      {"t,rpm\n0,1\n", "test.csv:1:3: unknown column 'rpm" + unknown},
      {"t,rpm1,rpm1\n0,1,2\n", "test.csv:1:8: column 'rpm1' appears twice"},
      {"t,gear,gear:int\n0,1,2\n", "test.csv:1:8: column 'gear:int' appears twice"},
      {"t,gear:bool\n0,1\n", "test.csv:1:3: unknown column 'gear:bool" + unknown},
      {"t,gea:int\n0,1\n", "test.csv:1:3: unknown column 'gea:int" + unknown},
      {"t,chSw:real\n0,1\n",
       "test.csv:1:3: column 'chSw:real': chSw is an int32 variable of the host's, whatever a request says"},
      {"t,gear:int\n0,1.5\n", "test.csv:2:3: column 'gear': '1.5' is not an integer"},
      {"rpm1,oilT\n0,1\n", "test.csv:1:1: no column 't' in the header"},
      {"t,,rpm1\n0,1\n", "test.csv:1:3: empty column name"},
      {"t,rpm1\n0,2o00\n", "test.csv:2:3: column 'rpm1': '2o00' is not a number"},
      {"t,rpm1\n0,1200rpm\n", "test.csv:2:3: column 'rpm1': '1200rpm' is not a number"},
      {"t,rpm1\n0,1,5\n", "test.csv:2:5: more cells than the header's 2 columns"},
      {"t,rpm1\n0, 1.5.2\n", "test.csv:2:4: column 'rpm1': '1.5.2' is not a number"},
      {"t,oilT\n0,nan\n", "test.csv:2:3: column 'oilT': 'nan' is not a finite number"},
      {"t,oilT\n0,-inf\n", "test.csv:2:3: column 'oilT': '-inf' is not a finite number"},
      {"t,oilT\n0,1e999\n", "test.csv:2:3: column 'oilT': '1e999' is out of range"},
      {"t,oilT\n0,0x10\n", "test.csv:2:3: column 'oilT': '0x10' is not a number"},
      {"t,oilT\n0,\"1,5\"\n", "test.csv:2:3: column 'oilT': '1,5' is not a number"},
      {"t\n1\n0.5\n", "test.csv:3:1: column 't': time 0.5 goes back from 1 on line 2"},
      {"t\n-1\n", "test.csv:2:1: column 't': time -1 is negative"},
      {"t,rpm1\n0,1\n,2\n", "test.csv:3:1: column 't': no time; every row needs one"},
      {"rpm1,t\n1\n", "test.csv:2: column 't': no time; every row needs one"},
      {"t\nsoon\n", "test.csv:2:1: column 't': 'soon' is not a number"},
      {"t,chSw\n0,1.5\n", "test.csv:2:3: column 'chSw': '1.5' is not an integer"},
      {"t,state\n0,3000000000\n",
       "test.csv:2:3: column 'state': '3000000000' is outside the 32-bit integer range"},
      {"t,sound\n0,on\n", "test.csv:2:3: column 'sound': 'on' is not an integer"},
      {"t,key\n0,0\n", "test.csv:2:3: column 'key': '0" + noScanCode},
      {"t,key\n0,256\n", "test.csv:2:3: column 'key': '256" + noScanCode},
      {"t,key\n0,75+2\n", "test.csv:2:3: column 'key': '75+2" + noScanCode},
      {"t,key\n0,left\n", "test.csv:2:3: column 'key': 'left" + noScanCode},
      {"t,key\n0,+1\n", "test.csv:2:3: column 'key': '+1" + noScanCode},
      {"t,camera\n0,int\n", "test.csv:2:3: column 'camera': 'int' is not a four-character code"},
      {"t,camera\n0,intro\n",
       "test.csv:2:3: column 'camera': 'intro' is not a four-character code"},
      {"t,aircraft\n0,A-name-of-thirty-two-bytes-long!\n",
       "test.csv:2:3: column 'aircraft': name is longer than 31 bytes"},
      {"t,aircraft\n0,\"KT-27\n", "test.csv:2:3: unterminated quoted cell"},
      {"t,aircraft\n0,\"KT\"-27\n", "test.csv:2:7: text after a closing quote"},
      {"t,aircraft\n0,KT\"27\n", "test.csv:2:5: quote inside an unquoted cell"},
      {"# only a comment\n\n", "test.csv: no header row"},
      {"t,rpm1\n# no rows\n", "test.csv: no rows after the header"},
  };
  for (const auto& c : cases) {
    // Cut to 100 bytes, since some of these texts are over 2 MB and the trace is printed whole
    // with a failure.
    SCOPED_TRACE(c.csv.substr(0, 100));
    try {
      ParseScenario(c.csv, "test.csv");
      // Reached when the parser returns without throwing. The failure is recorded and the loop
      // goes on, so one accepted text does not hide the results of the later cases.
      ADD_FAILURE() << "accepted";
    } catch (const ScenarioError& e) {
      // The whole message is compared and not a part of it, so a change to the wording, the
      // quoting or the counted place in the reader has to be made here too.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Every way a line or a file may end, read as run reads a file (checked
// whole, then row by row) and as text in memory: the same rows or the same
// error, and a reader that ends. A CR LF or a last line cut by the reader's
// 64 KB reads is read as if it were not.
TEST(ScenarioReader, EveryLineEndingReadsAsRunReadsIt) {
  const std::string rows = "0 0.5 1 0.6";  // t and thro of each row
  // A comment after `head` that puts `tail` at byte `at`: 65536 is where the
  // reader's second read begins.
  const auto At = [](const std::string& head, std::size_t at, const std::string& tail) {
    // The head, the # and the x's add up to `at` bytes, so the tail starts at offset `at`, counted
    // from 0. With the 7-byte head "t,thro\n" and 65535 there are 65,527 x's: the tail's CR is the
    // last byte of the first 64 KB and its LF the first byte of the next. `at` must be greater
    // than the head's size, since the subtraction is unsigned, and the tail must begin with a line
    // end, or its text would belong to the comment.
    return head + "#" + std::string(at - head.size() - 1, 'x') + tail;
  };
  const struct {
    const char* name;
    // The texts with a NUL are built with a length, because a string made from a bare literal
    // stops at the first NUL. The lengths 20 and 21 include the literal's own terminator.
    std::string csv;
    // Both readers are compared with this one text, which makes them agree with each other as
    // well. In the last case 65533 puts the LF, the 1 and the comma at the end of the first read
    // and 0.6 at the start of the second, so the cut falls between the cells of the last row.
    std::string read;  // rows as "t thro ...", or the error
  } cases[] = {
      {"LF", "t,thro\n0,0.5\n1,0.6\n", rows},
      {"no end", "t,thro\n0,0.5\n1,0.6", rows},
      {"CR alone", "t,thro\r0,0.5\r1,0.6\r", rows},
      {"CR alone, no end", "t,thro\r0,0.5\r1,0.6", rows},
      {"CR LF", "t,thro\r\n0,0.5\r\n1,0.6\r\n", rows},
      {"CR LF, no end", "t,thro\r\n0,0.5\r\n1,0.6", rows},
      {"mixed", "t,thro\r\n0,0.5\n1,0.6\r", rows},
      {"trailing blanks", "t,thro\n0,0.5\n1,0.6 \t ", rows},
      {"a blank last line", "t,thro\n0,0.5\n1,0.6\n  \t", rows},
      {"empty last lines", "t,thro\n0,0.5\n1,0.6\n\n\r\n\r", rows},
      {"a comment last, no end", "t,thro\n0,0.5\n1,0.6\n# end", rows},
      {"CR CR is two lines", "t,thro\r\r0,x", "test.csv:3:3: column 'thro': 'x' is not a number"},
      {"lines counted at CR", "t,thro\r0,0.5\r1,x", "test.csv:3:3: column 'thro': 'x' is not a number"},
      {"NUL in the last line", std::string("t,thro\n0,0.5\n1,0.6\0", 20), "test.csv:3: a NUL byte: not a text file, so not a scenario"},
      {"NUL alone last", std::string("t,thro\n0,0.5\n1,0.6\n\0", 21), "test.csv:4: a NUL byte: not a text file, so not a scenario"},
      {"only a header, no end", "t,thro", "test.csv: no rows after the header"},
      {"only a header, CR", "t,thro\r", "test.csv: no rows after the header"},
      {"empty", "", "test.csv: no header row"},
      {"only line ends", "\r\n\n\r", "test.csv: no header row"},
      {"CR LF across a read", At("t,thro\n", 65535, "\r\n0,0.5\r\n1,0.6"), rows},
      {"CR across a read", At("t,thro\n", 65535, "\r0,0.5\r1,0.6\r"), rows},
      {"last line across a read", At("t,thro\n0,0.5\n", 65533, "\n1,0.6"), rows},
  };
  // Writes the rows in the form of the expected text: time, then first variable, joined by single
  // blanks. A row that came without its thro value makes at(0) throw std::out_of_range, which the
  // ScenarioError handlers below do not catch, so the test fails.
  const auto Read = [](const std::vector<host::ScenarioRow>& read) {
    std::string text;
    for (const host::ScenarioRow& row : read)
      text += (text.empty() ? "" : " ") + RealText(row.t) + " " + host::VariableText(row.variables.at(0).second);
    return text;
  };
  // The file's own name matters little, but its whole path is what the reader puts at the front of
  // its messages; it is swapped for "test.csv" below so that one expected text serves the file and
  // the memory reader.
  const std::string path = (std::filesystem::temp_directory_path() / "test.csv").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Binary mode, or Windows would write each LF as CR LF and the cases would no longer differ.
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reader opens it.
    std::ofstream(path, std::ios::binary) << c.csv;
    std::string fromFile, fromText;
    try {
      // Construction is inside the try as well as the loop, because an error may come from the
      // check of the whole file before any row is handed out.
      host::ScenarioFile file(path);
      std::vector<host::ScenarioRow> read;
      while (const host::ScenarioRow* row = file.Next()) {
        read.push_back(*row);
        // Keeps a reader that never returns null from filling memory: one row more than the count
        // ends the test at once. RowCount therefore has to be known before the last row is read.
        ASSERT_LE(read.size(), file.RowCount()) << "a reader that does not end";
      }
      // Calling Next again after it has returned null must give null again, not start over.
      EXPECT_EQ(file.Next(), nullptr) << "a row after the end";
      EXPECT_EQ(read.size(), file.RowCount());
      fromFile = Read(read);
    } catch (const ScenarioError& e) {
      // The message starts with the path, so replacing its first path.size() characters leaves
      // ":3:3: column ..." behind "test.csv", as the parser of the text writes it.
      fromFile = std::string(e.what()).replace(0, path.size(), "test.csv");
    }
    try {
      fromText = Read(ParseScenario(c.csv, "test.csv").rows);
    } catch (const ScenarioError& e) {
      fromText = e.what();
    }
    EXPECT_EQ(fromFile, c.read);
    EXPECT_EQ(fromText, c.read);
  }
  std::filesystem::remove(path);
}

// Read whole, so capped: a larger file is refused unread, and so is one
// that never ends.
TEST(ScenarioReader, AFileOverTheCapIsRefused) {
  const std::string path = "scenario_test_over_the_cap.csv";
  std::ofstream(path) << "t\n0\n";
  // One byte over the limit: 64 * 1024 * 1024 + 1 = 67,108,865, the number the message below
  // gives. Growing the file by its size alone avoids writing 64 MB.
  std::filesystem::resize_file(path, host::kMaxScenarioBytes + 1);  // sparse
  // /dev/zero stands for a file that never ends. It has no counterpart on Windows, where the
  // second name is left empty and the loop passes over it.
  for (const std::string& file : {path, std::string(kWin32 ? "" : "/dev/zero")}) {
    if (file.empty()) continue;
    SCOPED_TRACE(file);
    try {
      host::ReadScenario(file);
      ADD_FAILURE() << "accepted";
    } catch (const ScenarioError& e) {
      EXPECT_EQ(e.File(), file);
      // The size is expected for the ordinary file alone. An endless one has no size to report, so
      // its message begins with the limit.
      EXPECT_THAT(e.what(), HasSubstr(file + ": " + (file == path ? "67108865 bytes, " : "") +
                                      "more than the 64 MB a scenario may have"));
    }
  }
  std::filesystem::remove(path);
}

TEST(ScenarioReader, MissingFileIsNamed) {
  try {
    host::ReadScenario("no-such-scenario.csv");
    ADD_FAILURE() << "accepted";
  } catch (const ScenarioError& e) {
    // The error carries the path as it was given, not made absolute, apart from carrying it in its
    // message.
    EXPECT_EQ(e.File(), "no-such-scenario.csv");
    EXPECT_THAT(e.what(), HasSubstr("no-such-scenario.csv: no such file"));
  }
}

// ---------------------------------------------------------------- flying

// "frame source what", in the reports' words with exact digits.
std::string Describe(const host::Sources& sources, const FlightEvent& e) {
  // Gives lines such as "0 enginewatch text \"Oil T too low!\" for 30". The source may also be
  // "scenario" or "host", and the frame is -1 for what happens while plug-ins start, before the
  // first frame. Exact digits keep two doubles that differ in the last place from looking the
  // same.
  return std::to_string(e.frame) + " " + sources.Of(e.plugin) + " " + host::EventText(e.what, host::Digits::Exact);
}

// Flies CSV text through the plug-ins a test has loaded and keeps each event twice, as a value in
// events and as text in lines. The two are filled together, so the same index means the same event
// in both; Lines depends on that.
class ScenarioFlight : public PluginHostTest {
 protected:
  FlightSummary Fly(const std::string& csv, host::FlightOptions options = {}) {
    // Emptied first, so a test can fly twice and see the second flight alone. The events also have
    // to go before the scenario is replaced, as they point into the old one.
    lines.clear();
    events.clear();
    scenario = ParseScenario(csv, "test.csv");
    // Made after the test has loaded its plug-ins, whose names it gives. The member host does not
    // hide the namespace here: in front of :: the compiler looks for namespaces and types only.
    const host::Sources sources(host);
    // Qualified, since the member Fly hides the namespace's functions of that name. This picks the
    // overload that takes a Scenario and flies its rows from memory.
    return host::Fly(host, scenario, options, [&](const FlightEvent& e) {
      lines.push_back(Describe(sources, e));
      events.push_back(e);
    });
  }

  // The lines whose event is one of these kinds ("write", "view", ...).
  std::vector<std::string> Lines(std::initializer_list<std::string_view> kinds) const {
    // The result keeps the order of the flight, whatever the order in which the kinds are listed,
    // so tests can check how events of different kinds follow each other.
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < events.size(); ++i)
      for (std::string_view kind : kinds)
        if (kind == host::KindOf(events[i].what)) kept.push_back(lines[i]);
    return kept;
  }

  Scenario scenario;  // the events point into it
  std::vector<FlightEvent> events;
  std::vector<std::string> lines;
};

TEST_F(ScenarioFlight, FramesRunAtTheRateFromTheFirstRowToTheLast) {
  LoadAndStart("enginewatch");
  // 1.35 is a hair past frame 7 in doubles; it still belongs to it.
  const std::string csv = "t,aircraft\n1.0,KT-27\n1.35,\n2.0,\n";
  FlightSummary s = Fly(csv, {.rate = 20, .trace = true});
  // One second at 20 Hz is 20 steps, and the frame at the start makes 21. Time starts at the first
  // row's 1.0, not at 0, so the row at 1.35 belongs to frame (1.35 - 1.0) * 20 = 7.
  EXPECT_EQ(s.frames, 21);
  EXPECT_EQ(s.start, 1.0);
  EXPECT_EQ(s.end, 2.0);
  EXPECT_THAT(Lines({"row"}), ElementsAre("0 scenario line 2: aircraft \"KT-27\"", "7 scenario line 3: (nothing set)",
                                          "20 scenario line 4: (nothing set)"));
  EXPECT_EQ(events[0].time, 1.0);
  EXPECT_DOUBLE_EQ(events.back().time, 2.0);
  // One update per frame.
  long updates = 0;
  // Enginewatch asks for the aircraft once in an update, so counting that call counts updates. The
  // comparison adds 0 or 1.
  for (const auto& line : Lines({"call"})) updates += line.find(" enginewatch call 115 GetUserAircraft()") != std::string::npos;
  EXPECT_EQ(updates, 21);

  // A row between frames waits for the next one.
  s = Fly(csv, {.rate = 10});
  // At 10 Hz the row at 1.35 would fall on frame 3.5, so it is applied at frame 4, at 1.4 s, and
  // not early at frame 3.
  EXPECT_EQ(s.frames, 11);
  EXPECT_THAT(Lines({"row"}), ElementsAre("0 scenario line 2: aircraft \"KT-27\"", "4 scenario line 3: (nothing set)",
                                          "10 scenario line 4: (nothing set)"));
  // Service calls are events under trace alone, while rows are reported with or without it.
  EXPECT_THAT(Lines({"call"}), IsEmpty());
}

TEST_F(ScenarioFlight, AThrottleCutStaysUntilARowMovesIt) {
  LoadAndStart("eyepoint");
  LoadAndStart("enginewatch");
  // At 20 Hz the rows fall on frames 0, 1, 2, 4 and 5. High rpm with cold oil brings a cut on
  // frames 0 and 1; the 1900 rpm of frame 2 ends the cuts; frame 4 sets the throttle itself. No
  // row in between touches thro, so a flight that put back the row's 0.8 on every frame would show
  // different writes.
  const FlightSummary s =
      Fly("t,aircraft,camera,sound,rpm1,oilT,eCHT,chSw,thro,rmp1\n"
          "0,KT-27,cock,0,2200,20,150,0,0.8,1\n"
          "0.05,,,1\n"
          "0.1,,,,1900\n"
          "0.2,,,,,,,,0.7\n"
          "0.25\n");
  // Written as products and not as 0.64 and 0.512, because the lines have exact digits: 0.8 * 0.8
  // in doubles is 0.6400000000000001. The factors are multiplied in the order the cuts happen, so
  // the rounding is the same.
  const std::string cut1 = RealText(0.8 * 0.8), cut2 = RealText(0.8 * 0.8 * 0.8);
  EXPECT_THAT(Lines({"sound-load", "sound-start", "write", "text"}),
              ElementsAre("0 enginewatch sound \"test.wav\" loaded as 1", "0 enginewatch sound 1 started at 0.75",
                          "0 enginewatch write thro 0.8 -> " + cut1,
                          "0 enginewatch text \"Oil T too low!\" for 30",
                          "1 enginewatch write thro " + cut1 + " -> " + cut2,
                          "1 enginewatch text \"Oil T too low!\" for 30"));
  ASSERT_TRUE(s.lowestThrottle);
  EXPECT_EQ(s.lowestThrottle->value, 0.8 * 0.8 * 0.8);
  EXPECT_EQ(host.Plugin(s.lowestThrottle->plugin).name, "enginewatch");
  // The lowest value, 0.512, is that of the second cut at frame 1, while the final throttle is the
  // 0.7 that the row at 0.2 set. The summary keeps the two apart.
  EXPECT_DOUBLE_EQ(s.lowestThrottle->time, 0.05);
  EXPECT_EQ(s.finalThrottle, 0.7);
  // Until the row at 0.2 the world kept the cut value: Enginewatch read it.
  EXPECT_EQ(host.world.Real(fourcc("thro")), 0.7);
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_EQ(s.warnings[0].text, "Oil T too low!");
  // The same text shown on frames 0 and 1 makes one warning with a count of 2, not two warnings.
  EXPECT_EQ(s.warnings[0].count, 2);
  EXPECT_EQ(s.soundsLoaded, 1);
  EXPECT_EQ(s.soundsStarted, 1);
  EXPECT_EQ(s.camera, fourcc("cock"));
  EXPECT_THAT(s.unreadVariables, ElementsAre(fourcc("rmp1")));
  EXPECT_THAT(s.unmodelled, IsEmpty());
}

TEST_F(ScenarioFlight, ACameraSwitchAskedForTakesEffectOnTheNextFrame) {
  LoadAndStart("eyepoint");
  const FlightSummary s =
      Fly("t,aircraft,camera,rpm1,sped,alti,vsi_,thro\n"
          "0,Glider-2,intr,1000,50,500,0,0.5\n"
          "0.05,,intr\n"
          "0.1\n"
          "0.15,,intr\n");
  // Frame by frame: the row of frame 0 sets intr and the plug-in asks for cock; frame 1 begins
  // with the host's switch to cock, which its row undoes, so the plug-in asks again; frame 2
  // begins with the switch once more and has no camera cell; frame 3's row sets intr a last time.
  // The order within a frame is host, then row, then plug-in.
  EXPECT_THAT(Lines({"register", "camera-request", "camera"}),
              ElementsAre("-1 eyepoint registers came/intr (registration 7001)", "0 scenario camera cock -> intr",
                          "0 eyepoint asks for camera cock", "1 host camera intr -> cock",
                          // A row's camera wins over the switch of its frame.
                          "1 scenario camera cock -> intr", "1 eyepoint asks for camera cock",
                          "2 host camera intr -> cock", "3 scenario camera cock -> intr",
                          "3 eyepoint asks for camera cock"));
  // Frame 2 ran no camera pass; the others changed nothing after frame 0.
  EXPECT_THAT(Lines({"eye", "view"}), ElementsAre(::testing::StartsWith("0 eyepoint eye at ("),
                                                  "0 eyepoint view pitch 0.42, heading -0.28"));
  EXPECT_EQ(s.camera, fourcc("intr"));
  // The request made on frame 3 has no following frame to take effect in, so the flight ends in
  // intr with cock still waiting.
  EXPECT_EQ(s.pendingCamera, fourcc("cock"));
}

TEST_F(ScenarioFlight, KeysAndChangesOfEyeViewAndAnimationsAreReportedOnce) {
  LoadAndStart("eyepoint");
  LoadAndStart("enginewatch");
  // Frames 1, 3 and 4 each have a key: 75 turns the view, 72+1 moves the eye, and 77 arrives while
  // the camera is cock, where nothing of it is reported. Frame 5 returns to intr and raises rpm1,
  // the one value that changes an animation.
  Fly("t,aircraft,camera,key,px,py,pz,pitch,heading,rpm1,sped,alti,vsi_,thro,oilT,eCHT,chSw\n"
      "0,KT-27,intr,,10,0,0,0.1,0,1000,100,1500,0,0.5,60,100,0\n"
      "0.05,,,75\n"
      "0.1\n"
      "0.15,,,72+1\n"
      "0.2,,cock,77\n"
      "0.25,,intr,,,,,,,2700\n");
  // One degree in radians, with the same shortened pi as the expected eye height. The texts are
  // compared digit by digit, so a more precise pi could change them.
  const double step = 3.1415926 / 180.0;
  const std::string eye0 = "0 eyepoint eye at (10, " + RealText(0.25 * 3.1415926) + ", " + RealText(0.3) + ")";
  // The view's angles are floats: the sum of 0.42 and the row's pitch 0.1 is made in double and
  // then narrowed, and FloatText prints that float. Printing the double would give other digits.
  const std::string pitch = host::FloatText(static_cast<float>(0.42 + 0.1));
  // Frame 0 reports the first eye and view; after that a line appears when a value differs from
  // the last one reported. That is why frame 2, with nothing new, has none. The new z is written
  // as 0.0 + (0.3 - 0.1) since in doubles that is 0.19999999999999998 and not 0.2.
  EXPECT_THAT(Lines({"eye", "view"}),
              ElementsAre(eye0, "0 eyepoint view pitch " + pitch + ", heading -0.28",
                          "1 eyepoint view pitch " + pitch + ", heading " +
                              host::FloatText(static_cast<float>(-0.28 - step)),
                          "3 eyepoint eye at (10, " + RealText(0.25 * 3.1415926) + ", " +
                              RealText(0.0 + (0.3 - 0.1)) + ")"));
  // An animation's first value is printed with "=", a later change as "old -> new". The other five
  // keep their inputs for the whole flight and so appear once.
  EXPECT_THAT(Lines({"animation"}), ElementsAre("0 eyepoint animation alti_aig = 15",
                                                "0 eyepoint animation arm_left = 15",
                                                "0 eyepoint animation rpm_aig = 8",
                                                "0 eyepoint animation sped_aig01 = 16",
                                                "0 eyepoint animation thro_aig = 15",
                                                "0 eyepoint animation vsi_aig02 = 0",
                                                "5 eyepoint animation rpm_aig 8 -> 24"));
}

// A slot not modelled here is answered and the flight goes on: a plug-in's
// first call to each slot is an event, the summary counts every call, and
// its line is a fault only under --strict.
TEST_F(ScenarioFlight, CallsToSlotsNotModelledHereAreReportedOnceAndCounted) {
  host.LoadAndStart(KT27_UNMODELLED_PLUGIN, {.privateCopy = true});
  LoadAndStart("enginewatch");
  // Picks the summary's "unmodelled" fact and returns its lines and whether it fails the run;
  // without such a fact it returns no lines and false. Both returns must have the same type for
  // the lambda's return type to be deduced. Its local lines hides the fixture's member, which
  // stays untouched.
  const auto unmodelled = [&](const FlightSummary& summary) {
    for (const host::Fact& f : host::SummaryFacts(summary, host::Sources(host), 20)) {
      if (f.term != "unmodelled") continue;
      std::vector<std::string> lines;
      for (const host::FactLine& line : f.lines) lines.push_back(line.text);
      return std::pair{lines, f.failsRun};
    }
    return std::pair{std::vector<std::string>{}, false};
  };
  const std::string csv = "t,aircraft\n0,KT-27\n0.1\n";
  const FlightSummary s = Fly(csv);
  const std::string answered = ", not modelled here: answered with 0 (the summary counts the later calls)";
  // Slot 400 is called during start-up, hence frame -1. Slot 12 is called on each of the frames 0,
  // 1 and 2 (0.1 s at 20 Hz), but its event appears at frame 0 alone; the other two calls show in
  // the summary's "3 times".
  EXPECT_THAT(Lines({"trap"}), ElementsAre("-1 trap_plugin called service slot 400" + answered,
                                           "0 trap_plugin called service slot 12" + answered));
  EXPECT_EQ(unmodelled(s), (std::pair{std::vector<std::string>{"plug-in trap_plugin called service slot 400, not "
                                                          "modelled here: answered with 0",
                                                          "plug-in trap_plugin called service slot 12 (3 times), "
                                                          "not modelled here: answered with 0"},
                                 false}));

  // Start-up was the first flight's: this one sees slot 12 alone.
  const FlightSummary strict = Fly(csv, {.strict = true});
  // The same host flies again, and slot 12's first call is an event once more: what counts as
  // first is kept for each flight. The count below is 3 again and not 6 for the same reason.
  EXPECT_THAT(Lines({"trap"}), ElementsAre("0 trap_plugin called service slot 12" + answered));
  EXPECT_EQ(unmodelled(strict), (std::pair{std::vector<std::string>{"plug-in trap_plugin called service slot 12 (3 "
                                                               "times), not modelled here: a fault under --strict"},
                                      true}));
}

// ---------------------------------------------------------------- bundled scenarios

struct Bundled {
  const char* file;
  const char* shows;  // a line the flight must produce
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Bundled's namespace.
// Without it a failure would print the struct's bytes, which are two pointers.
void PrintTo(const Bundled& b, std::ostream* os) { *os << b.file; }

class ScenarioBundled : public ScenarioFlight, public ::testing::WithParamInterface<Bundled> {};

TEST_P(ScenarioBundled, FliesCleanlyAndShowsWhatItIsNamedFor) {
  LoadAndStart("eyepoint");
  LoadAndStart("enginewatch");
  // Read from disk and flown directly, since the fixture's Fly takes CSV text. Only lines is
  // filled here, not events, so Lines() would find nothing in this test.
  scenario = host::ReadScenario(std::string(KT27_SCENARIO_DIR) + "/" + GetParam().file);
  const host::Sources sources(host);
  const FlightSummary s = host::Fly(
      host, scenario, {}, [&](const FlightEvent& e) { lines.push_back(Describe(sources, e)); });
  EXPECT_THAT(s.unmodelled, IsEmpty());
  // Also guards the bundled files' headers: a mistyped variable code is accepted by the reader as
  // a column, but no plug-in reads it, and it turns up here.
  EXPECT_THAT(s.unreadVariables, IsEmpty());
  // One matching line anywhere is enough, and neither its frame nor its number of repeats is
  // fixed, so a scenario's timing can change without breaking this.
  bool shown = false;
  for (const auto& line : lines) shown = shown || line.find(GetParam().shows) != std::string::npos;
  EXPECT_TRUE(shown) << "no line with: " << GetParam().shows;
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ScenarioBundled,
    ::testing::Values(Bundled{"cold-oil-run-up.csv", "enginewatch text \"Oil T too low!\""},
                      Bundled{"cold-engine-run-up.csv", "enginewatch write thro 1 -> 0.8"},
                      Bundled{"hot-climb.csv", "enginewatch text \"CHT too hight!\""},
                      Bundled{"carb-heat-left-on.csv", "enginewatch text \"Carburator should be OFF\""},
                      Bundled{"heavy-throttle.csv",
                              "enginewatch text \"Light touch on the throttle, please!\""},
                      Bundled{"eyepoint-tour.csv", "eyepoint view pitch 0, "},
                      Bundled{"other-aircraft.csv", "host camera intr -> cock"}),
    [](const auto& info) {
      // Test names may hold letters, digits and underscores, so "cold-oil-run-up.csv" becomes
      // "cold_oil_run_up": cut at the first dot, then each dash replaced. Two files that end up
      // with the same name would clash.
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

// ---------------------------------------------------------------- the command

TEST(SimhostRun, ExitCodesAndMessages) {
  const std::string dir = KT27_SCENARIO_DIR;
  const std::string cold = Quote(dir + "/cold-oil-run-up.csv");
  const std::string plugins =
      Quote(PluginPath("eyepoint")) + " " + Quote(PluginPath("enginewatch"));
  const std::string badFile =
      (std::filesystem::temp_directory_path() / "bad_scenario.csv").string();
  std::ofstream(badFile) << "t,rpm1\n0,2400\n0.5,  \"2,4\"\n";
  const std::string bad = Quote(badFile);
  const std::string longFile = (std::filesystem::temp_directory_path() / "long_scenario.csv").string();
  // 1e7 seconds at the default 20 Hz would be 200,000,000 frames, twenty times the limit, from a
  // file of three lines. The run must be refused by arithmetic, before it flies.
  std::ofstream(longFile) << "t\n0\n1e7\n";
  const std::string noEnd = (std::filesystem::temp_directory_path() / "no_end.csv").string();
  // Binary here and for the next two files, so that Windows does not alter the line ends under
  // test.
  std::ofstream(noEnd, std::ios::binary) << "t,thro\n0,0.5\n1,0.6";
  const std::string crAlone = (std::filesystem::temp_directory_path() / "cr_alone.csv").string();
  std::ofstream(crAlone, std::ios::binary) << "t,thro\r0,0.5\r1,0.6";
  const std::string headerOnly = (std::filesystem::temp_directory_path() / "header_only.csv").string();
  std::ofstream(headerOnly, std::ios::binary) << "t,thro";
  const struct {
    std::string args;
    int status;
    // A text that must occur somewhere in the output, be it a report line or an error. Each case
    // has room for one, so a command that has to show two things is listed twice. The frame counts
    // are duration times rate plus one: 2.5 s gives 26 at 10 Hz and 51 at 20 Hz.
    std::string says;
  } cases[] = {
      {"--version", 0, "simhost " KT27_VERSION},
      {"run --strict " + cold + " " + plugins, 0, "  warnings  enginewatch  \"Oil T too low!\" 4 times"},
      {"run --strict --rate 10 " + cold + " " + plugins, 0, "  frames    26 at 10 Hz, 0.000 s to 2.500 s"},
      {"run " + bad + " " + plugins, 2,
       "bad_scenario.csv:3:7: column 'rpm1': '2,4' is not a number"},
      {"run " + Quote(dir + "/no-such.csv") + " " + plugins, 2, "no-such.csv: no such file"},
      {"run --rate 0 " + cold + " " + plugins, 2, "--rate"},
      {"run --rate 1001 " + cold + " " + plugins, 2,
       "--rate must be from 0.001 to 1000 frames per second (simhost run --help)"},
      // Usage errors end with where to look; each --help gives the exit codes.
      {"frobnicate " + cold, 2, "simhost: no such subcommand: frobnicate; the subcommands are info, run, live, check (simhost --help)\n"},
      {"check", 2, "simhost: check: PLUGIN is required (simhost check --help)\n"},
      {"check --only frob " + Quote(PluginPath("eyepoint")), 2, "no such check: frob; simhost check --list names them (simhost check --help)\n"},
      {"run --html " + cold + " " + cold + " " + plugins, 2, "would overwrite the scenario"},
      {"run --help", 0, "Exit codes: 0 done; 2 a usage error or bad input"},
      {"check --help", 0, "Exit codes: 0 nothing failed; 1 a check failed (a missing or broken plug-in fails load)"},
      {"info --help", 0, "Exit codes: 0 done; 2 a usage error; 3 a plug-in is missing"},
      {"live --help", 0, "Exit codes: 0 ended by Ctrl+C or from the page"},
      {"run " + Quote(longFile) + " " + plugins, 2,
       "long_scenario.csv: 1e+07 s at 20 Hz is more than the 10000000 frames a run may have"},
      // The x87 control word handed to every call: at 24-bit precision this
      // fixture crashes, at the default it flies.
      {"run --x87 0x007F " + cold + " " + Quote(FaultyPath("fpu_crash")), 3,
       "simhost: plug-in fpu_crash crashed in UpdateCallback at frame 0 (t = 0.000 s)"},
      {"run " + cold + " " + Quote(FaultyPath("fpu_crash")), 0, "  frames    51 at 20 Hz, 0.000 s to 2.500 s"},
      {"run " + cold + " " + plugins + " " + Quote(FaultyPath("x87_stack")), 3,
       "simhost: plug-in x87_stack: UpdateCallback left 1 value on the x87 register stack at frame 0 (t = 0.000 s)"},
      // A warning of the contract is told and the flight goes on; --strict fails it.
      {"run " + cold + " " + Quote(FaultyPath("x87_flags_left")), 0,
       "  FPU       plug-in x87_flags_left: UpdateCallback left x87 exception flags raised (invalid operation)"},
      {"run " + cold + " " + Quote(FaultyPath("x87_flags_left")), 0, "  frames    51 at 20 Hz, 0.000 s to 2.500 s\n"},
      {"run --strict " + cold + " " + Quote(FaultyPath("x87_flags_left")), 3,
       "simhost: plug-in x87_flags_left: UpdateCallback left x87 exception flags raised (invalid operation)"},
      // A service called wrongly, or at the wrong time, is told; --strict fails it.
      {"run " + cold + " " + Quote(FaultyPath("null_text")), 0,
       "  misuses   plug-in null_text: UpdateCallback called ShowText with a null text (51 calls)"},
      {"run --strict " + cold + " " + Quote(FaultyPath("null_text")), 3,
       "simhost: plug-in null_text: UpdateCallback called ShowText with a null text (51 calls)"},
      {"run " + cold + " " + Quote(FaultyPath("kill_shows_text")), 0,
       "simhost: plug-in kill_shows_text: DLLKill called ShowText, which the host no longer or not yet serves then"},
      {"run --strict " + cold + " " + Quote(FaultyPath("kill_shows_text")), 3,
       "kill_shows_text: DLLKill called ShowText, which the host no longer or not yet serves then, a fault under"},
      {"run " + cold, 2, "PLUGIN"},
      // The last line with no end, or ended by a CR alone: a row like any other.
      {"run " + Quote(noEnd) + " " + plugins, 0, "  frames    21 at 20 Hz, 0.000 s to 1.000 s"},
      {"run " + Quote(crAlone) + " " + plugins, 0, "  frames    21 at 20 Hz, 0.000 s to 1.000 s"},
      {"run " + Quote(headerOnly) + " " + plugins, 2, "header_only.csv: no rows after the header"},
      {"run " + cold + " " + Quote(PluginPath("no-such-plugin")), 3, PluginPath("no-such-plugin") + ": no such file"},
      // A slot not modelled here is answered and counted; --strict fails it.
      {"run " + cold + " " + Quote(KT27_UNMODELLED_PLUGIN), 0,
       "\n            plug-in trap_plugin called service slot 12 (51 times), not modelled here: answered with 0"},
      {"info " + Quote(KT27_UNMODELLED_PLUGIN), 0, "  slot 400 (1 call) is not modelled here: answered with 0"},
      // The engine model: said in the header; an unknown model is a usage error.
      {"run --model engine " + cold + " " + plugins, 0,
       "\nmodel     engine, the stand-in's own and not the host's: it sets rpm1, oilT and eCHT"},
      {"run --model turbine " + cold + " " + plugins, 2, "run: --model: turbine not in {engine,none}"},
      {"live --model turbine " + plugins, 2, "live: --model: turbine not in {engine,none}"},
      {"run --strict " + cold + " " + Quote(KT27_UNMODELLED_PLUGIN), 3,
       "simhost: plug-in trap_plugin called service slot 12 (51 times), not modelled here: a fault under --strict"},
      {"run " + cold + " " + Quote(FaultyPath("unmodelled_direction_flag")), 3,
       "simhost: plug-in unmodelled_direction_flag: UpdateCallback left the direction flag set at frame 0"},
  };
  // Each case starts simhost anew, and the checks are EXPECTs, so a failing case leaves the others
  // to run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = Simhost(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_THAT(o.output, HasSubstr(c.says));
  }
}

// The engine model's values come nearly every frame: the readable report
// prints them with the service calls only, the JSON always.
TEST(SimhostRun, TheEngineModelsValuesAreReportedInJsonAndUnderTrace) {
  const std::string flight = Quote(std::string(KT27_SCENARIO_DIR) + "/cold-oil-run-up.csv") + " " +
                             Quote(PluginPath("enginewatch"));
  // Counts the places where the text starts, moving on by one character after each find.
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const Outcome plain = Simhost("run --model engine " + flight), trace = Simhost("run --trace --model engine " + flight),
                json = Simhost("run --json --model engine " + flight);
  // Frame 0's rows set all three; every later frame moves them.
  EXPECT_EQ(count(plain.output, "engine model:"), 0u);
  // The flight has 51 frames, and frame 0 prints no model line, which leaves 50. In the JSON the
  // search includes the "event" key, so the summary's own "model":"engine" is not counted.
  EXPECT_EQ(count(trace.output, "  host         engine model: "), 50u);
  EXPECT_EQ(count(json.output, "\"event\":\"model\""), 50u);
  EXPECT_THAT(json.output, HasSubstr("\"frames\":51,\"model\":\"engine\","));
  EXPECT_THAT(trace.output, HasSubstr("\n   0.050  host         engine model: rpm1 814.286, oilT 20.0031, eCHT 59.9958\n"));
}

// The first breach of the calling contract ends the run, since what follows
// would not be what a host computes: the report so far stands, with its
// summary, and one line names the plug-in, the callback and the breach.
TEST(SimhostRun, AContractFaultEndsTheRunWithTheReportSoFar) {
  const std::string cold = Quote(std::string(KT27_SCENARIO_DIR) + "/cold-oil-run-up.csv");
  const std::string plugins = Quote(PluginPath("eyepoint")) + " " + Quote(PluginPath("enginewatch")) + " " +
                              Quote(FaultyPath("late_fpu_changer"));
  // Standard output and standard error are captured apart, because the fault has to be the one and
  // only line on standard error while the report goes on to its summary.
  const Streams s = SimhostStreams("run " + cold + " " + plugins);
  EXPECT_EQ(s.status, 3);
  const std::string fault =
      "plug-in late_fpu_changer: UpdateCallback left the x87 control word at 0x037f, handed 0x027f at frame 25 (t = 1.250 s)";
  // Compared as a whole, so any further message fails the test. Frame 25 at 20 Hz is 1.250 s.
  EXPECT_EQ(s.err, "simhost: " + fault + (kWin32 ? "\r\n" : "\n"));
  // Enginewatch's cuts from frame 20 on, the rows up to frame 25, then nothing.
  EXPECT_THAT(s.out, HasSubstr("   1.150  enginewatch       write thro 0.4096 -> 0.32768"));
  EXPECT_THAT(s.out, HasSubstr("   1.200  scenario          line 11: rpm1 1900"));
  EXPECT_THAT(s.out, Not(HasSubstr("line 12")));
  // Frames 0 to 25 make 26: the frame in which the fault occurred is counted. 51 is what the
  // scenario would have taken.
  EXPECT_THAT(s.out, HasSubstr("  frames    26 of 51 at 20 Hz, 0.000 s to 1.250 s: the run stopped at the first "
                               "contract fault"));
  EXPECT_THAT(s.out, HasSubstr("  FPU       " + fault));

  const Outcome json = Simhost("run --json " + cold + " " + plugins);
  // Takes the output from the summary object on, so the checks below cannot match an earlier
  // event. If there is no summary, rfind gives npos and substr throws, which fails the test.
  const std::string summary = json.output.substr(json.output.rfind("{\"event\":\"summary\""));
  // The text can be put between quotes as it is because it holds no character that JSON escapes.
  EXPECT_THAT(summary, HasSubstr("\"fpuFaults\":[\"" + fault + "\"]"));
  EXPECT_THAT(summary, HasSubstr("\"stopped\":{\"frame\":25,\"t\":1.25,\"planned\":51}"));
}

TEST(SimhostRun, JsonLinesOneObjectPerEvent) {
  const Outcome o =
      Simhost("run --json " + Quote(std::string(KT27_SCENARIO_DIR) + "/cold-oil-run-up.csv") + " " +
              Quote(PluginPath("enginewatch")));
  ASSERT_EQ(o.status, 0) << o.output;
  std::vector<nlohmann::json> objects;
  std::size_t begin = 0;
  // Splits by hand so that a last line without an LF is still taken and a CR from Windows is
  // removed. An empty line would reach the parser and throw: the output must be objects and
  // nothing else.
  while (begin < o.output.size()) {
    std::size_t end = o.output.find('\n', begin);
    if (end == std::string::npos) end = o.output.size();
    std::string line = o.output.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    objects.push_back(nlohmann::json::parse(line));  // throws on anything but JSON
    begin = end + 1;
  }
  // The run object, at least one event and the summary. It also makes front() and back() valid.
  ASSERT_GE(objects.size(), 3u);
  EXPECT_EQ(objects.front()["event"], "run");
  EXPECT_EQ(objects.back()["event"], "summary");
  // Five factors: the throttle starts at 0.8 and is cut four times, matching the four warnings
  // this scenario gives.
  EXPECT_EQ(objects.back()["lowestThrottle"]["value"], 0.8 * 0.8 * 0.8 * 0.8 * 0.8);
  // Contains looks for an equal object, so a field added to or dropped from write events fails
  // here. "after" is the full double, while the words in "what" are rounded to 0.64.
  const nlohmann::json firstCut = {
      {"t", 1.0},           {"frame", 20},   {"source", "enginewatch"}, {"event", "write"},
      {"variable", "thro"}, {"before", 0.8}, {"after", 0.8 * 0.8}, {"what", "write thro 0.8 -> 0.64"}};
  EXPECT_THAT(objects, Contains(firstCut));
  // A row carries the comment lines above it, and only a row that has some.
  const std::map<int, nlohmann::json> comments = {
      {8, {"Full power with cold oil: the sound starts, the throttle is cut frame by frame."}},
      {11, {"The engine slows below 2000 rpm: no more cuts, the throttle stays where it was left."}},
      {14, {"Warm oil: the same run-up is fine."}}};
  int rows = 0;
  for (const auto& j : objects) {
    if (j["event"] != "row") continue;
    ++rows;
    // The map's keys are line numbers in the bundled file, so moving a row or rewording a comment
    // there has to be followed here. Each value is an array, with one entry for each comment line
    // above the row.
    const auto c = comments.find(j["line"].get<int>());
    if (c == comments.end())
      EXPECT_FALSE(j.contains("comments")) << j.dump();
    else
      EXPECT_EQ(j["comments"], c->second) << j.dump();
  }
  // Makes sure that the loop saw the rows at all; with no row events its checks would pass without
  // testing anything.
  EXPECT_EQ(rows, 8);
}

// A plug-in's first call to a slot not modelled here carries the words its
// stub saw: slot 300 is called with 1, a text and 3, pushed on Win32 and in
// the first argument registers natively.
TEST(SimhostRun, AnUnmodelledCallInJsonCarriesTheWordsItsStubSaw) {
  const Outcome o = Simhost("run --json " + Quote(std::string(KT27_SCENARIO_DIR) + "/cold-oil-run-up.csv") + " " +
                            Quote(FaultyPath("unmodelled_slots")));
  ASSERT_EQ(o.status, 0) << o.output;
  std::vector<nlohmann::json> unmodelled;
  std::istringstream lines(o.output);
  // On Windows the CR stays at the end of the line, and the parser accepts it as whitespace.
  for (std::string line; std::getline(lines, line);)
    if (const auto j = nlohmann::json::parse(line); j["event"] == "trap") unmodelled.push_back(j);
  // Two slots, one event each. Must hold before entry 1, the call to slot 300, is used below.
  ASSERT_EQ(unmodelled.size(), 2u) << o.output;
  EXPECT_EQ(unmodelled[1]["slot"], 300);
  // The stub records a fixed number of words, however many arguments the call had, so what follows
  // the third is not checked. The second, the text's, is not compared either.
  ASSERT_EQ(unmodelled[1]["seen"].size(), host::kSeenWords);
  EXPECT_EQ(unmodelled[1]["seen"][0], host::WordText(1));
  EXPECT_EQ(unmodelled[1]["seen"][2], host::WordText(3));
}

}  // namespace
