// The support log as several processes and odd files meet it: what a field may hold, two
// processes that move a full log aside at the same moment, and a path that is no plain file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/log.hpp"
#include "fixtures/temp_dir.hpp"

namespace penrift::app::log {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

struct LogTest : ::testing::Test {
  TempDir state;
  fs::path file = state / "penrift/installer.log";
  LogTest() { open_in(state / "penrift"); }

  std::vector<std::string> lines(const fs::path& of) const {
    std::istringstream in(testing::read_file(of));
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) found.push_back(line);
    return found;
  }
};

TEST_F(LogTest, EveryFieldStaysOnItsLine) {
  struct Case {
    std::string field, written;
  };
  const Case cases[] = {
      {"tab\there", "tab here"},
      {"cr\r\nlf", "cr  lf"},
      {"nel\xC2\x85next", "nel next"},
      {"line\xE2\x80\xA8sep", "line sep"},
      {"para\xE2\x80\xA9sep", "para sep"},
      {"c1\xC2\x9B"
       "31m",
       "c1 31m"},
      {"esc\x1B[2J del\x7F", "esc [2J del "},
      {"not utf-8 \xFF", "not utf-8 \xEF\xBF\xBD"},
  };
  for (const Case& c : cases) append(c.field, c.field, c.field);
  const std::vector<std::string> written = lines(file);
  ASSERT_EQ(written.size(), std::size(cases));
  for (std::size_t i = 0; i < written.size(); ++i) {
    const std::string& w = cases[i].written;
    EXPECT_TRUE(written[i].ends_with("Z\t" + w + "\t" + w + "\t" + w)) << written[i];
  }
}

// Each trial starts with a log one entry short of its limit; two processes then write an
// entry each at the same moment, so both find it full. The one that moves it aside keeps
// it whole in installer.log.1; the other must not move the new one over it.
TEST_F(LogTest, TwoProcessesMovingAFullLogAsideLoseNothing) {
  const fs::path previous = state / "penrift/installer.log.1";
  const std::uintmax_t full = size_limit - 10;
  int lost = 0;
  for (int trial = 0; trial < 300; ++trial) {
    fs::create_directories(file.parent_path());
    fs::remove(previous);
    fs::remove(file);
    { std::ofstream(file) << ""; }
    fs::resize_file(file, full);
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> writers;
    for (const char* who : {"first", "second"}) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(start[1]);
        char go;
        (void)!read(start[0], &go, 1);  // returns when the parent closes its end
        append("test", who, "entry");
        _exit(0);
      }
      writers.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    for (const pid_t pid : writers) waitpid(pid, nullptr, 0);
    std::error_code ec;
    const bool whole = fs::file_size(previous, ec) == full && !ec && lines(file).size() == 2;
    if (!whole) ++lost;
  }
  EXPECT_EQ(lost, 0) << lost << " of 300 trials lost entries";
}

TEST_F(LogTest, APathThatIsNoPlainFileIsNeverWaitedOn) {
  fs::create_directories(file.parent_path());
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  const auto began = std::chrono::steady_clock::now();
  append("test", "", "an entry nobody reads");
  append("test", "", "and another");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
  EXPECT_TRUE(fs::is_fifo(file));
  ASSERT_TRUE(trouble());
  EXPECT_EQ(*trouble(), "cannot write the log " + file.string() + ": not a regular file");
}

// A link at the log's path is never followed, so a file elsewhere never receives its lines;
// one at installer.log.1 is replaced by the full log, and what it points at stays as it was.
TEST_F(LogTest, ALinkAtTheLogOrWhereItMovesIsNeverFollowed) {
  TempDir elsewhere;
  const fs::path outside = elsewhere / "outside.txt";
  testing::write_file(outside, "theirs");
  fs::create_directories(file.parent_path());
  fs::create_symlink(outside, file);
  append("test", "", "an entry");
  EXPECT_EQ(testing::read_file(outside), "theirs");
  EXPECT_TRUE(fs::is_symlink(file));
  ASSERT_TRUE(trouble());
  EXPECT_EQ(*trouble(), "cannot write the log " + file.string() + ": not a regular file");

  const fs::path previous = state / "penrift/installer.log.1";
  fs::remove(file);
  { std::ofstream(file) << ""; }
  fs::resize_file(file, size_limit - 10);
  fs::create_symlink(outside, previous);
  append("test", "", "an entry");
  EXPECT_EQ(testing::read_file(outside), "theirs");
  EXPECT_FALSE(fs::is_symlink(previous));
  EXPECT_EQ(fs::file_size(previous), size_limit - 10);
  EXPECT_EQ(lines(file).size(), 1u);
}

// A full log that cannot move aside takes no more entries, rather than grow without end, and
// the first entry left out says why; the folder in its way is left as it was.
TEST_F(LogTest, AFullLogThatCannotMoveAsideStaysBoundedAndSaysWhy) {
  const fs::path previous = state / "penrift/installer.log.1";
  fs::create_directories(previous / "theirs");
  { std::ofstream(file) << ""; }
  fs::resize_file(file, size_limit - 10);
  for (int i = 0; i < 100; ++i) append("test", "", "an entry that does not fit");
  EXPECT_EQ(fs::file_size(file), size_limit - 10);
  EXPECT_TRUE(fs::is_directory(previous / "theirs"));
  ASSERT_TRUE(trouble());
  EXPECT_EQ(*trouble(), "cannot write the log " + file.string() +
                            ": it is full and cannot move aside: " + previous.string() +
                            " is not a file");
}

}  // namespace
}  // namespace penrift::app::log
