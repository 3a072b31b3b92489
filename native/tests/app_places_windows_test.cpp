// The extensions folder comes from the Roaming AppData known folder, never from APPDATA.
//
// Wine and Windows resolve the known folder from the per-user "User Shell Folders" value
// AppData, so the tests point that value at temporary folders. That redirects the user's
// real AppData folder while they run, so they run only where that is harmless.

#include <gtest/gtest.h>

#include "app/places.hpp"
#include "catalogue/locations.hpp"
#include "fixtures/windows.hpp"
#include "platform/platform.hpp"

namespace penrift::catalogue {
namespace {
namespace fs = std::filesystem;
using namespace penrift::testing;

const std::wstring shell_folders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

class KnownFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!may_change_user_state()) GTEST_SKIP() << "redirects the user's AppData folder";
    saved_ = read_user_value(shell_folders, L"AppData");
  }
  void TearDown() override {
    if (!may_change_user_state()) return;
    if (saved_)
      write_user_value(shell_folders, L"AppData", *saved_);
    else
      delete_user_value(shell_folders, L"AppData");
  }
  void redirect(const fs::path& folder) {
    RegistryValue value = string_value(folder.native());
    value.type = REG_EXPAND_SZ;
    write_user_value(shell_folders, L"AppData", value);
  }

 private:
  std::optional<RegistryValue> saved_;
};

TEST_F(KnownFolder, GivesTheExtensionsFolderUnderRoamingAppData) {
  auto roaming = platform::roaming_app_data();
  ASSERT_TRUE(roaming);
  EXPECT_TRUE(roaming->is_absolute());
  EXPECT_TRUE(fs::is_directory(*roaming));
  EXPECT_EQ(app::resolve_user_places().extensions, *roaming / "Adobe" / "CEP" / "extensions");
  EXPECT_EQ(installed_manifest_path(app::resolve_user_places(), "com.acme.tool")->native(),
            roaming->native() + L"\\Adobe\\CEP\\extensions\\com.acme.tool\\CSXS\\manifest.xml");
  // An empty bundle id names the extensions folder itself, with a trailing separator.
  EXPECT_EQ(installed_dir(app::resolve_user_places(), "")->native(),
            roaming->native() + L"\\Adobe\\CEP\\extensions\\");
}

TEST_F(KnownFolder, FollowsTheKnownFolderAndIgnoresAppData) {
  TempDir redirected(L" Roaming \u00FC \xD83D\xDE00");
  TempDir elsewhere(L" APPDATA");
  const auto before = platform::roaming_app_data();
  {
    EnvGuard appdata(L"APPDATA", elsewhere.path().native());
    EXPECT_EQ(platform::roaming_app_data(), before);
  }
  redirect(redirected.path());
  EnvGuard appdata(L"APPDATA", elsewhere.path().native());
  auto roaming = platform::roaming_app_data();
  ASSERT_TRUE(roaming);
  EXPECT_EQ(roaming->native(), redirected.path().native());  // looked up afresh, unchanged
  EXPECT_EQ(installed_dir(app::resolve_user_places(), "com.acme.tool")->native(),
            redirected.path().native() + L"\\Adobe\\CEP\\extensions\\com.acme.tool");
}

TEST_F(KnownFolder, UnavailableFolderGivesNoLocations) {
  TempDir parent;
  redirect(parent.path() / L"missing");
  EXPECT_EQ(platform::roaming_app_data(), std::nullopt);
  EXPECT_EQ(app::resolve_user_places().extensions, std::nullopt);
  EXPECT_EQ(installed_dir(app::resolve_user_places(), "com.acme.tool"), std::nullopt);
  EXPECT_EQ(installed_manifest_path(app::resolve_user_places(), "com.acme.tool"), std::nullopt);
}

}  // namespace
}  // namespace penrift::catalogue
