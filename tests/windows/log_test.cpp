// The log lives in the Local AppData known folder, in the publisher's folder; the environment
// variable LOCALAPPDATA plays no part.

#include <gtest/gtest.h>

#include "fixtures.hpp"
// After windows.h, which fixtures.hpp brings:
#include <knownfolders.h>
#include <shlobj.h>

#include <fstream>
#include <sstream>

#include "app/log.hpp"

namespace penrift::app::log {
namespace {
namespace fs = std::filesystem;
using namespace windows_testing;

std::wstring known_local_app_data() {
  wchar_t* raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  std::wstring folder = result == S_OK ? raw : L"";
  CoTaskMemFree(raw);
  return folder;
}

TEST(Log, AppendsToInstallerLogInThePublishersLocalAppDataFolder) {
  if (!may_change_user_state()) GTEST_SKIP() << "writes the user's log";
  TempFolder elsewhere(L" LOCALAPPDATA");
  EnvOverride variable(L"LOCALAPPDATA", elsewhere.path().native());
  const auto file = path();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->native(), known_local_app_data() + L"\\Penrift\\installer.log");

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

}  // namespace
}  // namespace penrift::app::log
