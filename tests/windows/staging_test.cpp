// The work folder on Windows: the lock between processes, junctions never entered, read-only
// copies replaced.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>

#include "fixtures.hpp"
#include "install/staging.hpp"
#include "platform/platform.hpp"

namespace penrift::install {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using windows_testing::make_junction;
using windows_testing::present;
using windows_testing::remove_unix_link;
using windows_testing::TempFolder;
using windows_testing::write_file;

// Carries the lock's path from the waiting test to the child process, which inherits the
// environment.
constexpr wchar_t holder_variable[] = L"PENRIFT_TEST_LOCK_HOLDER";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void make_read_only(const fs::path& path) {
  ASSERT_TRUE(
      SetFileAttributesW(path.c_str(), GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_READONLY));
}

// Run by the test below in a process of its own: takes the lock, says so, and waits to be
// ended.
TEST(FileLock, DISABLED_HeldByAnotherProcess) {
  // Set by the parent test; this one is only meant to be started from there.
  const fs::path lock = _wgetenv(holder_variable);
  auto held = platform::lock_file(lock);
  ASSERT_TRUE(held);
  // Written only once the lock is taken, so the file's presence tells the parent that the lock is
  // held.
  write_file(lock.parent_path() / "held", "");
  Sleep(INFINITE);
}

TEST(FileLock, WaitsForAnotherProcessAndNotForOneThatWasEnded) {
  TempFolder folder;
  const fs::path lock = folder.path() / "lock";
  // Must be set before the child starts, since the child gets a copy of the environment at that
  // moment.
  windows_testing::EnvOverride variable(holder_variable, lock.wstring());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Starts this same executable again, filtered down to the holder; a disabled test runs only with
  // the extra flag.
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_filter=FileLock.DISABLED_HeldByAnotherProcess "
                         L"--gtest_also_run_disabled_tests";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION holder{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &holder));
  // Allows the child up to 3000 turns of 10 ms, 30 seconds, to start and take the lock.
  for (int i = 0; i < 3000 && !present(folder.path() / "held"); ++i) Sleep(10);
  ASSERT_TRUE(present(folder.path() / "held"));

  // lock_file blocks while the lock is held elsewhere, so it runs on its own thread and the test
  // can watch it wait.
  auto waiting = std::async(std::launch::async, [&] { return platform::lock_file(lock); });
  EXPECT_EQ(waiting.wait_for(500ms), std::future_status::timeout);
  // Termination runs no destructors in the child, so the lock has to come free through the
  // system's own cleanup.
  TerminateProcess(holder.hProcess, 1);
  // TerminateProcess returns before the process is gone; wait for the real end before expecting
  // the lock.
  WaitForSingleObject(holder.hProcess, INFINITE);
  CloseHandle(holder.hThread);
  CloseHandle(holder.hProcess);
  ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(waiting.get());
}

TEST(FileLock, TwoHoldersInOneProcessTakeTurns) {
  TempFolder folder;
  auto first = platform::lock_file(folder.path() / "lock");
  ASSERT_TRUE(first);
  auto second =
      std::async(std::launch::async, [&] { return platform::lock_file(folder.path() / "lock"); });
  // The second caller must still be waiting here. The block below then moves the lock into a local
  // variable, whose end releases it while `first` stays in scope.
  EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);
  { auto released = std::move(*first); }
  ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(second.get());
}

TEST(RemoveTree, ClearsReadOnlyAttributesAndNeverEntersAJunction) {
  TempFolder folder;
  const fs::path user = folder.path() / "user";
  write_file(user / "notes.txt", "the user's");
  const fs::path copy = folder.path() / "copy";
  write_file(copy / "CSXS" / "manifest.xml", "manifest");
  write_file(copy / "icons" / "a.png", "png");
  // Attributes are set after all files are written, because a read-only file cannot be opened for
  // writing.
  make_read_only(copy / "icons" / "a.png");
  make_read_only(copy / "icons");
  make_read_only(copy / "CSXS" / "manifest.xml");
  // The junction leads out of the tree being deleted, so following it would delete the user's
  // notes.
  make_junction(copy / "link", user);

  // A junction carries the directory attribute too, yet must not pass for a plain folder.
  EXPECT_FALSE(platform::is_plain_folder(copy / "link"));
  EXPECT_TRUE(platform::is_plain_folder(copy / "icons"));
  EXPECT_FALSE(platform::is_plain_folder(copy / "CSXS" / "manifest.xml"));
  (void)platform::remove_tree(copy);
  // Windows removes the junction too; Wine cannot delete a link to a folder and keeps it.
  EXPECT_FALSE(present(copy / "icons"));
  EXPECT_FALSE(present(copy / "CSXS"));
  EXPECT_TRUE(present(user / "notes.txt"));
  // Removing something that is not there counts as success.
  EXPECT_TRUE(platform::remove_tree(folder.path() / "missing"));
  // Under Wine the link is still there and would keep the temporary folder from being removed.
  remove_unix_link(copy / "link");
}

// Members are initialised in the order declared, each path from the one before, so their order
// matters. The work folder appears beside `extensions`, as `penrift` inside `cep`.
class WindowsWorkFolder : public ::testing::Test {
 protected:
  TempFolder cep;
  fs::path extensions = cep.path() / "extensions";
  fs::path target = extensions / "com.acme.tool";
  void SetUp() override { fs::create_directories(extensions); }
};

TEST_F(WindowsWorkFolder, ACopyHoldingReadOnlyFilesIsReplacedAndNothingStays) {
  write_file(target / "CSXS" / "manifest.xml", "old");
  write_file(target / "icons" / "old.png", "old");
  make_read_only(target / "icons" / "old.png");
  make_read_only(target / "icons");
  make_read_only(target / "CSXS" / "manifest.xml");
  // The first round replaces the read-only "old" copy, the second the copy installed by the first.
  // The work folder and staging are acquired anew and destroyed in each round.
  for (const char* version : {"new", "newer"}) {
    auto work = WorkFolder::acquire(extensions);
    ASSERT_TRUE(work) << work.error();
    auto staging = work->stage("com.acme.tool");
    ASSERT_TRUE(staging) << staging.error();
    write_file(staging->folder() / "CSXS" / "manifest.xml", version);
    // Replaced by the next round, which must delete it.
    if (version == std::string("new")) make_read_only(staging->folder() / "CSXS" / "manifest.xml");
    ASSERT_TRUE(staging->swap_into(work->extensions() / "com.acme.tool"));
  }
  EXPECT_EQ(read_file(target / "CSXS" / "manifest.xml"), "newer");
  // Only the old copy had icons, so their absence shows that the folder was replaced as a whole
  // and not merged.
  EXPECT_FALSE(present(target / "icons"));
  std::vector<std::string> left;
  // Staged and replaced copies must be gone from the work folder; the lock file alone stays.
  for (const auto& entry : fs::directory_iterator(cep.path() / "penrift"))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"lock"});
}

TEST_F(WindowsWorkFolder, AJunctionAsTheWorkFolderIsRefused) {
  const fs::path user = cep.path() / "user";
  write_file(user / "notes.txt", "the user's");
  // Placed exactly where the work folder would be, so acquiring it would lead into the user's
  // folder.
  make_junction(cep.path() / "penrift", user);
  auto work = WorkFolder::acquire(extensions);
  ASSERT_FALSE(work);
  EXPECT_TRUE(work.error().starts_with("work folder is a link, a mount point or a file"));
  EXPECT_TRUE(present(user / "notes.txt"));
  // The refusal has to come before the lock file is created, or it would land in the user's folder
  // through the junction.
  EXPECT_FALSE(present(user / "lock"));
  remove_unix_link(cep.path() / "penrift");
}

}  // namespace
}  // namespace penrift::install
