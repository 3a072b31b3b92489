// The work folder on Windows: the lock between processes, junctions never entered, read-only
// copies replaced.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <vector>

#include "fixtures/sandbox.hpp"
#include "fixtures/windows.hpp"
#include "install/staging.hpp"
#include "platform/platform.hpp"

namespace penrift::install {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::make_junction;
using testing::present;
using testing::remove_unix_link;
using testing::TempDir;
using testing::write_file;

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
  const fs::path lock = _wgetenv(holder_variable);
  auto held = platform::try_lock_file(lock);
  ASSERT_TRUE(held && *held);
  write_file(lock.parent_path() / "held", "");
  Sleep(INFINITE);
}

// Another process's lock: an install waits for it as long as the wait's limit, is told of the
// wait, fails with the busy text, and gets the lock once that process has ended.
TEST(FileLock, AnotherProcessesLockIsWaitedForUntilTheLimitAndFreedWhenItEnds) {
  TempDir cep;
  const fs::path extensions = cep.path() / "extensions";
  fs::create_directories(extensions);
  fs::create_directories(cep.path() / "penrift");
  const fs::path lock = cep.path() / "penrift" / "lock";
  testing::EnvGuard variable(holder_variable, lock.wstring());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_filter=FileLock.DISABLED_HeldByAnotherProcess "
                         L"--gtest_also_run_disabled_tests";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION holder{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &holder));
  for (int i = 0; i < 3000 && !present(lock.parent_path() / "held"); ++i) Sleep(10);
  ASSERT_TRUE(present(lock.parent_path() / "held"));
  DeleteFileW((lock.parent_path() / "held").c_str());

  std::vector<bool> told;
  const LockWait wait{
      .limit = 400ms, .busy_text = "busy", .told = [&](bool w) { told.push_back(w); }};
  const auto started = std::chrono::steady_clock::now();
  auto refused = WorkFolder::acquire(extensions, wait);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().lock_held);
  EXPECT_EQ(refused.error().message, "busy");
  EXPECT_GE(waited, 400ms);
  EXPECT_LT(waited, 10s);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));

  TerminateProcess(holder.hProcess, 1);
  WaitForSingleObject(holder.hProcess, INFINITE);
  CloseHandle(holder.hThread);
  CloseHandle(holder.hProcess);
  // The system may take a moment to release an ended process's lock; until then a process
  // that gave up once fails at once.
  bool had = false;
  for (int i = 0; i < 100 && !had; ++i) {
    had = WorkFolder::acquire(extensions, {.limit = 30s, .busy_text = "busy"}).has_value();
    if (!had) Sleep(100);
  }
  EXPECT_TRUE(had);
}

TEST(FileLock, TwoOpensInOneProcessExcludeEachOther) {
  TempDir folder;
  auto first = platform::try_lock_file(folder.path() / "lock");
  ASSERT_TRUE(first && *first);
  auto second = platform::try_lock_file(folder.path() / "lock");
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  { auto released = std::move(**first); }
  auto third = platform::try_lock_file(folder.path() / "lock");
  ASSERT_TRUE(third);
  EXPECT_TRUE(*third);
}

TEST(RemoveTree, ClearsReadOnlyAttributesAndNeverEntersAJunction) {
  TempDir folder;
  const fs::path user = folder.path() / "user";
  write_file(user / "notes.txt", "the user's");
  const fs::path copy = folder.path() / "copy";
  write_file(copy / "CSXS" / "manifest.xml", "manifest");
  write_file(copy / "icons" / "a.png", "png");
  make_read_only(copy / "icons" / "a.png");
  make_read_only(copy / "icons");
  make_read_only(copy / "CSXS" / "manifest.xml");
  make_junction(copy / "link", user);

  EXPECT_FALSE(platform::is_plain_folder(copy / "link"));
  EXPECT_TRUE(platform::is_plain_folder(copy / "icons"));
  EXPECT_FALSE(platform::is_plain_folder(copy / "CSXS" / "manifest.xml"));
  (void)platform::remove_tree(copy);
  // Windows removes the junction too; Wine cannot delete a link to a folder and keeps it.
  EXPECT_FALSE(present(copy / "icons"));
  EXPECT_FALSE(present(copy / "CSXS"));
  EXPECT_TRUE(present(user / "notes.txt"));
  EXPECT_TRUE(platform::remove_tree(folder.path() / "missing"));
  remove_unix_link(copy / "link");
}

class WindowsWorkFolder : public ::testing::Test {
 protected:
  TempDir cep;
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
  for (const char* version : {"new", "newer"}) {
    auto work = WorkFolder::acquire(extensions, {});
    ASSERT_TRUE(work) << work.error().message;
    auto staging = work->stage("com.acme.tool");
    ASSERT_TRUE(staging) << staging.error();
    write_file(staging->folder() / "CSXS" / "manifest.xml", version);
    // Replaced by the next round, which must delete it.
    if (version == std::string("new")) make_read_only(staging->folder() / "CSXS" / "manifest.xml");
    ASSERT_TRUE(staging->swap_into(work->extensions() / "com.acme.tool"));
  }
  EXPECT_EQ(read_file(target / "CSXS" / "manifest.xml"), "newer");
  EXPECT_FALSE(present(target / "icons"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(cep.path() / "penrift"))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, (std::vector<std::string>{"lock", testing::work_mark}));
}

// A folder held open without FILE_SHARE_DELETE, as an editor, a host or a virus scanner
// may hold one: it cannot be renamed while the handle is open.
class HeldOpen {
 public:
  explicit HeldOpen(const fs::path& folder)
      : handle_(CreateFileW(folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << GetLastError();
  }
  ~HeldOpen() { CloseHandle(handle_); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

 private:
  HANDLE handle_;
};

// Which copy cannot move, and what the failure must say: Windows' own text for the sharing
// violation, never the C runtime's "Input/output error".
TEST_F(WindowsWorkFolder, ASwapThatCannotRenameSaysWhyInWindowsWordsAndKeepsTheCopy) {
  struct Case {
    const char* what;
    bool previous_copy;
    bool hold_previous;  // else the new copy is held
  };
  const Case cases[] = {
      {"the installed copy is held", true, true},
      {"the new copy is held, replacing a copy", true, false},
      {"the new copy is held, first install", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target);
    if (c.previous_copy) write_file(target / "CSXS" / "manifest.xml", "old");
    auto work = WorkFolder::acquire(extensions, {});
    ASSERT_TRUE(work) << work.error().message;
    auto staging = work->stage("com.acme.tool");
    ASSERT_TRUE(staging) << staging.error();
    write_file(staging->folder() / "CSXS" / "manifest.xml", "new");
    std::expected<void, SwapError> swapped;
    {
      HeldOpen held(c.hold_previous ? target : staging->folder());
      swapped = staging->swap_into(work->extensions() / "com.acme.tool");
    }
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error().clearing_old, c.hold_previous);
    EXPECT_EQ(swapped.error().system_text, platform::system_error_text(ERROR_SHARING_VIOLATION));
    if (c.previous_copy)
      EXPECT_EQ(read_file(target / "CSXS" / "manifest.xml"), "old");
    else
      EXPECT_FALSE(present(target));
  }
}

TEST_F(WindowsWorkFolder, AJunctionAsTheWorkFolderIsRefused) {
  const fs::path user = cep.path() / "user";
  write_file(user / "notes.txt", "the user's");
  make_junction(cep.path() / "penrift", user);
  auto work = WorkFolder::acquire(extensions, {});
  ASSERT_FALSE(work);
  EXPECT_TRUE(work.error().message.starts_with("work folder is a link, a mount point or a file"));
  EXPECT_TRUE(present(user / "notes.txt"));
  EXPECT_FALSE(present(user / "lock"));
  remove_unix_link(cep.path() / "penrift");
}

}  // namespace
}  // namespace penrift::install
