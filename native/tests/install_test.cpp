#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "catalogue/listing.hpp"
#include "catalogue/locations.hpp"
#include "fixtures/outcome.hpp"
#include "fixtures/sandbox.hpp"
#include "fixtures/system_errors.hpp"
#include "install/debug_mode.hpp"
#include "install/install.hpp"
#include "install/remove.hpp"
#include "install/unpack.hpp"
#include "text/utf.hpp"

namespace penrift::install {
namespace {
namespace fs = std::filesystem;
using testing::ZipEntry;

// Each test gets its own Sandbox, so a copy, lock or registry key from one test can't reach
// another.
class Install : public ::testing::Test, protected testing::Sandbox {
 protected:
  // Initialised from the sandbox's extensions folder, which works because base classes are
  // constructed before members.
  fs::path target = extensions / "com.acme.tool";
  // The install_tool command's two steps, as the command runs them.
  std::string install(const std::string& resource) {
    // A refused name returns here, before a path is built from it.
    if (auto checked = check_resource_name(resource); !checked) return checked.error();
    return testing::outcome(
        install_tool(places, catalogue::package_path(resources.path(), resource), {}));
  }
};

TEST_F(Install, UnpacksIntoTheBundleFolderAndSwitchesOnDebugMode) {
  package("Acme 1.0.zxp", {}, {{.name = "js/main.js", .data = "main()"}});
  EXPECT_EQ(install("Acme 1.0.zxp"), "ok");
  // The tree is one sorted, space-separated string with a slash after each folder. The manifest
  // and index.html come from package() itself, so only js/main.js was added by this test.
  EXPECT_EQ(testing::tree(target), "CSXS/ CSXS/manifest.xml index.html js/ js/main.js");
  EXPECT_EQ(testing::read_file(target / "js/main.js"), "main()");
  for (int n = 9; n <= 16; ++n) EXPECT_EQ(registry(n), "1") << n;
  // 8 and 17 sit just outside the range of keys written, so a loop bound that is off by one at
  // either end shows up here.
  EXPECT_EQ(registry(8), std::nullopt);
  EXPECT_EQ(registry(17), std::nullopt);
  EXPECT_TRUE(work_clean());
}

TEST_F(Install, RefusesBadNamesAndBundleIdsBeforeTouchingAnything) {
  package("noid.zxp", {.id = std::nullopt});
  package("emptyid.zxp", {.id = ""});
  // These ids can't serve as file names themselves, so each package is named by a hash of its id;
  // the bad- prefix lets the loop below find them again.
  for (const char* id :
       {"CON", "nul.txt", "a/b", "a\\b", "..", ".", "C:tool", "tool.", "tool ", "a|b"})
    package(std::string("bad-") + std::to_string(std::hash<std::string>{}(id)) + ".zxp",
            {.id = id});
  // The first four fail on the name alone. "missing.zxp" and the empty name get past that check
  // and fail when the file is opened, so they carry the system's own text, and the last two fail
  // on what the manifest holds.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b.zxp", "invalid resource name"},
      {"a\\b.zxp", "invalid resource name"},
      {"..zxp", "invalid resource name"},
      {"x..y.zxp", "invalid resource name"},
      {"missing.zxp", testing::missing_file_text()},
      {"", testing::folder_as_file_text()},  // the package folder itself
      {"noid.zxp", "no ExtensionBundleId in manifest"},
      {"emptyid.zxp", "empty bundle id"},
  };
  for (const auto& [resource, message] : cases) EXPECT_EQ(install(resource), message) << resource;
  for (const auto& entry : fs::directory_iterator(packages)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("bad-")) {
      EXPECT_EQ(install(name), "invalid bundle id") << name;
    }
  }
  // Checked after every refusal above: even the parent folders of the extensions folder must not
  // have been created.
  EXPECT_FALSE(fs::exists(config / "Adobe"));
  EXPECT_TRUE(registry_untouched());
}

// Entries with an unsafe name are skipped and the install still succeeds. A backslash counts as a
// separator, so CSXS\extra.xml lands in CSXS/. Only the exact META-INF/ folder is left out, while
// meta-inf/ is kept. The name with a NUL is built with its length of 16, since a plain literal
// would end at "nul" and lose the escaping part.
TEST_F(Install, WritesOnlySafeEntriesInsideTheTarget) {
  package("Acme.zxp", {},
          {
              {.name = "META-INF/signatures.xml", .data = "sig"},
              {.name = "META-INF/", .data = ""},
              {.name = "sub/mimetype", .data = "kept"},
              {.name = "meta-inf/x.txt", .data = "kept"},
              {.name = "icons/", .data = ""},
              {.name = "CSXS\\extra.xml", .data = "backslash"},
              {.name = "../x.txt", .data = "escape"},
              {.name = "/x.txt", .data = "escape"},
              {.name = "C:\\x.txt", .data = "escape"},
              {.name = "a/../../x.txt", .data = "escape"},
              {.name = std::string("nul\0/../../x.txt", 16), .data = "escape"},
              {.name = "stream.txt:hidden", .data = "ads"},
              {.name = "dev/CON", .data = "device"},
              {.name = "lpt1.log", .data = "device"},
              {.name = "trailing./x", .data = "dot"},
              {.name = "space /x", .data = "space"},
              {.name = "link", .data = "/etc/passwd", .symlink = true},
          });
  EXPECT_EQ(install("Acme.zxp"), "ok");
  EXPECT_EQ(testing::tree(target),
            "CSXS/ CSXS/extra.xml CSXS/manifest.xml icons/ index.html link meta-inf/ "
            "meta-inf/x.txt sub/ sub/mimetype");
  // A symlink entry becomes an ordinary file whose contents are the link's text, so nothing under
  // the target leads out of it.
  EXPECT_FALSE(fs::is_symlink(target / "link"));
  EXPECT_EQ(testing::read_file(target / "link"), "/etc/passwd");
  // Nothing outside the target, not even where the escaping names point.
  std::string outside;
  // Reading with >> splits the tree back into entries. Those of the tool itself are dropped, and
  // so are those under the top-level penrift folder; Adobe/CEP/penrift/ starts differently and
  // stays in the result.
  std::istringstream all(testing::tree(config.path()));
  for (std::string entry; all >> entry;)
    if (!entry.starts_with("Adobe/CEP/extensions/com.acme.tool/") && !entry.starts_with("penrift"))
      outside += entry + " ";
  EXPECT_EQ(outside,
            "Adobe/ Adobe/CEP/ Adobe/CEP/extensions/ Adobe/CEP/penrift/ Adobe/CEP/penrift/lock "
            "Adobe/CEP/penrift/" +
                std::string(work_mark) + " ");
  EXPECT_FALSE(fs::exists("/x.txt"));
}

// package() writes its own manifest ahead of the extra entries, so both later manifests lose: the
// one with the same name and the one differing only in case. Were the last entry to win, the
// installed manifest would name another tool than the one the target folder was chosen for.
TEST_F(Install, TheFirstEntryOfANameIsTheOneInstalled) {
  const std::string other = testing::manifest_xml({.id = "com.other.id"});
  package("Acme.zxp", {},
          {{.name = "CSXS/manifest.xml", .data = other},
           {.name = "csxs/MANIFEST.XML", .data = other},
           {.name = "notes.txt", .data = "first"},
           {.name = "NOTES.txt", .data = "second"}});
  EXPECT_EQ(install("Acme.zxp"), "ok");
  EXPECT_EQ(testing::read_file(target / "CSXS/manifest.xml"), testing::manifest_xml({}));
  // The spelling on disk is the first entry's as well: notes.txt, not NOTES.txt.
  EXPECT_EQ(testing::tree(target), "CSXS/ CSXS/manifest.xml index.html notes.txt");
  EXPECT_EQ(testing::read_file(target / "notes.txt"), "first");
}

// As a case-insensitive volume sees names, on every platform: Unicode letters too, folder
// components too, and a file and a folder of one name, which Windows cannot hold both of.
TEST_F(Install, NamesThatACaseInsensitiveVolumeTakesForOneKeepTheFirstEntry) {
  // Each case pairs the extra entries with the tree expected after the manifest. Every entry that
  // should survive holds "first", so the check below needs no contents per file. In the third case
  // ä/x.txt collides with Ä/x.txt and is dropped, while ä/y.txt is new and goes into the existing
  // Ä/.
  const std::pair<std::vector<ZipEntry>, std::string> cases[] = {
      {{{.name = "\xC3\xA4.txt", .data = "first"}, {.name = "\xC3\x84.txt", .data = "second"}},
       "index.html \xC3\xA4.txt"},  // ä, Ä
      {{{.name = "\xCE\xA3.txt", .data = "first"},
        {.name = "\xCF\x83.txt", .data = "second"},
        {.name = "\xCF\x82.txt", .data = "third"}},
       "index.html \xCE\xA3.txt"},  // Σ, σ, ς
      {{{.name = "\xC3\x84/x.txt", .data = "first"},
        {.name = "\xC3\xA4/x.txt", .data = "second"},
        {.name = "\xC3\xA4/y.txt", .data = "first"}},
       "index.html \xC3\x84/ \xC3\x84/x.txt \xC3\x84/y.txt"},  // ä/ names the folder Ä/
      {{{.name = "META-INF", .data = "first"}, {.name = "meta-inf/x.txt", .data = "second"}},
       "META-INF index.html"},
      {{{.name = "docs/", .data = ""},
        {.name = "docs/a.txt", .data = "first"},
        {.name = "DOCS", .data = "second"}},
       "docs/ docs/a.txt index.html"},
  };
  // No cleaning between cases: each install replaces the previous copy whole, so a file left from
  // an earlier case would fail the tree comparison.
  for (const auto& [extra, files] : cases) {
    package("Acme.zxp", {}, extra);
    EXPECT_EQ(install("Acme.zxp"), "ok");
    EXPECT_EQ(testing::tree(target), "CSXS/ CSXS/manifest.xml " + files) << extra[0].name;
    std::istringstream written(files);
    for (std::string file; written >> file;) {
      if (!file.ends_with('/') && file != "index.html") {
        // The names are UTF-8, and a path made straight from a narrow string on Windows would be
        // read in the system's code page.
        EXPECT_EQ(testing::read_file(target / text::path_from_utf8(file)), "first") << file;
      }
    }
  }
}

// A failure to create a file reads as the system's own text for its own code.
TEST(Unpack, ReportsTheSystemsTextForAFileItCannotCreate) {
  // Calling unpack directly lets the test put an obstacle in the destination first.
  testing::TempDir dir;
  testing::write_package(dir / "Acme.zxp", {});
  fs::create_directories(dir / "out/index.html");  // a folder where the file goes
  EXPECT_EQ(testing::outcome(unpack(dir / "Acme.zxp", dir / "out")),
            testing::folder_as_file_text());
}

// Deep node_modules trees are common in panels.
TEST_F(Install, UnpacksPathsLongerThanWindowsOldLimit) {
  // Grows the path by many short components, since file systems also limit the length of a single
  // name. Each is numbered by the length so far: "node_modules" has 12 characters, so package-12
  // follows, then package-23.
  std::string deep = "node_modules";
  while ((target / deep).native().size() < 300) deep += "/package-" + std::to_string(deep.size());
  package("Acme.zxp", {}, {{.name = deep + "/index.js", .data = "deep"}});
  ASSERT_GT((target / deep / "index.js").native().size(), 300u);
  EXPECT_EQ(install("Acme.zxp"), "ok");
  EXPECT_EQ(testing::read_file(target / deep / "index.js"), "deep");
}

// Replacing such a copy and removing it must reach every file of it too, or old copies pile
// up in the work folder (Windows: whatever the system's long-path setting).
TEST_F(Install, ADeepCopyIsReplacedAndRemovedWithNothingLeft) {
  std::string deep = "node_modules";
  while ((target / deep).native().size() < 300) deep += "/package-" + std::to_string(deep.size());
  package("Acme.zxp", {}, {{.name = deep + "/index.js", .data = "deep"}});
  // Round 0 installs into an empty place; round 1 has to move the deep copy aside and delete it.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(install("Acme.zxp"), "ok") << round;
    EXPECT_EQ(testing::read_file(target / deep / "index.js"), "deep") << round;
    EXPECT_TRUE(work_clean()) << round;
  }
  const auto removed = remove_installed(places, "com.acme.tool", {});
  // Both layers are tested before leftover is read: the outer one for an error, the inner one for
  // an empty result.
  ASSERT_TRUE(removed && *removed) << testing::outcome(removed);
  EXPECT_EQ((*removed)->leftover, std::nullopt);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(work_clean());
}

TEST_F(Install, ReinstallReplacesThePreviousCopyWhole) {
  // The older copy holds old-only.txt, which the new package lacks, so unpacking over it instead
  // of replacing it would leave that file behind.
  installed({.version = "0.9.0"});
  package("Acme.zxp", {});
  EXPECT_EQ(install("Acme.zxp"), "ok");
  const std::string once = testing::tree(target);
  EXPECT_FALSE(fs::exists(target / "old-only.txt"));
  EXPECT_EQ(install("Acme.zxp"), "ok");
  EXPECT_EQ(testing::tree(target), once);
  EXPECT_TRUE(work_clean());
}

// A wrong CRC can only be noticed once the entry's data has been read, so the failure comes in the
// middle of unpacking. The old copy survives because files are staged elsewhere and swapped in
// only after everything unpacked. Debug mode must not have been switched on either.
TEST_F(Install, AFailureLeavesThePreviousCopyExactlyAsItWas) {
  installed({.version = "0.9.0"});
  const std::string before = testing::tree(target);
  const std::string data(20000, 'd');
  const std::pair<std::vector<ZipEntry>, std::string> cases[] = {
      {{{.name = "big.bin", .data = data, .crc = 7}}, "CRC error"},
      {{{.name = "secret.bin", .data = data, .encrypted = true}},
       "Encryption method not supported"},
      {{{.name = "old.bin", .data = "BZh9", .method = 12}}, "Compression method not supported"},
  };
  for (const auto& [extra, message] : cases) {
    package("Acme.zxp", {}, extra);
    EXPECT_EQ(install("Acme.zxp"), message);
    EXPECT_EQ(testing::tree(target), before);
    EXPECT_EQ(testing::read_file(target / "old-only.txt"), "from the previous version");
    EXPECT_TRUE(work_clean());
    EXPECT_TRUE(registry_untouched());
  }
}

// write_zip adds nothing of its own, unlike package(), so these archives have no manifest. The
// bundle id is therefore handed to install_package directly.
TEST_F(Install, APackageThatUnpacksNoManifestIsRefused) {
  installed({});
  testing::write_zip(packages / "hollow.zxp", {{.name = "index.html", .data = "x"}});
  testing::write_zip(packages / "nothing.zxp", {});
  for (const char* file : {"hollow.zxp", "nothing.zxp"}) {
    EXPECT_EQ(testing::outcome(install_package(places, packages / file, "com.acme.tool", {})),
              "extraction did not produce a valid extension");
    EXPECT_TRUE(fs::exists(target / "old-only.txt"));
  }
  EXPECT_TRUE(work_clean());
}

TEST_F(Install, WithoutARoamingFolderThereIsNowhereToInstall) {
  package("Acme.zxp", {});
  // The package is present and valid, so the missing location is the only reason left to refuse.
  places.extensions.reset();
  EXPECT_EQ(install("Acme.zxp"), "cannot locate CEP extensions folder");
}

#ifndef _WIN32
// The POSIX stand-in of the roaming folder is a byte path; Windows names are UTF-16.
TEST_F(Install, InstallsIntoARoamingFolderWhoseNameIsNotUtf8) {
  // A lone E9 byte is not valid UTF-8, so any step that converts this path to text and back would
  // fail or miss the folder.
  const fs::path roaming = config / "caf\xe9";
  places.extensions = roaming / "Adobe/CEP/extensions";
  places.registry.tree = roaming / "penrift/registry/HKCU";
  package("Acme.zxp", {});
  EXPECT_EQ(install("Acme.zxp"), "ok");
  EXPECT_TRUE(fs::exists(roaming / "Adobe/CEP/extensions/com.acme.tool/CSXS/manifest.xml"));
  EXPECT_TRUE(fs::exists(roaming / "penrift/registry/HKCU/Software/Adobe/CSXS.16"));
}

// Packages made by the real writers on this machine's command line, the manifest plain and one
// payload entry WinZip-AES encrypted: 7-Zip, and bsdtar with Info-ZIP's zip adding the
// manifest. Below 20 bytes an AES entry carries no CRC-32. bsdtar does not encrypt an empty
// file.
TEST_F(Install, PackagesWithAesEntriesAreListedAndRefusedWhole) {
  // Two runs, because the password applies to what a run adds: the manifest goes in plain, then
  // the payload encrypted.
  const std::string seven_zip =
      "7z a -tzip out.zxp CSXS/manifest.xml && "
      "7z a -tzip -mem=AES256 -psecret out.zxp payload.bin";
  // The order is reversed here: bsdtar encrypts what it writes, so the manifest is added
  // afterwards by zip.
  const std::string bsdtar =
      "bsdtar --format zip --options zip:encryption=aes256 --passphrase secret "
      "-cf out.zxp payload.bin && zip -q out.zxp CSXS/manifest.xml";
  // Sizes 19 and 20 lie on either side of the CRC-32 limit. With bsdtar an empty payload stays
  // unencrypted, which makes it the one case that installs.
  const struct {
    std::string writer;
    std::size_t size;
    std::string outcome;
  } cases[] = {
      {seven_zip, 0, "Encryption method not supported"},
      {seven_zip, 19, "Encryption method not supported"},
      {seven_zip, 20, "Encryption method not supported"},
      {seven_zip, 5000, "Encryption method not supported"},
      {bsdtar, 0, "ok"},
      {bsdtar, 19, "Encryption method not supported"},
      {bsdtar, 20, "Encryption method not supported"},
      {bsdtar, 5000, "Encryption method not supported"},
  };
  for (const auto& c : cases) {
    const std::string label = c.writer.substr(0, 2) + " " + std::to_string(c.size);
    // The case that succeeds leaves version 2.0 in place, so each round starts again from the
    // older copy; otherwise the listing would have no update to report.
    fs::remove_all(target);
    installed({});
    const std::string before = testing::tree(target);
    testing::TempDir source;
    testing::write_file(source / "CSXS/manifest.xml", testing::manifest_xml({.version = "2.0"}));
    testing::write_file(source / "payload.bin", std::string(c.size, 'p'));
    // The parentheses make the redirection cover both commands of the writer. A tool that is not
    // on this machine gives a non-zero status and ends the test here.
    ASSERT_EQ(
        std::system(("cd " + source.path().string() + " && (" + c.writer + ") >/dev/null").c_str()),
        0)
        << label;
    // Emptied so that the listing below finds exactly one package.
    fs::remove_all(packages);
    fs::create_directories(packages);
    fs::rename(source / "out.zxp", packages / "Acme.zxp");

    const auto tools = catalogue::list_tools(places, resources.path());
    ASSERT_TRUE(tools && tools->size() == 1) << label;
    // The listing needs only the plain manifest, so an encrypted payload doesn't hide the tool;
    // the refusal comes at install.
    EXPECT_EQ((*tools)[0].status, catalogue::ToolStatus::update_available) << label;
    EXPECT_EQ(install("Acme.zxp"), c.outcome) << label;
    if (c.outcome != "ok") {
      EXPECT_EQ(testing::tree(target), before) << label;
    }
    EXPECT_TRUE(work_clean()) << label;
  }
}
#endif

TEST_F(Install, TheNextInstallTidiesWhatAKilledRunLeft) {
  // Killed after moving Other's copy aside, and while staging another copy of Acme; a run
  // makes its lock file before it stages anything.
  testing::write_file(work / "lock", "");
  // A copy moved aside whose place in the extensions folder is empty is the only one left of that
  // tool, so it must be put back, not deleted.
  testing::write_file(work / "0.old/com.other/CSXS/manifest.xml", "other");
  testing::write_file(work / "0/half.txt", "partial");
  testing::write_file(work / "1/CSXS/manifest.xml", "a half copy of Acme");
  package("Acme.zxp", {});
  EXPECT_EQ(install("Acme.zxp"), "ok");
  EXPECT_EQ(testing::read_file(extensions / "com.other/CSXS/manifest.xml"), "other");
  // Staging into the leftover folder without clearing it would have carried half.txt into the new
  // copy.
  EXPECT_FALSE(fs::exists(target / "half.txt"));
  EXPECT_TRUE(work_clean());
}

}  // namespace
}  // namespace penrift::install

namespace penrift::install {
namespace {

// The registry stand-in; tests/windows refuses a real key by its security descriptor.
TEST(DebugMode, StopsAtTheFirstKeyItCannotWrite) {
#ifdef _WIN32
  // The skip returns from the test body, so on Windows the rest is compiled but not run.
  GTEST_SKIP() << "install_debug_mode_windows_test.cpp refuses a key on Windows";
#endif
  testing::Sandbox machine;
  // A file where the CSXS.12 key's folder belongs makes that key unwritable.
  const platform::RegistryRoot& root = machine.places.registry;
  testing::write_file(root.tree / "Software/Adobe/CSXS.12", "");
  // Keys are written in ascending order and nothing is rolled back: 9 to 11 keep their value, 12
  // fails, and 13 to 16 are not attempted.
  EXPECT_EQ(testing::outcome(enable_debug_mode(root)), "Not a directory (os error 20)");
  for (int n = 9; n <= 11; ++n) EXPECT_EQ(machine.registry(n), "1");
  for (int n = 13; n <= 16; ++n) EXPECT_EQ(machine.registry(n), std::nullopt);
  std::filesystem::remove(root.tree / "Software/Adobe/CSXS.12");
  // With the obstacle gone, a second call completes the set over the keys already written. The
  // third call finds all of them in place and must succeed too, as every reinstall repeats this
  // step.
  EXPECT_EQ(testing::outcome(enable_debug_mode(root)), "ok");
  EXPECT_EQ(testing::outcome(enable_debug_mode(root)), "ok");
  for (int n = 9; n <= 16; ++n) EXPECT_EQ(machine.registry(n), "1");
}

}  // namespace
}  // namespace penrift::install
