// The refusal to run under the SYSTEM account, decided on the account's security identifier
// as the process token gives it.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/account.hpp"
#include "app/log.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/platform.hpp"

namespace penrift::app {
namespace {

TEST(SystemAccount, OnlySystemIsRefusedWithItsLineOnStandardErrorAndInTheLog) {
  testing::TempDir state;
  log::open_in(state / "penrift");
  const std::string text =
      "Penrift Installer installs for the signed-in user: run it in the user's context";
  EXPECT_EQ(system_account_text(), text);
  for (const std::optional<std::string>& sid :
       {std::optional<std::string>("S-1-5-21-1004336348-1177238915-682003330-1001"),
        std::optional<std::string>("S-1-5-19"), std::optional<std::string>()}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(refuse_system_account(sid), std::nullopt) << sid.value_or("none");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  EXPECT_FALSE(std::filesystem::exists(state / "penrift/installer.log"));

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(refuse_system_account("S-1-5-18"), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), text + "\n");
  EXPECT_TRUE(
      testing::read_file(state / "penrift/installer.log").ends_with("Z\tstart\t\t" + text + "\n"));
}

// The identifier comes from the process token on Windows; POSIX accounts have none.
TEST(SystemAccount, TheProcessesAccountIsReadFromItsToken) {
  const auto sid = platform::account_sid();
#ifdef _WIN32
  ASSERT_TRUE(sid);
  EXPECT_TRUE(sid->starts_with("S-1-5-")) << *sid;
#else
  EXPECT_EQ(sid, std::nullopt);
#endif
}

}  // namespace
}  // namespace penrift::app
