// The log lives in the Local AppData known folder, in the publisher's folder; the environment
// variable LOCALAPPDATA plays no part. The entries are written into a folder of the test's own.

#include <gtest/gtest.h>

#include "fixtures/windows.hpp"
// After windows.h, which fixtures.hpp brings:
#include <knownfolders.h>
#include <shlobj.h>

#include <fstream>
#include <sstream>

#include "app/log.hpp"
#include "app/places.hpp"

namespace penrift::app::log {
namespace {
namespace fs = std::filesystem;
using namespace penrift::testing;

std::wstring known_local_app_data() {
  wchar_t* raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  std::wstring folder = result == S_OK ? raw : L"";
  CoTaskMemFree(raw);
  return folder;
}

TEST(Log, AppendsToInstallerLogInThePublishersLocalAppDataFolder) {
  TempDir elsewhere(L" LOCALAPPDATA");
  EnvGuard variable(L"LOCALAPPDATA", elsewhere.path().native());
  const auto folder = app::resolve_user_places().log;
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->native(), known_local_app_data() + L"\\Penrift");

  TempDir local(L" local");
  open_in(local.path() / "Penrift");
  const auto file = path();
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, local.path() / "Penrift" / "installer.log");

  std::error_code ec;
  fs::remove(*file, ec);
  append("install_tool", "T\xC3\xBCr 1.0.zxp", "failed: broken\r\npackage");
  std::ifstream in(*file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  in.close();
  EXPECT_TRUE(
      text.str().ends_with("Z\tinstall_tool\tT\xC3\xBCr 1.0.zxp\tfailed: broken  package\n"))
      << text.str();
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  fs::remove(*file, ec);
}

// Another installer may have the log open when this one finds it full: it is moved aside all
// the same, whole, and the entry begins the new one.
TEST(Log, AFullLogOpenElsewhereMovesAsideWhole) {
  TempDir local(L" local");
  open_in(local.path() / "Penrift");
  const auto file = path();
  ASSERT_TRUE(file);
  fs::path previous = *file;
  previous += ".1";
  std::error_code ec;
  fs::create_directories(file->parent_path());
  fs::remove(previous, ec);
  { std::ofstream(*file, std::ios::binary) << ""; }
  fs::resize_file(*file, size_limit - 10);
  const HANDLE elsewhere = CreateFileW(file->c_str(), FILE_READ_DATA | FILE_APPEND_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(elsewhere, INVALID_HANDLE_VALUE);
  append("install_tool", "Arkwell 2.0.10.zxp", "failed: the next entry");
  CloseHandle(elsewhere);
  EXPECT_EQ(fs::file_size(previous, ec), size_limit - 10);
  std::ifstream in(*file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  in.close();
  EXPECT_TRUE(text.str().ends_with("\tfailed: the next entry\n")) << text.str().size();
  EXPECT_LT(text.str().size(), 100u);
  fs::remove(previous, ec);
  fs::remove(*file, ec);
}

// A link at the log's path (a reparse point) is refused, never followed: the file it points
// at gets no line.
TEST(Log, ALinkAtTheLogsPathIsNeverFollowed) {
  TempDir local(L" local");
  const fs::path outside = local.path() / "outside.txt";
  { std::ofstream(outside, std::ios::binary) << "theirs"; }
  fs::create_directories(local.path() / "Penrift");
  const fs::path link = local.path() / "Penrift" / "installer.log";
  // Wine answers success and makes nothing; Windows needs developer mode or the right.
  CreateSymbolicLinkW(link.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "no link to a file can be made here";
  open_in(local.path() / "Penrift");
  append("install_tool", "", "failed: an entry");
  std::ifstream in(outside, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  in.close();
  EXPECT_EQ(text.str(), "theirs");
  ASSERT_TRUE(trouble());
  EXPECT_TRUE(trouble()->ends_with(": not a regular file")) << *trouble();
  DeleteFileW(link.c_str());
}

}  // namespace
}  // namespace penrift::app::log
