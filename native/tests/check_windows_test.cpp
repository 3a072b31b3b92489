// The check's reads on Windows: registry values, the temporary folder, running processes by
// executable name, and the system extension folders from the environment.

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "app/places.hpp"
#include "fixtures/windows.hpp"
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

}  // namespace
}  // namespace penrift::check
