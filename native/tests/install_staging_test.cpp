// The work folder: one install at a time across processes, never a folder that is not ours,
// never through a link, and staged paths no longer than installed ones.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "catalogue/locations.hpp"
#include "fixtures/outcome.hpp"
#include "fixtures/sandbox.hpp"
#include "install/install.hpp"

namespace penrift::install {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InstallWork : public ::testing::Test, protected testing::Sandbox {
 protected:
  fs::path target = extensions / "com.acme.tool";
  testing::TempDir user;  // a folder of the user's own that no install may touch

  std::string install(const std::string& resource) {
    return testing::outcome(install_tool(catalogue::package_path(resources.path(), resource), {}));
  }
};

// Whether some process holds the lock on `file`.
bool locked(const fs::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

TEST_F(InstallWork, AnInstallWaitsForAnotherProcessesLockAndAKilledHolderReleasesIt) {
  package("Acme.zxp", {});
  fs::create_directories(work);
  // A process of its own that takes the lock as another installer would, and holds it.
  const pid_t holder = fork();
  ASSERT_NE(holder, -1);
  if (holder == 0) {
    const int fd = open((work / "lock").c_str(), O_RDWR | O_CREAT, 0600);
    if (fd != -1 && flock(fd, LOCK_EX) == 0) pause();
    _exit(1);
  }
  for (int i = 0; i < 500 && !locked(work / "lock"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(locked(work / "lock"));

  auto installing = std::async(std::launch::async, [&] { return install("Acme.zxp"); });
  EXPECT_EQ(installing.wait_for(500ms), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(target));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(installing.get(), "ok");
  EXPECT_TRUE(fs::exists(target / "CSXS/manifest.xml"));
}

TEST_F(InstallWork, AWorkFolderThatIsNotAPlainFolderIsRefusedAndNothingIsDeleted) {
  testing::write_file(user / "notes.txt", "the user's");
  const std::string user_tree = testing::tree(user.path());
  const std::function<void()> cases[] = {
      [&] { fs::create_directory_symlink(user.path(), work); },
      [&] { fs::create_directory_symlink(user / "missing", work); },
      [&] { testing::write_file(work, "a file"); },
  };
  for (const auto& make : cases) {
    installed({});
    const std::string before = testing::tree(target);
    make();
    package("Acme.zxp", {.version = "2.0.0"});
    EXPECT_EQ(install("Acme.zxp"),
              "work folder is a link, a mount point or a file, not a folder: " + work.string());
    EXPECT_EQ(testing::tree(target), before);
    EXPECT_EQ(testing::tree(user.path()), user_tree);
    fs::remove(work);
  }
}

TEST_F(InstallWork, TidyingRemovesLinksAndNeverWhatTheyPointAt) {
  testing::write_file(user / "notes.txt", "the user's");
  testing::write_file(user / "tool/CSXS/manifest.xml", "the user's own tool");
  const std::string user_tree = testing::tree(user.path());
  fs::create_directories(work / "1");
  fs::create_directory_symlink(user.path(), work / "0");
  fs::create_directory_symlink(user.path(), work / "1/inside");
  fs::create_symlink(user / "notes.txt", work / "1/file");
  fs::create_directories(work / "2.old");
  fs::create_directory_symlink(user / "tool", work / "2.old/com.other");
  package("Acme.zxp", {});
  EXPECT_EQ(install("Acme.zxp"), "ok");
  EXPECT_EQ(testing::tree(user.path()), user_tree);
  EXPECT_FALSE(fs::exists(fs::symlink_status(extensions / "com.other")));
  EXPECT_TRUE(work_clean());
}

TEST_F(InstallWork, InstallsBesideTheResolvedExtensionsFolder) {
  fs::create_directories(user / "elsewhere/ext");
  fs::create_directories(extensions.parent_path());
  fs::create_directory_symlink(user / "elsewhere/ext", extensions);
  package("Acme.zxp", {});
  EXPECT_EQ(install("Acme.zxp"), "ok");
  EXPECT_TRUE(fs::exists(user / "elsewhere/ext/com.acme.tool/CSXS/manifest.xml"));
  EXPECT_EQ(testing::tree(user / "elsewhere/penrift"), "lock");
  EXPECT_FALSE(fs::exists(work));
}

// The longest path the system accepts, at the destination, with the shortest bundle id: the
// staged copy of the same file must fit as well.
TEST_F(InstallWork, APathThatFitsWhereItIsInstalledFitsWhileStaged) {
  const fs::path folder = extensions / "a";
  std::string relative;
  const std::size_t length = PATH_MAX - 1 - folder.string().size() - 1;
  while (relative.size() + 201 < length) relative += std::string(200, 'd') + "/";
  relative += std::string(length - relative.size(), 'f');
  ASSERT_EQ((folder / relative).string().size(), std::size_t{PATH_MAX - 1});
  const fs::path zxp = package("Deep.zxp", {.id = "a"}, {{.name = relative, .data = "deep"}});
  EXPECT_EQ(testing::outcome(install_package(zxp, "a", {})), "ok");
  EXPECT_EQ(testing::read_file(folder / relative), "deep");
  EXPECT_TRUE(work_clean());
}

TEST_F(InstallWork, APackageReplacedAfterItsManifestWasReadIsRefused) {
  installed({});
  const std::string before = testing::tree(target);
  // What install_tool read named com.acme.tool; the file now holds another tool.
  const fs::path zxp = package("Acme.zxp", {.id = "com.other.tool"});
  EXPECT_EQ(testing::outcome(install_package(zxp, "com.acme.tool", {})),
            "the package changed during the install: it no longer holds com.acme.tool");
  EXPECT_EQ(testing::tree(target), before);
  EXPECT_FALSE(fs::exists(extensions / "com.other.tool"));
  EXPECT_TRUE(work_clean());
}

}  // namespace
}  // namespace penrift::install
