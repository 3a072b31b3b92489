#include <gtest/gtest.h>

#include "catalogue/hosts.hpp"
#include "catalogue/listing.hpp"
#include "catalogue/locations.hpp"
#include "fixtures/outcome.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/test_app.hpp"
#include "fixtures/user_state.hpp"
#include "fixtures/zip_builder.hpp"
#include "platform/platform.hpp"

namespace penrift::catalogue {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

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

TEST(SortKey, FullLowerCaseComparedAsBytes) {
  EXPECT_LT(sort_key("apple"), sort_key("Banana"));
  EXPECT_EQ(sort_key("ARKWELL"), sort_key("arkwell"));
  EXPECT_LT(sort_key("Ark"), sort_key("Arkwell"));
  EXPECT_EQ(sort_key("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // final sigma
  EXPECT_LT(sort_key("Zed"), sort_key("\xC3\x89mile"));         // bytes, not collation
}

TEST(ZxpExtension, ExactLowerCaseAfterTheLastDot) {
  EXPECT_TRUE(has_zxp_extension("a.zxp"));
  EXPECT_TRUE(has_zxp_extension("x..zxp"));
  EXPECT_FALSE(has_zxp_extension(".zxp"));
  EXPECT_FALSE(has_zxp_extension("a.ZXP"));
  EXPECT_FALSE(has_zxp_extension("a.zxp.bak"));
  EXPECT_FALSE(has_zxp_extension("zxp"));
}

class Listing : public ::testing::Test {
 protected:
  TempDir resources, config;
  testing::RoamingFolder roaming{config.path()};
  testing::TestApp app{resources.path()};
  fs::path packages = resources / "resources/zxp";
  fs::path extensions = config / "Adobe/CEP/extensions";

  void install_copy(const std::string& id, std::optional<std::string> version) {
    testing::write_file(extensions / id / "CSXS/manifest.xml",
                        testing::manifest_xml({.id = id, .version = version}));
  }
  app::json listing() {
    auto tools = list_tools(app);
    EXPECT_TRUE(tools) << tools.error();
    app::json out = app::json::array();
    for (const ToolInfo& t : tools.value_or(std::vector<ToolInfo>{})) out.push_back(to_json(t));
    return out;
  }
};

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

  EXPECT_EQ(listing(), app::json::parse(R"([
    {"name":"Arkwell","bundle_id":"com.a","version":"2.0.10","hosts":"Illustrator","status":"ok","resource":"Arkwell 2.0.10.zxp"},
    {"name":"Morlaix","bundle_id":"com.m","version":"1.0.0","hosts":"Illustrator / InDesign","status":"upd","resource":"Morlaix 3.0.zxp"},
    {"name":"Pellam","bundle_id":"com.p","version":"1.9.0","hosts":"InDesign","status":"upd","resource":"Pellam 1.2.0.zxp"},
    {"name":"tinctor","bundle_id":"com.t","version":"1.1.0","hosts":"InDesign · Illustrator","status":"new","resource":"tinctor 1.1.zxp"}
  ])"));
}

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
  const app::json tools = listing();
  ASSERT_EQ(tools.size(), 1u) << tools.dump();
  EXPECT_EQ(tools[0]["resource"], "Good 1.0.zxp");
}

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
  const app::json tools = listing();
  ASSERT_EQ(tools.size(), 4u);
  EXPECT_EQ(tools[0]["status"], "ok");
  EXPECT_EQ(tools[1]["status"], "upd");
  EXPECT_EQ(tools[2]["status"], "new");
  EXPECT_EQ(tools[3]["bundle_id"], "");
  EXPECT_EQ(tools[3]["status"], "ok");
}

TEST_F(Listing, EqualKeysKeepListingOrderAndEveryToolIsNewWithoutAnExtensionsFolder) {
  testing::write_package(packages / "Same 1.0.zxp", {.id = "com.s"});
  testing::write_package(packages / "SAME 2.0.zxp", {.id = "com.s"});
  install_copy("com.s", "1.0.0");
  const app::json tools = listing();
  ASSERT_EQ(tools.size(), 2u);
  // Both names sort alike; the directory's own order decides.
  std::vector<std::string> order;
  for (const auto& entry : fs::directory_iterator(packages))
    order.push_back(entry.path().filename().string());
  EXPECT_EQ(tools[0]["resource"], order[0]);
  EXPECT_EQ(tools[1]["resource"], order[1]);

  testing::RoamingFolder none(std::nullopt);
  for (const auto& tool : listing()) EXPECT_EQ(tool["status"], "new");
}

TEST_F(Listing, EmptyFolderIsAnEmptyListAndAMissingOneAnError) {
  fs::create_directories(packages);
  EXPECT_EQ(listing(), app::json::array());
  fs::remove(packages);
  std::error_code missing;
  fs::directory_iterator(packages, missing);
  EXPECT_EQ(testing::outcome(list_tools(app)),
            "cannot read bundled tools: " + platform::system_error_text(missing));
}

TEST(Locations, PathsUnderTheResourceAndRoamingFolders) {
  TempDir roaming_folder;
  const fs::path roaming = roaming_folder.path();
  testing::RoamingFolder redirected(roaming);
  testing::TestApp app("/opt/penrift");
  EXPECT_EQ(packages_dir(app).value(), "/opt/penrift/resources/zxp");
  EXPECT_EQ(package_path(app, "Arkwell 2.0.10.zxp").value(),
            "/opt/penrift/resources/zxp/Arkwell 2.0.10.zxp");
  EXPECT_EQ(package_path(app, "").value(), "/opt/penrift/resources/zxp/");
  EXPECT_EQ(extensions_dir(), roaming / "Adobe/CEP/extensions");
  EXPECT_EQ(installed_manifest_path("com.a"),
            roaming / "Adobe/CEP/extensions/com.a/CSXS/manifest.xml");
  EXPECT_EQ(installed_dir(""), roaming / "Adobe/CEP/extensions/");
#ifndef _WIN32
  // The stand-in of the known folder: XDG_CONFIG_HOME only when absolute, else HOME/.config.
  testing::EnvGuard relative("XDG_CONFIG_HOME", "relative/path");
  testing::EnvGuard home("HOME", "/home/designer");
  EXPECT_EQ(extensions_dir(), "/home/designer/.config/Adobe/CEP/extensions");
#endif
}

TEST(DetectHosts, LooksAtEntryNamesOfTheAdobeFolders) {
  TempDir x64, x86;
  testing::EnvGuard a("ProgramFiles", x64.path().string());
  testing::EnvGuard b("ProgramFiles(x86)", x86.path().string());
  testing::EnvGuard c("ProgramW6432", std::nullopt);
  auto json_of = [] { return to_json(detect_hosts()).dump(); };
  EXPECT_EQ(json_of(), R"({"illustrator":false,"indesign":false})");
  fs::create_directories(x64 / "Adobe/Adobe InCopy 2024");
  EXPECT_EQ(json_of(), R"({"illustrator":false,"indesign":false})");
  fs::create_directories(x64 / "Adobe/Adobe Illustrator 2025");
  EXPECT_EQ(json_of(), R"({"illustrator":true,"indesign":false})");
  testing::write_file(x86 / "Adobe/ADOBE INDESIGN", "");
  EXPECT_EQ(json_of(), R"({"illustrator":true,"indesign":true})");
}

}  // namespace
}  // namespace penrift::catalogue
