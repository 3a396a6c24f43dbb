// Ten beginner's mistakes (mistakes/mistake.c), each told where it happens:
// check names it, and run, which flies on as the host would, says what check
// would fail or what the flight met. Driven through the simhost program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

#include "platform.h"
#include "simhost_process.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string Mistake(const std::string& name) { return Quote(std::string(KT27_MISTAKES_DIR) + "/" + name + KT27_PLUGIN_EXT); }
const std::string kFlight = Quote(KT27_MISTAKES_FLIGHT);

struct Told {
  const char* mistake;
  bool win32Only;
  int checkStatus;
  const char* checkSays;  // in check --strict's output
  int runStatus;
  const char* runSays;    // in run's output
};

const Told kTold[] = {
    {"kept_services", false, 1,
     "FAIL services: called slots 6 SendRequest (5 calls), 229 ShowText",  // then "(n calls)"
     0, "\"Engine fast\" 11 times"},
    {"zeroed_callbacks", false, 1,
     "FAIL init: set callback slots 0-5, 7-25 (MessageCallback, KeyCallback, CameraCallback, QueryCallback among "
     "them) to NULL: the host would call address 0 (simhost calls no NULL slot)",
     0, "check would FAIL init: set callback slots 0-5, 7-25"},
    {"init_returns_zero", false, 1, "FAIL init: DLLInit returned 0, not 1", 0,
     "check would FAIL init: DLLInit returned 0, not 1; run simhost check"},
    {"name_without_nul", false, 1, "FAIL init: PluginInfo name (offset 0) has no NUL inside its 128 bytes", 0,
     "check would FAIL init: PluginInfo name (offset 0) has no NUL inside its 128 bytes; run simhost check"},
    {"clears_past_info", false, 1, "FAIL init: wrote 380 bytes past the 644-byte PluginInfo (offsets 644 to 1023)", 0,
     "check would FAIL init: wrote 380 bytes past the 644-byte PluginInfo"},
    {"stdcall_entry_points", true, 1,
     "FAIL contract: plug-in stdcall_entry_points: DLLInitPrivate moved esp by +8: it pops its arguments, as stdcall "
     "does: the host calls cdecl",
     3, "DLLInitPrivate moved esp by +8: it pops its arguments, as stdcall does: the host calls cdecl"},
    {"stdcall_callback", true, 1,
     "KeyCallback moved esp by +8: it pops its arguments, as stdcall does: the host calls cdecl", 3,
     "KeyCallback moved esp by +8: it pops its arguments, as stdcall does: the host calls cdecl"},
    {"misspelled_variable", false, 0, " 0 failed", 0,
     "unset     misspelled_variable  \"rpm \" read at 0.000 s, set by no row or plug-in before"},
    {"int_read_of_double", false, 0, " 0 failed", 0,
     "types     int_read_of_double  \"rpm1\" read as an int32 at 0.000 s (21 times), set as a double by the "
     "scenario (rpm1:int in its header gives the type)"},
    {"built_as_cxx", false, 1, "exported as the C++ name", 3, "does not export DLLGetSDKVersion"},
};

TEST(Mistakes, EachIsToldWhereItHappens) {
  for (const Told& t : kTold) {
    if (t.win32Only && !host::kWin32) continue;
    SCOPED_TRACE(t.mistake);
    const Outcome check = Simhost("check --strict " + Mistake(t.mistake));
    EXPECT_EQ(check.status, t.checkStatus) << check.output;
    EXPECT_THAT(check.output, HasSubstr(t.checkSays));
    const Outcome run = Simhost("run " + kFlight + " " + Mistake(t.mistake));
    EXPECT_EQ(run.status, t.runStatus) << run.output;
    EXPECT_THAT(run.output, HasSubstr(t.runSays));
    EXPECT_THAT(run.output, Not(HasSubstr("crashed")));
  }
}

// info says what check would fail, as run does, in the same words.
TEST(Mistakes, InfoSaysWhatCheckWouldFail) {
  const Outcome info = Simhost("info " + Mistake("init_returns_zero"));
  EXPECT_EQ(info.status, 0) << info.output;
  EXPECT_THAT(info.output, HasSubstr("check would FAIL init: DLLInit returned 0, not 1; run simhost check\n"));
  const Outcome clean = Simhost("info " + Mistake("misspelled_variable"));
  EXPECT_THAT(clean.output, Not(HasSubstr("check would FAIL")));
}

// The unset read and the type mismatch in --json, beside the text; and an
// int32 the plug-in writes under a code the host does not know reads back
// as the int32 it wrote.
TEST(Mistakes, UnsetReadsAndTypesInJson) {
  const auto summary = [](const std::string& output) {
    std::istringstream lines(output);
    nlohmann::json last;
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line[0] == '{') last = nlohmann::json::parse(line);
    return last;
  };
  const nlohmann::json unset = summary(Simhost("run --json " + kFlight + " " + Mistake("misspelled_variable")).output);
  ASSERT_EQ(unset.value("event", ""), "summary");
  ASSERT_EQ(unset["unset"].size(), 1u) << unset.dump();
  EXPECT_EQ(unset["unset"][0]["variable"], "rpm ");
  EXPECT_EQ(unset["unset"][0]["frame"], 0);
  EXPECT_EQ(unset["typeMismatches"].size(), 0u);

  const nlohmann::json types = summary(Simhost("run --json " + kFlight + " " + Mistake("int_read_of_double")).output);
  ASSERT_EQ(types["typeMismatches"].size(), 1u) << types.dump();
  EXPECT_EQ(types["typeMismatches"][0]["variable"], "rpm1");
  EXPECT_EQ(types["typeMismatches"][0]["readAs"], "int");
  EXPECT_EQ(types["typeMismatches"][0]["setAs"], "real");
  EXPECT_EQ(types["typeMismatches"][0]["setBy"], "scenario");
  EXPECT_EQ(types["typeMismatches"][0]["count"], 21);
  // Read as an int32, the double 2600 is 2600: the warning fires.
  ASSERT_EQ(types["warnings"].size(), 2u);
  EXPECT_EQ(types["warnings"][1]["text"], "Engine fast");
  EXPECT_EQ(types["warnings"][1]["count"], 11);

  // A scenario that types the column gives the plug-in what it asks for.
  const Outcome typed = Simhost("run " + Quote(KT27_MISTAKES_TYPED_FLIGHT) + " " + Mistake("int_read_of_double"));
  EXPECT_EQ(typed.status, 0) << typed.output;
  EXPECT_THAT(typed.output, Not(HasSubstr("types ")));
  EXPECT_THAT(typed.output, HasSubstr("\"Engine fast\" 11 times"));
}

TEST(Mistakes, AnIntegerOfAnUnknownCodeIsWrittenAsAnInteger) {
  const Outcome run = Simhost("run " + Quote(KT27_EXAMPLE_FLIGHT) + " " + Quote(KT27_EXAMPLE_PLUGIN));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("c_plugin  write fast (unset) -> 0\n"));
  EXPECT_THAT(run.output, HasSubstr("c_plugin  write fast 0 -> 1\n"));
  EXPECT_THAT(run.output, Not(HasSubstr("e-324")));
}

}  // namespace
