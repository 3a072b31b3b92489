// The resolution of the user's places from the machine: the one test that looks at the real
// known folders and environment (on Windows the AppData known folder, redirected for the test).

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/places.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/user_state.hpp"

namespace penrift::app {
namespace {
namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::TempDir;

TEST(UserPlaces, ExtensionsFolderUnderTheRoamingFolderAndNoneWithoutIt) {
  if (!testing::may_change_user_state()) GTEST_SKIP() << "redirects the user's AppData folder";
  TempDir roaming;
  {
    testing::RoamingFolder redirected(roaming.path());
    const catalogue::UserPlaces places = resolve_user_places();
    EXPECT_EQ(places.extensions, roaming / "Adobe/CEP/extensions");
    EXPECT_EQ(places.registry.key, "Software\\Adobe");
#ifndef _WIN32
    EXPECT_EQ(places.registry.tree, roaming / "penrift/registry/HKCU");
#endif
  }
  testing::RoamingFolder none(std::nullopt);
  EXPECT_EQ(resolve_user_places().extensions, std::nullopt);
}

#ifndef _WIN32
// The stand-ins of the known folders: an XDG variable only when absolute, else below HOME.
TEST(UserPlaces, XdgFoldersOnlyWhenAbsoluteElseBelowHome) {
  EnvGuard config("XDG_CONFIG_HOME", "relative/path");
  EnvGuard state("XDG_STATE_HOME", "/state");
  EnvGuard home("HOME", "/home/designer");
  catalogue::UserPlaces places = resolve_user_places();
  EXPECT_EQ(places.extensions, "/home/designer/.config/Adobe/CEP/extensions");
  EXPECT_EQ(places.log, "/state/penrift");
  EnvGuard relative_state("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(resolve_user_places().log, "/home/designer/.local/state/penrift");
}

// The machine's folders from the variables Windows sets: in order, each once, unset or empty
// ones left out; the host logs in the temporary folder.
TEST(UserPlaces, ProgramAndCommonFilesFromTheEnvironment) {
  EnvGuard x64("ProgramFiles", "/pf");
  EnvGuard x86("ProgramFiles(x86)", "/pf86");
  EnvGuard w6432("ProgramW6432", "/pf");
  EnvGuard common_x86("CommonProgramFiles(x86)", "");
  EnvGuard common("CommonProgramFiles", "/cf");
  EnvGuard tmp("TMPDIR", "/scratch");
  const catalogue::UserPlaces places = resolve_user_places();
  EXPECT_EQ(places.program_files, (std::vector<fs::path>{"/pf", "/pf86"}));
  EXPECT_EQ(places.system_extensions, std::vector<fs::path>{"/cf/Adobe/CEP/extensions"});
  EXPECT_EQ(places.host_logs, "/scratch");
}
#endif

}  // namespace
}  // namespace penrift::app
