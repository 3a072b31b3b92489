/*
 * Tests how a version string is read as three numbers, and how the update pass uses them to decide
 * which installed copies the packages replace. Each pass test lays out packages and installed
 * copies in a sandbox, runs scan_and_update, then checks the returned records, the progress calls
 * or what is on disk. The file old-only.txt belongs to the installed copy and not to the package,
 * so its presence tells whether that copy was replaced. Packages are taken in the directory's own
 * order, so tests with several either look that order up or check without relying on it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures/outcome.hpp"
#include "fixtures/sandbox.hpp"
#include "install/update_pass.hpp"

namespace penrift::install {
namespace {
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Text is split at the dots, and blanks around a part are dropped, U+3000 and U+00A0 included. A
// part that is not wholly a number up to 4294967295 counts as 0 and leaves the others alone:
// "1.2.3-beta" gives 1, 2, 0 and "v1.2.3" gives 0, 2, 3. A leading plus is accepted; a minus or a
// lone plus is not.
TEST(ParseVersion, NumbersOfTheFirstThreeParts) {
  const std::pair<std::string, VersionTriple> cases[] = {
      {"1.2.3", {1, 2, 3}},
      {"1.2.3-beta", {1, 2, 0}},
      {" 1 . 2 . 3 ", {1, 2, 3}},
      {"+1.2.3", {1, 2, 3}},
      {"v1.2.3", {0, 2, 3}},
      {"4294967295.0.1", {4294967295u, 0, 1}},
      {"4294967296.0.0", {0, 0, 0}},
      {"", {0, 0, 0}},
      {"1", {1, 0, 0}},
      {"1..3", {1, 0, 3}},
      {"-1.+.2", {0, 0, 2}},
      {"1.2.3.4", {1, 2, 3}},
      {"\xE3\x80\x80"
       "7\xC2\xA0.1",
       {7, 1, 0}},
  };
  for (const auto& [text, triple] : cases) {
    const VersionTriple got = parse_version(text);
    EXPECT_TRUE(got == triple) << text << " -> " << got.major << "." << got.minor << "."
                               << got.patch;
  }
  // The fourth part is dropped, so packages that differ only there count as the same version.
  EXPECT_TRUE(parse_version("1.2.3.4") == parse_version("1.2.3.9"));
  // Parts compare as numbers; as text, "1.10.0" would sort before "1.9.0".
  EXPECT_LT(parse_version("1.9.0"), parse_version("1.10.0"));
}

class UpdatePass : public ::testing::Test, protected testing::Sandbox {
 protected:
  // The records as "name bundle_id from -> to", or the failure as "err: message".
  Lines run() {
    auto records =
        scan_and_update(places, resources.path(),
                        [this](const SplashProgress& p) {
                          // The scan and done steps carry an empty name, so their lines end in a
                          // space.
                          progress.push_back(p.phase + " " + std::to_string(p.index) + "/" +
                                             std::to_string(p.total) + " " + p.name);
                        },
                        {});
    // A failure replaces the whole list: updates finished before it show only in progress and on
    // disk.
    if (!records) return {"err: " + records.error()};
    Lines out;
    for (const UpdateRecord& r : *records)
      out.push_back(r.name + " " + r.bundle_id + " " + r.from_version + " -> " + r.to_version);
    return out;
  }
  // Not cleared by run(), so a second run in one test appends to the first one's lines.
  Lines progress;  // as "phase index/total name"
  std::string installed_version(const std::string& id) {
    return testing::read_file(extensions / id / "CSXS/manifest.xml");
  }
};

TEST_F(UpdatePass, NothingToUpdate) {
  EXPECT_EQ(run(), Lines{});          // no package folder at all
  package("A.zxp", {.id = "com.a"});  // not installed: never installed by the pass
  package("B.zxp", {.id = "com.b", .name = "B", .version = "1.2.0"});
  installed({.id = "com.b", .name = "B", .version = "1.2"});
  EXPECT_EQ(run(), Lines{});
  // The total counts updates due, not packages: the second run sees two packages and still reports
  // 0.
  EXPECT_EQ(progress, (Lines{"scan 0/0 ", "done 0/0 ", "scan 0/0 ", "done 0/0 "}));
  EXPECT_FALSE(fs::exists(extensions / "com.a"));
  EXPECT_TRUE(fs::exists(extensions / "com.b/old-only.txt"));
  EXPECT_TRUE(registry_untouched());
}

TEST_F(UpdatePass, UpdatesOlderOrDifferentlyNamedCopies) {
  struct Case {
    const char* id;
    std::optional<std::string> package_name, package_version, installed_name, installed_version;
    bool updated;
  };
  // A copy is replaced when the package's version is higher or its name differs, even if that goes
  // back a version, as com.renamed does from 2.0.0 to 1.9.9. A missing version counts as 0.0.0, so
  // 0.0.1 updates it and 0.0.0 does not. A missing installed name is no difference, but a package
  // without a name differs from a named copy.
  const Case cases[] = {
      {"com.numeric", "N", "1.10.0", "N", "1.9.0", true},
      {"com.equal", "E", "1.2.0", "E", "1.2", false},
      {"com.newer", "W", "1.9.9", "W", "2.0.0", false},
      {"com.renamed", "R", "1.9.9", "Old R", "2.0.0", true},
      {"com.noversion", "V", "0.0.1", "V", std::nullopt, true},
      {"com.zero", "Z", "0.0.0", "Z", std::nullopt, false},
      {"com.noname", "M", "1.0.0", std::nullopt, "1.0.0", false},
      {"com.unnamedpkg", std::nullopt, "1.0.0", "Named", "1.0.0", true},
  };
  for (const Case& c : cases) {
    package(std::string(c.id) + ".zxp",
            {.id = c.id, .name = c.package_name, .version = c.package_version});
    installed({.id = c.id, .name = c.installed_name, .version = c.installed_version});
  }
  const Lines records = run();
  for (const Case& c : cases) {
    const std::string record = c.package_name.value_or("") + " " + c.id + " " +
                               c.installed_version.value_or("") + " -> " +
                               c.package_version.value_or("");
    // Counted rather than compared by position, since the records follow the directory's order.
    EXPECT_EQ(std::count(records.begin(), records.end(), record), c.updated ? 1 : 0) << record;
    EXPECT_EQ(fs::exists(extensions / c.id / "old-only.txt"), !c.updated) << c.id;
  }
  EXPECT_EQ(records.size(), 4u);
  EXPECT_EQ(registry(9), "1");
}

TEST_F(UpdatePass, ReportsEachUpdateInOrder) {
  package("A.zxp", {.id = "com.a", .name = "A", .version = "2.0.0"});
  installed({.id = "com.a", .name = "A", .version = "1.0.0"});
  EXPECT_EQ(run(), Lines{"A com.a 1.0.0 -> 2.0.0"});
  EXPECT_EQ(progress, (Lines{"scan 0/1 ", "update 1/1 A", "done 1/1 "}));
  EXPECT_NE(installed_version("com.a").find("ExtensionBundleVersion=\"2.0.0\""), std::string::npos);
  for (int n = 9; n <= 16; ++n) EXPECT_EQ(registry(n), "1");
}

TEST_F(UpdatePass, AFailedUpdateEndsThePassAndKeepsEarlierOnes) {
  package("A.zxp", {.id = "com.a", .name = "A", .version = "2.0.0"});
  package("B.zxp", {.id = "com.b", .name = "B", .version = "2.0.0"},
          {{.name = "broken.bin", .data = std::string(5000, 'b'), .crc = 1}});
  installed({.id = "com.a", .name = "A", .version = "1.0.0"});
  installed({.id = "com.b", .name = "B", .version = "1.0.0"});
  // The pass follows the directory's own order.
  const bool a_first = fs::directory_iterator(packages)->path().filename() == "A.zxp";
  EXPECT_EQ(run(), Lines{"err: CRC error"});
  if (a_first) {
    // A failed pass ends without a done step.
    EXPECT_EQ(progress, (Lines{"scan 0/2 ", "update 1/2 A", "update 2/2 B"}));
    EXPECT_FALSE(fs::exists(extensions / "com.a/old-only.txt"));
  } else {
    EXPECT_EQ(progress, (Lines{"scan 0/2 ", "update 1/2 B"}));
    EXPECT_TRUE(fs::exists(extensions / "com.a/old-only.txt"));
  }
  EXPECT_TRUE(fs::exists(extensions / "com.b/old-only.txt"));
  // Holds even when A was replaced before B failed: the registry is left alone unless the pass
  // succeeds.
  EXPECT_TRUE(registry_untouched());
  EXPECT_TRUE(work_clean());
}

// The program ends during the pass (its window closed, the session ending): the tool under
// way is finished whole and no other one starts.
TEST_F(UpdatePass, AStopDuringAnUpdateFinishesThatToolAndStartsNoOther) {
  package("A.zxp", {.id = "com.a", .name = "A", .version = "2.0.0"});
  package("B.zxp", {.id = "com.b", .name = "B", .version = "2.0.0"});
  installed({.id = "com.a", .name = "A", .version = "1.0.0"});
  installed({.id = "com.b", .name = "B", .version = "1.0.0"});
  std::stop_source closing;
  LockWait wait;
  wait.stop = closing.get_token();
  Lines seen;
  auto records = scan_and_update(
      places, resources.path(),
      [&](const SplashProgress& p) {
        seen.push_back(p.phase + " " + p.name);
        // Requested as the first update is announced, before its result exists, so the pass has to
        // carry that tool through.
        if (p.phase == "update") closing.request_stop();
      },
      wait);
  // A stop is not a failure: the finished update is still returned, and done is still reported.
  ASSERT_TRUE(records.has_value()) << records.error();
  ASSERT_EQ(records->size(), 1u);
  const std::string first = (*records)[0].bundle_id, other = first == "com.a" ? "com.b" : "com.a";
  EXPECT_EQ(seen, (Lines{"scan ", "update " + (*records)[0].name, "done "}));
  EXPECT_NE(installed_version(first).find("ExtensionBundleVersion=\"2.0.0\""), std::string::npos);
  EXPECT_TRUE(fs::exists(extensions / other / "old-only.txt"));
  EXPECT_TRUE(work_clean());
}

TEST_F(UpdatePass, TwoPackagesOfOneBundleBothInstallAndTheLastRemains) {
  package("A1.zxp", {.id = "com.a", .name = "A", .version = "2.0.0"});
  package("A2.zxp", {.id = "com.a", .name = "A", .version = "3.0.0"});
  installed({.id = "com.a", .name = "A", .version = "1.0.0"});
  // Both are compared before the first update, in the directory's own order.
  const bool a1_first = fs::directory_iterator(packages)->path().filename() == "A1.zxp";
  // Both records start from 1.0.0 because neither comparison sees the other package's install.
  const Lines both = {"A com.a 1.0.0 -> 2.0.0", "A com.a 1.0.0 -> 3.0.0"};
  EXPECT_EQ(run(), (a1_first ? both : Lines{both[1], both[0]}));
  // The later install wins even when its version is lower: with A2 first, 3.0.0 is replaced by
  // 2.0.0.
  const std::string last = a1_first ? "3.0.0" : "2.0.0";
  EXPECT_NE(installed_version("com.a").find("ExtensionBundleVersion=\"" + last + "\""),
            std::string::npos);
}

TEST_F(UpdatePass, SkipsPackagesItCannotUse) {
  fs::create_directories(packages / "x.zxp");
  testing::write_file(packages / "damaged.zxp", "not a zip");
  package("noid.zxp", {.id = std::nullopt});
  package("device.zxp", {.id = "CON"});
  package("upper.ZXP", {.id = "com.u", .version = "9.0.0"});
  // Version 9.0.0 would replace this copy, so only the upper-case extension keeps that package
  // out.
  installed({.id = "com.u", .version = "1.0.0"});
  EXPECT_EQ(run(), Lines{});
  EXPECT_TRUE(fs::exists(extensions / "com.u/old-only.txt"));
}

}  // namespace
}  // namespace penrift::install
