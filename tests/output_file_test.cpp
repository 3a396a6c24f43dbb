// The files simhost writes, as a careful tool writes them: an existing file
// replaced only with --force and with its mode kept, nothing but a regular
// file written, a link followed, one writer at a time, parts a killed
// simhost left cleaned up, and a failed append cut back off. Driven through
// `run --html`, which shares the writer with `live --record`.
#include "output_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "simhost_process.h"

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

fs::path FreshFolder() {
  const fs::path dir = fs::temp_directory_path() / ("kt27-output-file-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  return dir;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct PageRun {
  fs::path dir = FreshFolder();
  std::string scenario = [this] {
    const std::string path = (dir / "s.csv").string();
    std::ofstream(path) << "t,aircraft\n0,KT-27\n0.1\n";
    return path;
  }();
  Outcome Page(const std::string& page, const std::string& flags = "") const {
    return Simhost("run -q " + flags + " --html " + Quote(page) + " " + Quote(scenario) + " " +
                   Quote(PluginPath("enginewatch")));
  }
  ~PageRun() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

TEST(OutputFile, AnExistingFileIsReplacedOnlyWithForce) {
  const PageRun run;
  const std::string page = (run.dir / "page.html").string();
  std::ofstream(page) << "mine";
  const Outcome refused = run.Page(page);
  EXPECT_EQ(refused.status, 2);
  EXPECT_THAT(refused.output, HasSubstr(page + ": the file exists; --html replaces it only with --force"));
  EXPECT_EQ(ReadBytes(page), "mine");
  const Outcome forced = run.Page(page, "--force");
  EXPECT_EQ(forced.status, 0) << forced.output;
  EXPECT_THAT(ReadBytes(page), HasSubstr("</html>"));
  EXPECT_EQ(FilesIn(run.dir), (std::vector<std::string>{"page.html", "s.csv"}));
}

TEST(OutputFile, NothingButAFileIsWritten) {
  const PageRun run;
  fs::create_directories(run.dir / "folder");
  struct Case {
    std::string path;
    std::string says;
  };
  std::vector<Case> cases = {{(run.dir / "folder").string(), "is a folder"}};
#if !defined(_WIN32)
  cases.push_back({"/dev/null", "is a device"});
  const std::string fifo = (run.dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({fifo, "is a FIFO"});
  const std::string socketPath = (run.dir / "sock").string();
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  std::snprintf(at.sun_path, sizeof at.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  cases.push_back({socketPath, "is a socket"});
#endif
  for (const Case& c : cases) {
    const Outcome o = run.Page(c.path, "--force");
    EXPECT_EQ(o.status, 2) << c.path << o.output;
    EXPECT_THAT(o.output, HasSubstr(c.path + ": " + c.says + ", not a file --html may write")) << c.path;
  }
#if !defined(_WIN32)
  close(s);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_socket(socketPath));
#endif
  EXPECT_TRUE(fs::is_directory(run.dir / "folder"));
}

// A name as long as a file's may be still takes a page: the part's own name is short.
TEST(OutputFile, ALongNameIsWritten) {
  const PageRun run;
  const std::string page = (run.dir / (std::string(200, 'p') + ".html")).string();
  const Outcome o = run.Page(page);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_THAT(ReadBytes(page), HasSubstr("</html>"));
}

TEST(OutputFile, AFolderThatIsNotThereIsAWriteError) {
  const PageRun run;
  const std::string page = (run.dir / "nowhere" / "page.html").string();
  const Outcome o = run.Page(page);
  EXPECT_EQ(o.status, 4) << o.output;
  EXPECT_THAT(o.output, HasSubstr(page + ": cannot write: "));
}

#if !defined(_WIN32)
TEST(OutputFile, ALinkIsFollowedAndTheModeKept) {
  const PageRun run;
  fs::create_directories(run.dir / "real");
  const fs::path target = run.dir / "real" / "page.html";
  std::ofstream(target) << "old";
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  fs::create_symlink("real/page.html", run.dir / "link.html");
  const Outcome o = run.Page((run.dir / "link.html").string(), "--force");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(fs::is_symlink(run.dir / "link.html"));
  EXPECT_THAT(ReadBytes(target), HasSubstr("</html>"));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FilesIn(run.dir / "real"), std::vector<std::string>{"page.html"});
}

// A second writer of the same file, however spelled, is refused and told who
// writes it; parts that a killed writer left are removed by the next one.
TEST(OutputFile, OneWriterAtATimeAndPartsLeftAreCleanedUp) {
  const PageRun run;
  const std::string page = (run.dir / "page.html").string();
  std::optional<output::OutputFile> first(std::in_place);
  std::string why;
  int code = 0;
  ASSERT_TRUE(first->Take("--html", page, false, &why, &code)) << why;
  ASSERT_TRUE(first->Begin());
  const std::vector<std::string> whileWriting = FilesIn(run.dir);
  const Outcome second = run.Page((run.dir / "." / "page.html").string());
  EXPECT_EQ(second.status, 4) << second.output;
  EXPECT_THAT(second.output, HasSubstr("another simhost writes it (process " + std::to_string(getpid()) +
                                       "); one writer at a time"));
  EXPECT_EQ(FilesIn(run.dir), whileWriting);
  // As kill -9 leaves it: a part, and the lock file no longer held.
  ASSERT_EQ(whileWriting.size(), 3u);  // .simhost-HASH-PID-1.part, .simhost-HASH.lock, s.csv
  const fs::path part = run.dir / whileWriting[0];
  EXPECT_THAT(whileWriting[0], ::testing::MatchesRegex("\\.simhost-[0-9a-f]{16}-[0-9]+-[0-9]+\\.part"));
  fs::copy_file(part, run.dir / "keep");
  first.reset();
  fs::copy_file(run.dir / "keep", part);
  fs::remove(run.dir / "keep");
  const Outcome third = run.Page(page);
  EXPECT_EQ(third.status, 0) << third.output;
  EXPECT_EQ(FilesIn(run.dir), (std::vector<std::string>{"page.html", "s.csv"}));
}

// A write that fails partway (here past the file size limit, as on a full
// disk) is cut back off: the file ends with the last whole append.
TEST(OutputFile, AFailedAppendIsCutBackOff) {
  const PageRun run;
  const std::string path = (run.dir / "rec.csv").string();
  output::OutputFile file;
  std::string why;
  int code = 0;
  ASSERT_TRUE(file.Take("--record", path, false, &why, &code)) << why;
  ASSERT_TRUE(file.Begin() && file.Write("t\n") && file.Commit()) << file.Error();
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string row = "0.05,1234567.891\n";
  int appended = 0;
  while (file.Append(row)) ++appended;
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_THAT(file.Error(), HasSubstr(path + ": cannot write: File too large"));
  std::string whole = "t\n";
  for (int i = 0; i < appended; ++i) whole += row;
  EXPECT_EQ(ReadBytes(path), whole);
}
#endif

}  // namespace
