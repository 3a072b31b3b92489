// Removing the user's copy of a tool on Windows: through the work folder, read-only
// attributes, a file held open by a running host, and junctions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/sandbox.hpp"
#include "fixtures/windows.hpp"
#include "install/remove.hpp"

namespace penrift::install {
namespace {
namespace fs = std::filesystem;
using namespace penrift::testing;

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

  auto removed = remove_installed(places, "com.acme.tool", {});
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
  auto removed = remove_installed(places, "com.acme.tool", {});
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

  auto removed = remove_installed(places, "com.acme.tool", {});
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
}  // namespace penrift::install
