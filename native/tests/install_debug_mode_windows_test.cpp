// The CEP debug-mode values in the registry of the current user, written below a key of the
// test's own in place of HKEY_CURRENT_USER\Software\Adobe.

#include <gtest/gtest.h>

#include <string>

#include "fixtures/windows.hpp"
#include "install/debug_mode.hpp"
#include "platform/platform.hpp"
// After windows.h (from the fixtures):
#include <sddl.h>

namespace penrift::install {
namespace {
using namespace penrift::testing;

// A key of this test process's own in place of Software\Adobe: the real one is never touched,
// and cases running at the same time in other processes never share one.
const std::string key =
    "Software\\Penrift\\Tests\\debug-mode-" + std::to_string(GetCurrentProcessId());
const std::wstring adobe(key.begin(), key.end());
const platform::RegistryRoot root{{}, key};
std::wstring csxs(int version) {
  return adobe + L"\\CSXS." + std::to_wstring(version);
}
const RegistryValue one = string_value(L"1");  // 31 00 00 00

class DebugMode : public ::testing::Test {
 protected:
  void SetUp() override { delete_user_tree(adobe); }
  void TearDown() override { delete_user_tree(adobe); }
};

TEST_F(DebugMode, WritesTheStringOneUnderCsxs9To16) {
  ASSERT_EQ(one.data, (std::vector<BYTE>{0x31, 0x00, 0x00, 0x00}));
  auto written = enable_debug_mode(root);
  ASSERT_TRUE(written) << written.error();
  for (int version = 9; version <= 16; ++version)
    EXPECT_EQ(read_user_value(csxs(version), L"PlayerDebugMode"), one) << version;
  EXPECT_FALSE(user_key_exists(csxs(8)));
  EXPECT_FALSE(user_key_exists(csxs(17)));
  EXPECT_FALSE(user_key_exists(adobe + L"\\CSXS.09"));
}

TEST_F(DebugMode, ReplacesOldValuesAndLeavesEverythingElse) {
  write_user_value(csxs(9), L"PlayerDebugMode", dword_value(1));
  write_user_value(csxs(10), L"PlayerDebugMode", string_value(L"0"));
  write_user_value(csxs(11), L"LogLevel", string_value(L"6"));
  write_user_value(csxs(8), L"PlayerDebugMode", string_value(L"0"));
  write_user_value(csxs(17), L"PlayerDebugMode", dword_value(0));
  ASSERT_TRUE(enable_debug_mode(root));
  for (int version = 9; version <= 16; ++version)
    EXPECT_EQ(read_user_value(csxs(version), L"PlayerDebugMode"), one) << version;
  EXPECT_EQ(read_user_value(csxs(11), L"LogLevel"), string_value(L"6"));
  EXPECT_EQ(read_user_value(csxs(8), L"PlayerDebugMode"), string_value(L"0"));
  EXPECT_EQ(read_user_value(csxs(17), L"PlayerDebugMode"), dword_value(0));

  const std::string after_one_call = dump_user_tree(adobe);
  ASSERT_TRUE(enable_debug_mode(root));
  EXPECT_EQ(dump_user_tree(adobe), after_one_call);
}

// Everyone may read the key (and remove it again afterwards) but not write it.
void make_read_only(const std::wstring& key) {
  HKEY opened = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &opened, nullptr),
            ERROR_SUCCESS);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;KR;;;WD)(A;;SD;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
  EXPECT_EQ(RegSetKeySecurity(opened, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
  LocalFree(descriptor);
  RegCloseKey(opened);
}

TEST_F(DebugMode, StopsAtTheFirstRefusedKeyWithTheSystemsText) {
  make_read_only(csxs(12));
  auto written = enable_debug_mode(root);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), platform::system_error_text(ERROR_ACCESS_DENIED));
  for (int version = 9; version <= 11; ++version)
    EXPECT_EQ(read_user_value(csxs(version), L"PlayerDebugMode"), one) << version;
  EXPECT_EQ(read_user_value(csxs(12), L"PlayerDebugMode"), std::nullopt);
  for (int version = 13; version <= 16; ++version) EXPECT_FALSE(user_key_exists(csxs(version)));
}

}  // namespace
}  // namespace penrift::install
