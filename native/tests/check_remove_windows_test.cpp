// The check's reads and removal on Windows: registry values, the temporary folder, running
// processes by executable name, the system extension folders from the environment, and the
// user's copy removed through the work folder, read-only attributes and junctions included.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/places.hpp"
#include "check/copies.hpp"
#include "fixtures/sandbox.hpp"
#include "fixtures/user_state.hpp"
#include "fixtures/windows.hpp"
#include "install/remove.hpp"
#include "platform/platform.hpp"

namespace penrift::check {
namespace {
namespace fs = std::filesystem;
using namespace penrift::testing;

TEST(CheckReads, RegistryStringsAsTheHostReadsThem) {
  // A key of this process's own stands for Software\Adobe.
  const std::string own =
      "Software\\Penrift\\Tests\\check-reads-" + std::to_string(GetCurrentProcessId());
  const std::wstring own_key(own.begin(), own.end());
  const platform::RegistryRoot adobe{{}, own};
  const std::wstring key = own_key + L"\\CSXS.11";
  delete_user_tree(own_key);
  EXPECT_EQ(platform::user_registry_string(adobe, "CSXS.11", "PlayerDebugMode"), std::nullopt);
  write_user_value(key, L"PlayerDebugMode", string_value(L"1"));
  EXPECT_EQ(platform::user_registry_string(adobe, "CSXS.11", "PlayerDebugMode"), "1");
  write_user_value(key, L"PlayerDebugMode", string_value(L"\u00e9t\u00e9"));
  EXPECT_EQ(platform::user_registry_string(adobe, "CSXS.11", "PlayerDebugMode"),
            "\xC3\xA9t\xC3\xA9");
  // Another program may write a number: that is no "1" the host accepts.
  write_user_value(key, L"PlayerDebugMode", dword_value(1));
  EXPECT_EQ(platform::user_registry_string(adobe, "CSXS.11", "PlayerDebugMode"), std::nullopt);
  delete_user_tree(own_key);
}

TEST(CheckReads, TheTemporaryFolderAndRunningProcesses) {
  wchar_t expected[MAX_PATH + 1];
  ASSERT_NE(GetTempPathW(MAX_PATH + 1, expected), 0u);
  EXPECT_EQ(platform::temp_folder(), fs::path(expected));
  EXPECT_TRUE(fs::is_directory(platform::temp_folder()));

  wchar_t self[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::string name = fs::path(self).filename().string();
  EXPECT_TRUE(platform::process_running(name)) << name;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(platform::process_running(name)) << "letter case does not matter: " << name;
  EXPECT_FALSE(platform::process_running("Illustrator-that-is-not-here.exe"));
}

TEST(CheckReads, SystemFoldersFromTheCommonProgramFilesVariables) {
  TempDir x86(L"x86"), x64(L"x64");
  {
    EnvGuard first(L"CommonProgramFiles(x86)", x86.path().native());
    EnvGuard second(L"CommonProgramFiles", x64.path().native());
    EXPECT_EQ(app::resolve_user_places().system_extensions,
              (std::vector<fs::path>{x86.path() / "Adobe" / "CEP" / "extensions",
                                     x64.path() / "Adobe" / "CEP" / "extensions"}));
  }
  // A 32-bit process sees both variables name the same folder: it is read once.
  EnvGuard first(L"CommonProgramFiles(x86)", x86.path().native());
  EnvGuard second(L"CommonProgramFiles", x86.path().native());
  EXPECT_EQ(app::resolve_user_places().system_extensions.size(), 1u);
}

class WindowsRemove : public ::testing::Test {
 protected:
  TempDir config;
  fs::path extensions = config.path() / "Adobe" / "CEP" / "extensions";
  catalogue::UserPlaces places{.extensions = extensions};
  fs::path target = extensions / "com.acme.tool";

  void SetUp() override { fs::create_directories(extensions); }
  void copy_at(const fs::path& folder) {
    write_file(folder / "CSXS" / "manifest.xml",
               "<ExtensionManifest ExtensionBundleId=\"com.acme.tool\"/>");
  }
};

TEST_F(WindowsRemove, ACopyWithReadOnlyAttributesGoesWholeAndTheOthersStay) {
  copy_at(target);
  write_file(target / "icons" / "a.png", "png");
  for (const fs::path& path : {target / "icons" / "a.png", target / "icons", target})
    SetFileAttributesW(path.c_str(), GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_READONLY);
  write_file(extensions / "com.acme.other" / "CSXS" / "manifest.xml", "other");
  write_file(extensions / "notes.txt", "the user's");

  auto removed = install::remove_installed(places, "com.acme.tool", {});
  ASSERT_TRUE(removed) << removed.error();
  ASSERT_TRUE(removed->has_value());
  EXPECT_EQ((*removed)->folder, target);
  EXPECT_FALSE(present(target));
  EXPECT_TRUE(present(extensions / "com.acme.other" / "CSXS" / "manifest.xml"));
  EXPECT_TRUE(present(extensions / "notes.txt"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(config.path() / "Adobe" / "CEP" / "penrift"))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, (std::vector<std::string>{"lock", testing::work_mark}));
}

// A file of the copy that a running host holds open without sharing deletion keeps the
// folder from moving: nothing is removed, and the message says why.
TEST_F(WindowsRemove, ACopyThatCannotBeMovedStaysWhole) {
  copy_at(target);
  write_file(target / "index.html", "panel");
  HANDLE held = CreateFileW((target / "index.html").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto removed = install::remove_installed(places, "com.acme.tool", {});
  CloseHandle(held);
  if (removed && *removed) GTEST_SKIP() << "this system moves a folder whose files are open";
  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().find(" cannot be moved: "), std::string::npos) << removed.error();
  EXPECT_TRUE(removed.error().ends_with("; nothing was changed")) << removed.error();
  EXPECT_TRUE(present(target / "index.html"));
  EXPECT_TRUE(present(target / "CSXS" / "manifest.xml"));
}

// The bundle folder as a junction to a folder of the user's: the junction goes, never what it
// points at.
TEST_F(WindowsRemove, AJunctionAsTheBundleFolderIsUnlinkedNeverFollowed) {
  const fs::path mine = config.path() / "my extensions" / "acme";
  copy_at(mine);
  write_file(mine / "notes.txt", "the user's");
  make_junction(target, mine);

  auto removed = install::remove_installed(places, "com.acme.tool", {});
  EXPECT_TRUE(present(mine / "notes.txt"));
  EXPECT_TRUE(present(mine / "CSXS" / "manifest.xml"));
  if (removed) {
    ASSERT_TRUE(removed->has_value());
    EXPECT_TRUE((*removed)->link);
    EXPECT_FALSE(present(target));
  } else {
    // Wine cannot delete a link to a folder: it stays, and the message says so.
    EXPECT_TRUE(removed.error().find(" is a link that cannot be removed: ") != std::string::npos)
        << removed.error();
    EXPECT_TRUE(present(target));
    remove_unix_link(target);
  }
}

}  // namespace
}  // namespace penrift::check
