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

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;


// A file of the test's own in a folder of this process's: every case runs
// in a process of its own, side by side, and each writes the files anew.
std::string TempFile(const std::string& name, const std::string& bytes) {
  static const fs::path folder = [] {
    const fs::path f = fs::temp_directory_path() / ("hostile_input_" + std::to_string(std::random_device{}()));
    fs::create_directories(f);
    return f;
  }();
  const std::string path = (folder / name).string();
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
       "a NUL byte: not a text file, so not a scenario", ""},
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
  };
  if (kWin32) {
    // Unix paths, as a Wine user types them; the build tree's without Z:.
    const std::string unixPath = std::string(KT27_PLUGIN_DIR).substr(2) + "/enginewatch.dll";
    cases.push_back({"UnixPathUnderWine", "run " + scenario + " " + Quote(unixPath), 0, "",
                     "summary"});
    cases.push_back({"SlashArgumentIsNoOption", "run /rate 5 " + scenario + " " + enginewatch, 2,
                     "rate: cannot open", ""});
    cases.push_back({"LoaderCodeOfADll", "info " + Quote(FaultyPath("thread_attach")), 0, "",
                     "entry point      DllMain at RVA 0x"});
    cases.push_back({"MissingRuntimeDlls",
                     "run " + scenario + " " + Quote(std::string(KT27_FAULTY_DIR) + "/without_runtime/runtime_import.dll"),
                     3, "imports libgcc_s_dw2-1.dll, libstdc++-6.dll, which are neither beside it nor among", ""});
  }
  return cases;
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
  EXPECT_LE(std::count(s.err.begin(), s.err.end(), '\n'), h.status == 2 ? 2 : 1) << s.err;
}

INSTANTIATE_TEST_SUITE_P(Simhost, HostileInput, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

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
  EXPECT_THAT(s.out, HasSubstr(R"j({"check":"init","result":"FAIL","message":"no answer within 2 s (seed 1)"})j"));
  EXPECT_THAT(s.out, Not(HasSubstr(R"("check":"services")")));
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
#endif
#endif

}  // namespace
