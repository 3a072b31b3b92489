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
#include <latch>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/locations.hpp"
#include "fixtures/outcome.hpp"
#include "fixtures/sandbox.hpp"
#include "install/install.hpp"
#include "install/remove.hpp"
#include "install/update_pass.hpp"

namespace penrift::install {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InstallWork : public ::testing::Test, protected testing::Sandbox {
 protected:
  fs::path target = extensions / "com.acme.tool";
  testing::TempDir user;  // a folder of the user's own that no install may touch

  std::string install(const std::string& resource, const LockWait& wait = {}) {
    return testing::outcome(
        install_tool(places, catalogue::package_path(resources.path(), resource), wait));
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

// A process of its own that takes the lock as another installer would and holds it, stopped
// (a frozen installer, one in a debugger) when asked; killed when this goes.
class Holder {
 public:
  Holder(const fs::path& lock, bool stopped) {
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
      if (fd != -1 && flock(fd, LOCK_EX) == 0) {
        if (stopped) raise(SIGSTOP);
        pause();
      }
      _exit(1);
    }
    for (int i = 0; i < 500 && pid_ > 0 && !locked(lock); ++i) std::this_thread::sleep_for(10ms);
    int status = 0;
    if (stopped && pid_ > 0) waitpid(pid_, &status, WUNTRACED);
    holds_ = locked(lock) && (!stopped || WIFSTOPPED(status));
  }
  ~Holder() { end(); }
  bool holds() const { return holds_; }
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool holds_ = false;
};

template <typename Run>
auto timed(Run run) {
  const auto started = std::chrono::steady_clock::now();
  auto result = run();
  return std::pair(std::move(result), std::chrono::steady_clock::now() - started);
}

TEST_F(InstallWork, AnInstallWaitsForAnotherProcessesLockAndAKilledHolderReleasesIt) {
  package("Acme.zxp", {});
  fs::create_directories(work);
  Holder holder(work / "lock", false);
  ASSERT_TRUE(holder.holds());

  auto installing = std::async(std::launch::async, [&] { return install("Acme.zxp"); });
  EXPECT_EQ(installing.wait_for(500ms), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(target));
  holder.end();
  EXPECT_EQ(installing.get(), "ok");
  EXPECT_TRUE(fs::exists(target / "CSXS/manifest.xml"));
}

// Two deployment runs that both found a tool new: the one that waited for the other's lock
// decides again once it holds it, and leaves the copy the other just installed as it is.
TEST_F(InstallWork, AnInstallDecidedBeforeItWaitedFindsTheOthersCopyCurrent) {
  const fs::path zxp = package("Acme.zxp", {.version = "2.0.0"});
  fs::create_directories(work);
  Holder holder(work / "lock", false);
  ASSERT_TRUE(holder.holds());
  auto installing = std::async(std::launch::async, [&] {
    return install_tool(places, zxp, {}, default_unpack_workers(), true);
  });
  EXPECT_EQ(installing.wait_for(300ms), std::future_status::timeout);
  installed({.version = "2.0.0"});  // what the holder installed meanwhile
  holder.end();
  const auto done = installing.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->done_meanwhile);
  EXPECT_TRUE(fs::exists(target / "old-only.txt"));
  EXPECT_TRUE(registry_untouched());

  // Unless asked, or with another version there, it installs.
  for (const bool unless_current : {false, true}) {
    if (unless_current) installed({.version = "1.0.0"});
    const auto again = install_tool(places, zxp, {}, default_unpack_workers(), unless_current);
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(again->done_meanwhile);
    EXPECT_FALSE(fs::exists(target / "old-only.txt"));
  }
}

// A holder that never lets go: an install and the update pass each wait the limit, are told
// when the wait begins and ends, fail with the busy text and change nothing; once the lock is
// free both work again.
TEST_F(InstallWork, AStoppedHolderFailsAnInstallAndTheUpdatePassAtTheLimit) {
  package("Acme.zxp", {.version = "2.0.0"});
  installed({.version = "1.0.0"});
  const std::string before = testing::tree(target);
  std::vector<bool> told;
  std::vector<std::string> phases;
  const LockWait wait{
      .limit = 300ms, .busy_text = "busy", .told = [&](bool w) { told.push_back(w); }, .stop = {}};
  const std::function<std::string()> jobs[] = {
      [&] { return install("Acme.zxp", wait); },
      [&] {
        const auto pass = scan_and_update(
            places, resources.path(), [&](const SplashProgress& p) { phases.push_back(p.phase); },
            wait);
        return pass ? "ok: " + std::to_string(pass->size()) + " updated" : pass.error();
      },
  };
  for (const auto& job : jobs) {
    told.clear();
    phases.clear();
    fs::create_directories(work);
    Holder holder(work / "lock", true);
    ASSERT_TRUE(holder.holds());
    const auto [outcome, waited] = timed(job);
    EXPECT_EQ(outcome, "busy");
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 5s);
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_EQ(phases, std::vector<std::string>{});  // the pass stopped before its scan
    EXPECT_EQ(testing::tree(target), before);
    holder.end();
    EXPECT_TRUE(job().starts_with("ok"));
    fs::remove_all(target);
    installed({.version = "1.0.0"});
  }
}

// Once a wait ran out, the holder counts as hung: later installs do not wait for it again (a
// run of seven tools would otherwise wait seven times), until the lock has been free once.
TEST_F(InstallWork, AfterAWaitRanOutInstallsFailAtOnceUntilTheLockIsFree) {
  package("Acme.zxp", {});
  fs::create_directories(work);
  Holder holder(work / "lock", true);
  ASSERT_TRUE(holder.holds());
  std::vector<bool> told;
  EXPECT_EQ(install("Acme.zxp", {.limit = 200ms, .busy_text = "busy", .told = {}, .stop = {}}),
            "busy");
  const LockWait long_wait{
      .limit = 30s, .busy_text = "busy", .told = [&](bool w) { told.push_back(w); }, .stop = {}};
  const auto [again, waited] = timed([&] { return install("Acme.zxp", long_wait); });
  EXPECT_EQ(again, "busy");
  EXPECT_LT(waited, 5s);
  EXPECT_EQ(told, std::vector<bool>{});
  holder.end();
  EXPECT_EQ(install("Acme.zxp", long_wait), "ok");

  // Had once, the lock is waited for again.
  Holder next(work / "lock", true);
  ASSERT_TRUE(next.holds());
  const auto [busy, waited_again] = timed([&] {
    return install("Acme.zxp", {.limit = 300ms, .busy_text = "busy", .told = {}, .stop = {}});
  });
  EXPECT_EQ(busy, "busy");
  EXPECT_GE(waited_again, 300ms);
  next.end();
  EXPECT_EQ(install("Acme.zxp", {}), "ok");
}

// The program is closing: a wait ends at once, and nothing was changed.
TEST_F(InstallWork, AStopRequestEndsTheWaitAtOnce) {
  package("Acme.zxp", {});
  fs::create_directories(work);
  Holder holder(work / "lock", true);
  ASSERT_TRUE(holder.holds());
  std::stop_source stop;
  std::vector<bool> told;
  auto installing = std::async(std::launch::async, [&] {
    return install("Acme.zxp", {.limit = 30s,
                                .busy_text = "busy",
                                .told = [&](bool w) { told.push_back(w); },
                                .stop = stop.get_token()});
  });
  EXPECT_EQ(installing.wait_for(300ms), std::future_status::timeout);
  stop.request_stop();
  ASSERT_EQ(installing.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(installing.get(), "stopped waiting for another install: the program is closing");
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  EXPECT_FALSE(fs::exists(target));
  holder.end();
  EXPECT_EQ(install("Acme.zxp", {}), "ok");
}

TEST_F(InstallWork, ALockFileThatCannotBeUsedIsNamed) {
  package("Acme.zxp", {});
  ASSERT_EQ(install("Acme.zxp"), "ok");
  fs::remove_all(target);
  fs::remove(work / "lock");
  fs::create_directories(work / "lock");
  EXPECT_EQ(install("Acme.zxp"), "cannot use the lock file " + (work / "lock").string() +
                                     ": Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(target));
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
  package("Acme.zxp", {});
  ASSERT_EQ(install("Acme.zxp"), "ok");  // the work folder is the installer's from now on
  fs::create_directories(work / "1");
  fs::create_directory_symlink(user.path(), work / "0");
  fs::create_directory_symlink(user.path(), work / "1/inside");
  fs::create_symlink(user / "notes.txt", work / "1/file");
  fs::create_directories(work / "2.old");
  fs::create_directory_symlink(user / "tool", work / "2.old/com.other");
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
  EXPECT_EQ(testing::tree(user / "elsewhere/penrift"), "lock " + std::string(work_mark));
  EXPECT_FALSE(fs::exists(work));
}

// Beside a linked extensions folder, a folder of the work folder's name is as likely the
// user's own. Unmarked, it is taken only while it holds nothing but what an earlier version
// leaves there; otherwise installs and removals refuse it, naming it, and leave it as it was.
TEST_F(InstallWork, AFolderOfTheWorkFoldersNameThatIsNotOursIsNeverTouched) {
  fs::create_directories(user / "Documents/cep-ext");
  fs::create_directories(extensions.parent_path());
  fs::create_directory_symlink(user / "Documents/cep-ext", extensions);
  const fs::path theirs = user / "Documents/penrift";
  const std::string refused = "cannot use the work folder " + theirs.string() +
                              ": it holds files that Penrift Installer did not put there; move "
                              "that folder elsewhere and try again";
  const std::function<void()> cases[] = {
      [&] {
        testing::write_file(theirs / "notes.txt", "the user's");
        testing::write_file(theirs / "project/plan.txt", "the user's");
      },
      [&] { testing::write_file(theirs / "lock", "not the installer's"); },
      [&] { testing::write_file(theirs / "2", "a file, not a staged copy"); },
      [&] {
        fs::create_directories(theirs);
        fs::create_directory_symlink(user / "Documents/cep-ext", theirs / "0");
      },
      [&] { testing::write_file(theirs / "3.old.txt", "the user's"); },
      [&] { testing::write_file(theirs / "2024/photo.psd", "numbered, but no lock: the user's"); },
  };
  package("Acme.zxp", {});
  for (const auto& make : cases) {
    fs::remove_all(theirs);
    make();
    const std::string before = testing::tree(theirs);
    EXPECT_EQ(install("Acme.zxp"), refused) << before;
    EXPECT_EQ(testing::outcome(remove_installed(places, "com.acme.tool", {})), refused) << before;
    EXPECT_EQ(testing::tree(theirs), before);
    EXPECT_FALSE(fs::exists(user / "Documents/cep-ext/com.acme.tool"));
  }

  // What an earlier version left (its empty lock, a half copy, a copy it moved aside) is
  // taken over and tidied as ever.
  fs::remove_all(theirs);
  testing::write_file(theirs / "lock", "");
  testing::write_file(theirs / "3/half.txt", "partial");
  testing::write_file(theirs / "4.old/com.other/CSXS/manifest.xml", "other");
  EXPECT_EQ(install("Acme.zxp"), "ok");
  EXPECT_EQ(testing::tree(theirs), "lock " + std::string(work_mark));
  EXPECT_EQ(testing::read_file(extensions / "com.other/CSXS/manifest.xml"), "other");
}

// Installers that start together on a fresh profile make the work folder at once: each sees
// the others' mark and lock appear while it looks, and every one of them installs.
TEST_F(InstallWork, InstallsThatMakeTheWorkFolderTogetherAllUseIt) {
  package("Acme.zxp", {});
  const fs::path work = extensions.parent_path() / "penrift";
  for (int round = 0; round < 50; ++round) {
    fs::remove_all(work);
    std::latch start(4);
    std::vector<std::future<std::string>> runs;
    for (int i = 0; i < 4; ++i)
      runs.push_back(std::async(std::launch::async, [&] {
        start.arrive_and_wait();
        return install("Acme.zxp");
      }));
    for (auto& run : runs) EXPECT_EQ(run.get(), "ok") << "round " << round;
    EXPECT_EQ(testing::tree(work), "lock " + std::string(work_mark));
  }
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
  EXPECT_EQ(testing::outcome(install_package(places, zxp, "a", {})), "ok");
  EXPECT_EQ(testing::read_file(folder / relative), "deep");
  EXPECT_TRUE(work_clean());
}

TEST_F(InstallWork, APackageReplacedAfterItsManifestWasReadIsRefused) {
  installed({});
  const std::string before = testing::tree(target);
  // What install_tool read named com.acme.tool; the file now holds another tool.
  const fs::path zxp = package("Acme.zxp", {.id = "com.other.tool"});
  EXPECT_EQ(testing::outcome(install_package(places, zxp, "com.acme.tool", {})),
            "the package changed during the install: it no longer holds com.acme.tool");
  EXPECT_EQ(testing::tree(target), before);
  EXPECT_FALSE(fs::exists(extensions / "com.other.tool"));
  EXPECT_TRUE(work_clean());
}

}  // namespace
}  // namespace penrift::install
