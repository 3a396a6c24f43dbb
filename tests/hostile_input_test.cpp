// simhost when the plug-in or the input is bad: one clear line that names
// it, an exit code that says which it was, the report so far kept, and
// never a raw byte from a plug-in or a file on the terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "simhost_process.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;


// A file of the test's own in a folder of this process's: every case runs
// in a process of its own, side by side, and each writes the files anew.
// The folder goes as the process ends: some of its files are 100 MB.
std::string TempFile(const std::string& name, const std::string& bytes) {
  static const struct Folder {
    fs::path path = fs::temp_directory_path() / ("hostile_input_" + std::to_string(std::random_device{}()));
    Folder() { fs::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } folder;
  const std::string path = (folder.path / name).string();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Three frames: the third update is where the faulty fixtures fail.
std::string ThreeFrames() { return TempFile("three_frames.csv", "t,aircraft\n0,KT-27\n0.1\n"); }

// No byte below 0x20 but line ends, none above 0x7E: the escaped texts and
// our own are ASCII.
bool PlainLines(const std::string& text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\n' && b != '\r') || b > 0x7E) return false;
  }
  return true;
}

struct Hostile {
  const char* name;
  std::string args;
  int status;
  std::string err;  // part of what standard error says
  std::string out;  // part of what standard output must still hold
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

std::vector<Hostile> Cases() {
  const std::string scenario = Quote(ThreeFrames());
  const std::string enginewatch = Quote(PluginPath("enginewatch"));
  const std::string truncated = TempFile(std::string("truncated") + KT27_PLUGIN_EXT,
                                         ReadBytes(PluginPath("enginewatch")).substr(0, 9000));
  const std::string utf16 = TempFile("utf16.csv", std::string("\xFF\xFEt\0,\0r\0p\0m\0", 12));
  const std::string bidi = Quote(TempFile("bidi.csv", "t,aircraft\n0,\"KT\xe2\x80\xae-27\xc2\x85\"\n"));
  const std::string crash = kWin32 ? "access violation (0xc0000005)" : "SIGSEGV";
  std::vector<Hostile> cases = {
      {"CrashInACallback", "run " + scenario + " " + Quote(FaultyPath("third_update_crash")), 3,
       "simhost: plug-in third_update_crash crashed in UpdateCallback at frame 2 (t = 0.100 s): " + crash,
       "   0.050  third_update_crash  text \"still flying\" for 30"},
      {"AbortInACallback", "run " + scenario + " " + Quote(FaultyPath("third_update_abort")), 3,
       "simhost: plug-in third_update_abort crashed in UpdateCallback at frame 2 (t = 0.100 s): SIGABRT",
       "   0.050  third_update_abort  text \"still flying\" for 30"},
      {"ExitInACallback", "run " + scenario + " " + Quote(FaultyPath("third_update_exit")), 3,
       "simhost: plug-in third_update_exit called exit() in UpdateCallback at frame 2 (t = 0.100 s)",
       "   0.050  third_update_exit  text \"still flying\" for 30"},
      // Whatever a plug-in does to its process, the run is no success and names it.
      {"QuickExitInACallback", "run " + scenario + " " + Quote(FaultyPath("third_update_quick_exit")), 3,
       "simhost: plug-in third_update_quick_exit ended the process in UpdateCallback at frame 2 (t = 0.100 s), "
       "without a word to simhost: exit code 0",
       "   0.050  third_update_quick_exit  text \"still flying\" for 30"},
      {"OwnCrashHandlerHidesNoCrash",
       "run " + scenario + " " + Quote(FaultyPath("crash_hider")) + " " + Quote(FaultyPath("third_update_crash")), 3,
       "simhost: plug-in third_update_crash ended the process in UpdateCallback at frame 2 (t = 0.100 s), "
       "without a word to simhost: exit code 0",
       "   0.050  third_update_crash  text \"still flying\" for 30"},
      {"ExitWhileStartingInfo", "info " + Quote(FaultyPath("forged_answer")), 3,
       "simhost: plug-in forged_answer ended the process in DLLInit while starting, without a word to simhost: "
       "exit code 0", ""},
      {"ExitWhileStartingRun", "run " + scenario + " " + enginewatch + " " + Quote(FaultyPath("forged_answer")), 3,
       "simhost: plug-in forged_answer ended the process in DLLInit while starting, without a word to simhost: "
       "exit code 0", ""},
      {"TruncatedLibraryRun", "run " + scenario + " " + Quote(truncated), 3,
       "runs past the end of the file (9000 bytes)", ""},
      {"TruncatedLibraryInfo", "info " + Quote(truncated), 3, "runs past the end of the file (9000 bytes)", ""},
      {"SamePluginTwice", "run " + scenario + " " + enginewatch + " " + enginewatch, 2,
       "is given twice; each plug-in is loaded once", ""},
      {"ControlBytesInAText", "run " + scenario + " " + Quote(FaultyPath("control_text")), 0, "",
       "control_text  text \"line one\\x0Aline two \\x1B[31mred\\x1B[0m\" for 30"},
      {"Utf16Scenario", "run " + Quote(utf16) + " " + enginewatch, 2,
       "UTF-16 text; a scenario is UTF-8 or plain ASCII", ""},
      {"LibraryGivenAsTheScenario", "run " + enginewatch + " " + enginewatch, 2,
       "is a plug-in, not a scenario: the scenario comes first, simhost run SCENARIO PLUGIN... (simhost run --help)",
       ""},
      {"PluginAndScenarioSwapped", "run " + enginewatch + " " + scenario, 2,
       "is a plug-in, not a scenario (and " + scenario.substr(1, scenario.size() - 2) + " a scenario)", ""},
      {"BidiAndC1ControlsInACell", "run " + bidi + " " + enginewatch, 0, "",
       "   0.000  scenario     line 2: aircraft \"KT\\u202e-27\\u0085\""},
      {"BidiAndC1ControlsInACellAsJson", "run --json " + bidi + " " + enginewatch, 0, "",
       R"("set":{"aircraft":"KT\\u202e-27\\u0085"})"},
      {"HugeBadCell", "run " + Quote(TempFile("huge_cell.csv", "t,rpm1\n0," + std::string(2 << 20, '9') + "x\n")) + " " +
       enginewatch, 2, "huge_cell.csv:2:3: column 'rpm1': '" + std::string(64, '9') + "...' (2097153 bytes) is not a number", ""},
      {"NonUtf8InformationBlock", "info " + Quote(FaultyPath("latin1_info")), 0, "",
       "  name     @0    \"M\\xFCller's plug-in\""},
      {"HugeTimes", "run " + Quote(TempFile("huge_time.csv", "t\n1e308\n")) + " " + enginewatch, 0, "",
       "  frames    1 at 20 Hz, 1e+308 s to 1e+308 s"},
      {"SeedTooLarge", "check --seed 99999999999999999999999 " + enginewatch, 2,
       "--seed: 99999999999999999999999 is not from 0 to 18446744073709551615", ""},
      {"SeedEmpty", "check --seed \"\" " + enginewatch, 2, "--seed: '' is not a whole number", ""},
      {"FramesNotANumber", "check --frames abc " + enginewatch, 2, "--frames: 'abc' is not a whole number", ""},
      {"FramesBeyondWhatACheckFinishes", "check --frames 10000001 " + enginewatch, 2,
       "--frames: 10000001 is not from 1 to 10000000", ""},
      {"FramesBeyondARun", "run " + Quote(TempFile("span.csv", "t\n0\n1e308\n")) + " " + enginewatch, 2,
       "span.csv: 1e+308 s at 20 Hz is more than the 10000000 frames a run may have", ""},
      {"RateTooLow", "run --rate 1e-320 " + scenario + " " + enginewatch, 2,
       "simhost: --rate must be from 0.001 to 1000 frames per second", ""},
      {"RateTooHigh", "run --rate 1001 " + scenario + " " + enginewatch, 2,
       "simhost: --rate must be from 0.001 to 1000 frames per second", ""},
      {"UsageErrorInOneLine", "run " + scenario, 2, "simhost: run: PLUGIN is required (simhost run --help)", ""},
      {"PageOverTheScenario", "run -q --html " + scenario + " " + scenario + " " + enginewatch, 2,
       "would overwrite the scenario", ""},
      {"PageOverAPlugin", "run -q --html " + enginewatch + " " + scenario + " " + enginewatch, 2,
       "would overwrite the plug-in", ""},
      {"PageWithoutAName", "run -q --html \"\" " + scenario + " " + enginewatch, 2, "--html needs a file name", ""},
  };
  // Whatever a plug-in does while it is loaded and started, in info and run
  // alike: a crash, exit() or a call that never returns names it and the step.
  const std::string loading = kWin32 ? "in DllMain, while loading" : "while loading";
  const struct {
    const char* fixture;
    std::string says;
  } starts[] = {
      {"load_crash", "crashed " + loading + ": " + crash},
      {"load_exit", "called exit() " + loading},
      {"load_hang", "hung " + loading + ": no return within 2 s"},
      {"init_crash", "crashed in DLLInit while starting: " + crash},
      {"init_exit", "called exit() in DLLInit while starting"},
      {"init_hang", "hung in DLLInit while starting: no return within 2 s"},
      {"unload_crash", "crashed " + (kWin32 ? "in DllMain, while unloading" : std::string("while unloading")) + ": " + crash},
  };
  for (const auto& f : starts) {
    const std::string says = "simhost: plug-in " + std::string(f.fixture) + " " + f.says;
    const std::string library = Quote(FaultyPath(f.fixture));
    cases.push_back({f.fixture, "info --timeout 2 " + library, 3, says, ""});
    cases.push_back({f.fixture, "run --timeout 2 " + scenario + " " + enginewatch + " " + library, 3, says, ""});
  }
  if (!kWin32) {
    const fs::path loop = fs::path(TempFile("loop_folder", "")).parent_path() / "loop.so";
    std::error_code ignored;
    fs::remove(loop, ignored);
    fs::create_symlink(loop.filename(), loop);
    const std::string says = loop.string() + ": cannot open: Too many levels of symbolic links";
    cases.push_back({"SymlinkLoopInfo", "info " + Quote(loop.string()), 3, says, ""});
    cases.push_back({"SymlinkLoopRun", "run " + scenario + " " + Quote(loop.string()), 3, says, ""});
  }
  if (kWin32) {
    // Unix paths, as a Wine user types them; the build tree's without Z:.
    const std::string unixPath = std::string(KT27_PLUGIN_DIR).substr(2) + "/enginewatch.dll";
    cases.push_back({"UnixPathUnderWine", "run " + scenario + " " + Quote(unixPath), 0, "",
                     "summary"});
    cases.push_back({"SlashArgumentIsNoOption", "run /rate 5 " + scenario + " " + enginewatch, 2,
                     "rate: no such file", ""});
    cases.push_back({"LoaderCodeOfADll", "info " + Quote(FaultyPath("thread_attach")), 0, "",
                     "entry point      DllMain at RVA 0x"});
    cases.push_back({"MissingRuntimeDlls",
                     "run " + scenario + " " + Quote(std::string(KT27_FAULTY_DIR) + "/without_runtime/runtime_import.dll"),
                     3, "imports libgcc_s_dw2-1.dll, libstdc++-6.dll, which are neither beside it nor among", ""});
  }
  return cases;
}

// What every text from a plug-in or a file goes through before it is
// printed: the text report, JSON and the page show these escapes as text.
TEST(EscapedText, EveryByteThatWouldHideOrMoveTextIsWrittenVisibly) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"plain ASCII, kept: ~!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}", "plain ASCII, kept: ~!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}"},
      {std::string("nul \0, tab \t, newline \n, escape \x1b, unit separator \x1f", 51),
       "nul \\x00, tab \\x09, newline \\x0A, escape \\x1B, unit separator \\x1F"},
      {"delete \x7f", "delete \\x7F"},
      // C1 controls: the next line, the control sequence introducer.
      {"\xc2\x80 \xc2\x85 \xc2\x9b \xc2\x9f", "\\u0080 \\u0085 \\u009b \\u009f"},
      {"no-break space \xc2\xa0 kept", "no-break space \xc2\xa0 kept"},
      {"line \xe2\x80\xa8 paragraph \xe2\x80\xa9", "line \\u2028 paragraph \\u2029"},
      // The bidi controls; one of them reverses what follows it.
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae", "\\u202a\\u202b\\u202c\\u202d\\u202e"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200e\\u200f\\u061c"},
      {"neighbours kept: \xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xaa", "neighbours kept: \xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xaa"},
      // Not UTF-8: each byte on its own.
      {"overlong \xc0\xaf \xe0\x80\xaf \xf0\x80\x80\xaf", "overlong \\xC0\\xAF \\xE0\\x80\\xAF \\xF0\\x80\\x80\\xAF"},
      {"overlong RLO \xe0\x80\xae \xf0\x82\x80\xae", "overlong RLO \\xE0\\x80\\xAE \\xF0\\x82\\x80\\xAE"},
      {"surrogates \xed\xa0\x80 \xed\xbf\xbf", "surrogates \\xED\\xA0\\x80 \\xED\\xBF\\xBF"},
      {"past U+10FFFF \xf4\x90\x80\x80 \xf5\x80\x80\x80", "past U+10FFFF \\xF4\\x90\\x80\\x80 \\xF5\\x80\\x80\\x80"},
      {"truncated \xe2\x80 and at the end \xf0\x9f\x98", "truncated \\xE2\\x80 and at the end \\xF0\\x9F\\x98"},
      {"latin-1 M\xfcller", "latin-1 M\\xFCller"},
      {"UTF-8 kept: M\xc3\xbcller \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xef\xbf\xbd",
       "UTF-8 kept: M\xc3\xbcller \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(host::EscapedText(c.text), c.escaped);
  }
  // Quoted, a quote and a backslash are escaped too, so the text reads back.
  EXPECT_EQ(host::QuotedText("say \"\\x01\"\xe2\x80\xae"), "\"say \\\"\\\\x01\\\"\\u202e\"");
}

class HostileInput : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileInput, OneLineAnExitCodeAndTheReportSoFar) {
  const Hostile& h = GetParam();
  const Streams s = SimhostStreams(h.args);
  EXPECT_EQ(s.status, h.status) << s.err;
  if (!h.err.empty()) {
    EXPECT_THAT(s.err, HasSubstr(h.err));
  }
  if (h.status == 0) {
    EXPECT_EQ(s.err, "");
  }
  if (!h.out.empty()) {
    EXPECT_THAT(s.out, HasSubstr(h.out));
  }
  EXPECT_TRUE(PlainLines(s.out)) << s.out;
  EXPECT_TRUE(PlainLines(s.err)) << s.err;
  // One message, on one line, whatever went wrong.
  EXPECT_LE(std::count(s.err.begin(), s.err.end(), '\n'), 1) << s.err;
}

INSTANTIATE_TEST_SUITE_P(Simhost, HostileInput, ::testing::ValuesIn(Cases()), [](const auto& info) {
  return std::string(info.param.name) + "_" + info.param.args.substr(0, info.param.args.find(' '));
});

#if !defined(_WIN32)
// A plug-in that ignores SIGINT, SIGTERM and SIGHUP in its process does not
// stop a run from ending on them: the run ends between frames with its
// report, the line that says where, and 128 and the signal's number.
TEST(HostileRun, APluginDeafToSignalsStillStops) {
  const std::string scenario = TempFile("deaf.csv", "t,aircraft\n0,KT-27\n499999\n");
  const std::string out = TempFile("deaf.out", ""), err = TempFile("deaf.err", ""), status = TempFile("deaf.status", "");
  for (const auto& [signal, code] : {std::pair{"INT", 130}, {"TERM", 143}, {"HUP", 129}}) {
    SCOPED_TRACE(signal);
    const std::string command = std::string("'") + KT27_SIMHOST + "' run " + Quote(scenario) + " " +
                                Quote(FaultyPath("ignores_interrupt")) + " >" + Quote(out) + " 2>" + Quote(err) +
                                " & p=$!; sleep 1; kill -" + signal + " $p; wait $p; echo $? >" + Quote(status);
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(std::stoi(ReadBytes(status)), code) << ReadBytes(err);
    EXPECT_THAT(ReadBytes(err), HasSubstr("simhost: the run was cut short at frame "));
    EXPECT_THAT(ReadBytes(out), HasSubstr("  cut short  the run was cut short at frame "));
  }
}
#endif

// Every line valid JSON, the byte that is not UTF-8 escaped as the text
// report escapes it, and no line ending inside a message.
TEST(HostileCheck, JsonOfANonUtf8InformationBlock) {
  const Streams s = SimhostStreams("check --json --seed 1 " + Quote(FaultyPath("latin1_info")));
  EXPECT_EQ(s.status, 0) << s.err;
  std::istringstream lines(s.out);
  int objects = 0;
  for (std::string line; std::getline(lines, line);) {
    const auto j = nlohmann::json::parse(line);  // throws on anything but JSON
    ++objects;
    if (!j.contains("message")) continue;
    const std::string message = j["message"];
    EXPECT_EQ(message.find('\r'), std::string::npos) << message;
    if (j["check"] == "init") {
      EXPECT_THAT(message, HasSubstr("M\\xFCller's plug-in"));
    }
  }
  EXPECT_GE(objects, 8);
}

// A plug-in that hangs in DLLInit: the check that hung fails after the time
// allowed, and no later check waits out its own.
TEST(HostileCheck, AHangStopsTheSeriesAtTheCheckThatHung) {
  const Streams s = SimhostStreams("check --json --timeout 2 --seed 1 " + Quote(FaultyPath("init_hang")));
  EXPECT_EQ(s.status, 1);
  EXPECT_THAT(s.out, HasSubstr(R"j({"check":"init","result":"FAIL","message":"no answer within 2 s (seed 1)","seconds":)j"));
  EXPECT_THAT(s.out,
              HasSubstr(R"({"check":"services","result":"SKIP","message":"needs a plug-in that answers within 2 s"})"));
  EXPECT_THAT(s.out, HasSubstr(R"("stopped after":"init")"));
}

#if !defined(_WIN32)
// A report that cannot be written is no success: run, info and check alike.
TEST(HostileRun, OutputThatCannotBeWrittenFails) {
  const std::string err = TempFile("full.err", "");
  const std::string enginewatch = Quote(PluginPath("enginewatch"));
  for (const std::string& args : {"run " + Quote(ThreeFrames()) + " " + enginewatch, "info " + enginewatch,
                                 "check --seed 1 --frames 10 " + enginewatch}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(SimhostCommand(args, ">/dev/full 2>" + Quote(err), "").status, 4);
    EXPECT_THAT(ReadBytes(err), HasSubstr("simhost: cannot write the output: No space left on device"));
  }
}

// A bare file name is the file in the current folder, never a library of
// that name on the system's search path: here a plug-in of another name
// waits on LD_LIBRARY_PATH under the same file name.
TEST(HostileRun, ABareFileNameIsTheOneInTheCurrentFolder) {
  const fs::path decoy = fs::path(TempFile("decoy", "")).parent_path() / "decoy_folder";
  fs::create_directories(decoy);
  fs::copy_file(FaultyPath("control_text"), decoy / "eyepoint.so", fs::copy_options::overwrite_existing);
  const Outcome o = Simhost("info eyepoint.so",
                            "cd " + Quote(KT27_PLUGIN_DIR) + " && LD_LIBRARY_PATH=" + Quote(decoy.string()) + " ");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_THAT(o.output, HasSubstr("\"Eyepoint_F2_Pilot\""));
}

// AddressSanitizer reserves more address space than any limit would allow.
#if defined(__SANITIZE_ADDRESS__)
#define KT27_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KT27_ADDRESS_SANITIZER 1
#endif
#endif

#if !defined(KT27_ADDRESS_SANITIZER)
// Memory is bounded by what is reported, not by how long the flight is: two
// million frames with a warning in every one fit in 200 MB of address space.
TEST(HostileRun, ALongRunStaysSmall) {
  const std::string scenario = TempFile("long_run.csv",
                                        "t,aircraft,sound,eCHT,rpm1,oilT,chSw\n0,KT-27,1,200,1000,60,0\n100000\n");
  const Outcome o = Simhost("run " + Quote(scenario) + " " + Quote(PluginPath("enginewatch")) + " >/dev/null",
                            "ulimit -v 200000 && ");
  EXPECT_EQ(o.status, 0) << o.output;
}

// A scenario's rows are read as they are flown, not kept: 300,000 rows, 12 MB
// of them, fit in 100 MB of address space, where holding them took 160 MB.
TEST(HostileRun, AScenarioOfManyRowsStaysSmall) {
  std::string csv = "t,aircraft,rpm1,oilT,eCHT,thro,sped,alti,vsi_\n";
  for (int i = 0; i < 300'000; ++i)
    csv += std::to_string(i) + ".5,KT-27," + std::to_string(1000 + i % 900) + ",60," + std::to_string(100 + i % 50) +
           ",0.5,100,1500,0\n";
  const std::string scenario = TempFile("many_rows.csv", csv);
  const Outcome o = Simhost("run -q " + Quote(scenario) + " " + Quote(PluginPath("enginewatch")),
                            "ulimit -v 100000 && ");
  EXPECT_EQ(o.status, 0) << o.output;
}
#endif
#endif

}  // namespace
