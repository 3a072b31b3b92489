/*
 * Checks how bundled packages become the list of tools: which files count, what name and sort
 * position each gets, and how its status follows from the copy installed for the user. The listing
 * tests share a fixture with two temporary folders, one for packages and one for extensions. They
 * fill these first and then call list_tools, which reads the disk again on each call. The
 * remaining tests try the name, path and host rules on their own.
 */
#include <gtest/gtest.h>

#include "catalogue/hosts.hpp"
#include "catalogue/listing.hpp"
#include "catalogue/locations.hpp"
#include "catalogue/packages.hpp"
#include "fixtures/outcome.hpp"
#include "fixtures/system_errors.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/user_state.hpp"
#include "fixtures/zip_builder.hpp"

namespace penrift::catalogue {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

// A version suffix is a space followed by digits and dots alone, so " ..." and " 1..2" are cut but
// " v3.0" stays. In "Pellam 1.2.0 .zxp" nothing follows the last space, so the trim takes that
// space and the number remains. The lower-case extension is cut as often as it repeats; ".ZXP" is
// not cut and so also shields the version before it. The trim covers Unicode spaces, here the
// ideographic one.
TEST(DisplayName, CutsTheExtensionAndAVersionSuffix) {
  const std::pair<std::string, std::string> cases[] = {
      {"Arkwell 2.0.10.zxp", "Arkwell"},
      {"Tinctor 1.1.zxp", "Tinctor"},
      {"Morlaix v3.0.zxp", "Morlaix v3.0"},
      {"Pellam 1.2.0 .zxp", "Pellam 1.2.0"},
      {"Kestwick ....zxp", "Kestwick"},
      {"Idrana 1..2.zxp", "Idrana"},
      {" 1.0.zxp", ""},
      {"Sorvane.zxp.zxp", "Sorvane"},
      {"Sorvane 1.0.ZXP", "Sorvane 1.0.ZXP"},
      {"Two Words 1.0.zxp", "Two Words"},
      {"\xE3\x80\x80Wide\xE3\x80\x80.zxp", "Wide"},
      {"NoVersion.zxp", "NoVersion"},
  };
  for (const auto& [file, name] : cases) EXPECT_EQ(display_name(file), name) << file;
}

// Lowering is by Unicode rules, not letter by letter: a capital sigma at the end of a word becomes
// the final form. Since bytes are compared, "zed" (0x7A first) comes before "émile" (0xC3 first).
TEST(SortKey, FullLowerCaseComparedAsBytes) {
  EXPECT_LT(sort_key("apple"), sort_key("Banana"));
  EXPECT_EQ(sort_key("ARKWELL"), sort_key("arkwell"));
  EXPECT_LT(sort_key("Ark"), sort_key("Arkwell"));
  EXPECT_EQ(sort_key("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // final sigma
  EXPECT_LT(sort_key("Zed"), sort_key("\xC3\x89mile"));         // bytes, not collation
}

// A name that is nothing but ".zxp" has no extension, as its only dot is the leading one.
TEST(ZxpExtension, ExactLowerCaseAfterTheLastDot) {
  EXPECT_TRUE(has_zxp_extension("a.zxp"));
  EXPECT_TRUE(has_zxp_extension("x..zxp"));
  EXPECT_FALSE(has_zxp_extension(".zxp"));
  EXPECT_FALSE(has_zxp_extension("a.ZXP"));
  EXPECT_FALSE(has_zxp_extension("a.zxp.bak"));
  EXPECT_FALSE(has_zxp_extension("zxp"));
}

// Each test gets a fresh fixture, so no package or installed copy carries over from one to the
// next.
class Listing : public ::testing::Test {
 protected:
  // The order of these members matters: each initialiser below reads a folder or path declared
  // before it.
  TempDir resources, config;
  fs::path packages = resources / "resources/zxp";
  fs::path extensions = config / "Adobe/CEP/extensions";
  UserPlaces places{.extensions = extensions};

  // An empty version and no version are different inputs, and the status rules tell them apart.
  void install_copy(const std::string& id, std::optional<std::string> version) {
    testing::write_file(extensions / id / "CSXS/manifest.xml",
                        testing::manifest_xml({.id = id, .version = version}));
  }
  // A failed listing is recorded as a test failure and then read as an empty list, so the caller's
  // own checks still run instead of value access throwing.
  std::vector<ToolInfo> listing() {
    auto tools = list_tools(places, resources.path());
    EXPECT_TRUE(tools) << tools.error();
    return tools.value_or(std::vector<ToolInfo>{});
  }
  static std::string status_name(ToolStatus status) {
    switch (status) {
      case ToolStatus::not_installed:
        return "not installed";
      case ToolStatus::update_available:
        return "update";
      case ToolStatus::up_to_date:
        return "up to date";
    }
    // Reached only by a value outside the three above; it would then show up in a row as a plain
    // mismatch.
    return "?";
  }
  // Each tool as "name | bundle_id | version | hosts | status | resource".
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const ToolInfo& t : listing())
      out.push_back(t.name + " | " + t.bundle_id + " | " + t.version + " | " + t.hosts + " | " +
                    status_name(t.status) + " | " + t.resource);
    return out;
  }
};

// Versions are compared as texts, not as numbers: "1.0" against "1.0.0" is an update, and so is an
// installed 2.0.0 against the older 1.9.0 in the package. The version shown comes from the
// manifest, which is why "Morlaix 3.0.zxp" lists 1.0.0. A package that declares no host is shown
// with both.
TEST_F(Listing, SortsByNameAndComparesVersionTexts) {
  testing::write_package(packages / "tinctor 1.1.zxp",
                         {.id = "com.t", .version = "1.1.0", .hosts = {"IDSN", "ILST"}});
  testing::write_package(packages / "Arkwell 2.0.10.zxp", {.id = "com.a", .version = "2.0.10"});
  testing::write_package(packages / "Morlaix 3.0.zxp",
                         {.id = "com.m", .version = "1.0.0", .hosts = {}});
  testing::write_package(packages / "Pellam 1.2.0.zxp",
                         {.id = "com.p", .version = "1.9.0", .hosts = {"IDSN"}});
  install_copy("com.a", "2.0.10");
  install_copy("com.m", "1.0");
  install_copy("com.p", "2.0.0");

  EXPECT_EQ(
      rows(),
      (std::vector<std::string>{
          "Arkwell | com.a | 2.0.10 | Illustrator | up to date | Arkwell 2.0.10.zxp",
          "Morlaix | com.m | 1.0.0 | Illustrator / InDesign | update | Morlaix 3.0.zxp",
          "Pellam | com.p | 1.9.0 | InDesign | update | Pellam 1.2.0.zxp",
          "tinctor | com.t | 1.1.0 | InDesign · Illustrator | not installed | tinctor 1.1.zxp",
      }));
}

// One bad package must not spoil the listing. Some entries fail by content (truncated, empty,
// encrypted, not UTF-8) and one is a folder, while upper.ZXP, .zxp and notes.txt are sound
// packages passed over for their names alone.
TEST_F(Listing, SkipsWhatItCannotReadAndListsTheRest) {
  testing::write_package(packages / "Good 1.0.zxp", {.id = "com.good"});
  testing::write_file(packages / "damaged.zxp", "PK\x03\x04 truncated");
  testing::write_file(packages / "empty.zxp", "");
  testing::write_zip(packages / "encrypted.zxp",
                     {{.name = "CSXS/manifest.xml", .data = "x", .encrypted = true}});
  testing::write_zip(packages / "utf16.zxp",
                     {{.name = "CSXS/manifest.xml", .data = std::string("\xFF\xFE<\0", 4)}});
  testing::write_package(packages / "upper.ZXP", {.id = "com.upper"});
  testing::write_package(packages / ".zxp", {.id = "com.dot"});
  testing::write_package(packages / "notes.txt", {.id = "com.txt"});
  fs::create_directories(packages / "folder.zxp/CSXS");
  EXPECT_EQ(rows(), std::vector<std::string>{
                        "Good | com.good | 1.0.0 | Illustrator | not installed | Good 1.0.zxp"});
}

// A package without a version counts as having an empty one: it equals an installed "" (A) and
// differs from an installed "1.0" (B). An installed manifest that has no version at all makes the
// tool count as not installed (C), even though the file is there.
TEST_F(Listing, StatusRulesForAbsentVersionsAndIds) {
  testing::write_package(packages / "A.zxp", {.id = "com.a", .version = std::nullopt});
  testing::write_package(packages / "B.zxp", {.id = "com.b", .version = std::nullopt});
  testing::write_package(packages / "C.zxp", {.id = "com.c", .version = std::nullopt});
  testing::write_package(packages / "D.zxp", {.id = std::nullopt, .version = "1.0"});
  install_copy("com.a", "");
  install_copy("com.b", "1.0");
  install_copy("com.c", std::nullopt);
  // A package without an id is looked up in a CSXS folder right under the extensions folder.
  testing::write_file(extensions / "CSXS/manifest.xml", testing::manifest_xml({.version = "1.0"}));
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "A | com.a |  | Illustrator | up to date | A.zxp",
                        "B | com.b |  | Illustrator | update | B.zxp",
                        "C | com.c |  | Illustrator | not installed | C.zxp",
                        "D |  | 1.0 | Illustrator | up to date | D.zxp",
                    }));
}

// Sorting 17 or more records takes std::sort off its insertion sort, which would keep equal
// keys in order by chance; a sort that is not stable then reorders them.
TEST_F(Listing, EqualKeysKeepListingOrderAndEveryToolIsNewWithoutAnExtensionsFolder) {
  // All four spellings share the sort key "same" once the number is cut. The number still keeps
  // the 24 file names apart on a file system that ignores case.
  const std::string spellings[] = {"Same", "SAME", "same", "sAME"};
  for (int i = 0; i < 24; ++i)
    testing::write_package(packages / (spellings[i % 4] + " " + std::to_string(i) + ".0.zxp"),
                           {.id = "com.s"});
  testing::write_package(packages / "Zed.zxp", {.id = "com.z"});
  testing::write_package(packages / "Alpha.zxp", {.id = "com.a"});
  install_copy("com.s", "1.0.0");
  // Equal names keep the directory's own order, between the names that sort before and after.
  std::vector<std::string> order = {"Alpha.zxp"};
  // The order of a directory is unspecified, so the expected list is read from the folder itself.
  // This relies on two passes over an unchanged folder giving the same order.
  for (const auto& entry : fs::directory_iterator(packages)) {
    const std::string name = entry.path().filename().string();
    if (name != "Alpha.zxp" && name != "Zed.zxp") order.push_back(name);
  }
  order.push_back("Zed.zxp");
  std::vector<std::string> listed;
  for (const ToolInfo& tool : listing()) listed.push_back(tool.resource);
  EXPECT_EQ(listed, order);

  // com.s is still on disk at this point, so its status can change only because the places no
  // longer name an extensions folder.
  places.extensions.reset();
  for (const ToolInfo& tool : listing()) EXPECT_EQ(tool.status, ToolStatus::not_installed);
}

// The system's own text for each failure: on Windows its code and message, not the C
// runtime's.
TEST_F(Listing, EmptyFolderIsAnEmptyListAndAMissingOneOrAFileAnError) {
  fs::create_directories(packages);
  EXPECT_TRUE(listing().empty());
  // The folder is empty, so a plain remove is enough; it also frees the path for the file written
  // there next.
  fs::remove(packages);
  EXPECT_EQ(testing::outcome(list_tools(places, resources.path())),
            "cannot read bundled tools: " + testing::missing_file_text());
  testing::write_file(packages, "a file where the package folder belongs");
  EXPECT_EQ(testing::outcome(list_tools(places, resources.path())),
            "cannot read bundled tools: " + testing::file_as_folder_text());
}

// Nothing here exists on disk: the paths are only put together. An empty name still adds a
// separator at the end, and without an extensions folder there is no path at all rather than a
// relative one.
TEST(Locations, PathsUnderTheResourceAndExtensionsFolders) {
  const UserPlaces places{.extensions = "/roaming/Adobe/CEP/extensions"};
  EXPECT_EQ(packages_dir("/opt/penrift"), "/opt/penrift/resources/zxp");
  EXPECT_EQ(package_path("/opt/penrift", "Arkwell 2.0.10.zxp"),
            "/opt/penrift/resources/zxp/Arkwell 2.0.10.zxp");
  EXPECT_EQ(package_path("/opt/penrift", ""), "/opt/penrift/resources/zxp/");
  EXPECT_EQ(installed_manifest_path(places, "com.a"),
            "/roaming/Adobe/CEP/extensions/com.a/CSXS/manifest.xml");
  EXPECT_EQ(installed_dir(places, ""), "/roaming/Adobe/CEP/extensions/");
  EXPECT_EQ(installed_dir(UserPlaces{}, "com.a"), std::nullopt);
  EXPECT_EQ(installed_manifest_path(UserPlaces{}, "com.a"), std::nullopt);
}

// The places are filled in by hand, so the environment plays no part. The steps build on each
// other: every call of found() scans both folders anew and sees what was added since the last one.
TEST(DetectHosts, LooksAtEntryNamesOfTheAdobeFolders) {
  TempDir x64, x86;
  const UserPlaces places{.program_files = {x64.path(), x86.path()}};
  auto found = [&] {
    const HostPresence hosts = detect_hosts(places);
    return std::pair(hosts.illustrator, hosts.indesign);
  };
  EXPECT_EQ(found(), std::pair(false, false));
  fs::create_directories(x64 / "Adobe/Adobe InCopy 2024");
  EXPECT_EQ(found(), std::pair(false, false));
  fs::create_directories(x64 / "Adobe/Adobe Illustrator 2025");
  EXPECT_EQ(found(), std::pair(true, false));
  // This host is a plain file in the second folder, while Illustrator was found in the first, so
  // findings must add up across folders.
  testing::write_file(x86 / "Adobe/ADOBE INDESIGN", "");
  EXPECT_EQ(found(), std::pair(true, true));
}

}  // namespace
}  // namespace penrift::catalogue
