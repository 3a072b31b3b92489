/*
 * Checks how manifest values are found by plain text search, turned into host labels and read from
 * a package or an installed copy. The first tests feed short snippets straight to the search and
 * parse functions. The later ones write archives and folders under a temporary directory and
 * compare the manifest text, the error text or the failure kind that comes back. Absent, empty and
 * unreadable stay distinct results throughout.
 */
#include <gtest/gtest.h>

#include "catalogue/manifest.hpp"
#include "fixtures/outcome.hpp"
#include "fixtures/system_errors.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/user_state.hpp"
#include "fixtures/zip_builder.hpp"

namespace penrift::catalogue {
namespace {
using testing::TempDir;

TEST(ManifestAttr, PlainSubstringSearch) {
  struct Case {
    std::string text;
    std::optional<std::string> version;
  };
  // A value runs from the name followed directly by =" to the next double quote, whatever lies
  // around it. So a match inside a comment wins by coming first, a longer name ending in the same
  // text matches, entities stay undecoded, and single quotes or spaces around the equals sign give
  // nothing.
  const Case cases[] = {
      {R"(<M ExtensionBundleVersion="1.2.3">)", "1.2.3"},
      {R"(<M ExtensionBundleVersion='1.2.3'>)", std::nullopt},
      {R"(<M ExtensionBundleVersion = "1.2.3">)", std::nullopt},
      {R"(<!-- ExtensionBundleVersion="9.9" --><M ExtensionBundleVersion="1.0">)", "9.9"},
      {R"(<M ExtensionBundleVersion="a &amp; b">)", "a &amp; b"},
      {"<M ExtensionBundleVersion=\"line\nbreak <x> 'q'\">", "line\nbreak <x> 'q'"},
      {R"(<M MyExtensionBundleVersion="2.0">)", "2.0"},
      {R"(<M ExtensionBundleVersion="">)", ""},
      {R"(<M ExtensionBundleVersion="unterminated)", std::nullopt},
      {R"(<M extensionbundleversion="1.0">)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(manifest_attr(c.text, "ExtensionBundleVersion"), c.version) << c.text;
}

TEST(ManifestAttr, ParseTellsAbsentFromEmpty) {
  const ExtensionManifest empty =
      parse_manifest(R"(<M ExtensionBundleId="" ExtensionBundleName="N">)");
  // An empty attribute yields an empty string and a missing one yields nullopt, so callers must
  // test for presence rather than emptiness.
  EXPECT_EQ(empty.bundle_id, "");
  EXPECT_EQ(empty.bundle_name, "N");
  EXPECT_EQ(empty.bundle_version, std::nullopt);
  EXPECT_EQ(parse_manifest("<M/>").bundle_id, std::nullopt);
}

TEST(HostLabels, OrderOfFirstDeclarationAndDisplayText) {
  struct Case {
    std::string text;
    std::string hosts;
  };
  // Labels keep the order of first appearance and repeats are dropped: ILST, IDSN, ILST gives two
  // labels. When no known code is found, and ilst in lower case is not one, the text falls back to
  // naming both hosts. \xC2\xB7 is the middle dot in UTF-8.
  const Case cases[] = {
      {R"(<Host Name="ILST"/>)", "Illustrator"},
      {R"(<Host Name="IDSN"/><Host Name="ILST"/>)", "InDesign \xC2\xB7 Illustrator"},
      {R"(<Host Name="ILST"/><Host Name="IDSN"/><Host Name="ILST"/>)",
       "Illustrator \xC2\xB7 InDesign"},
      {R"(<Host Name="ILST"/><Host Name="ILST"/>)", "Illustrator"},
      {R"(<Host Name="PHXS"/><Host Name="ilst"/>)", "Illustrator / InDesign"},
      {"", "Illustrator / InDesign"},
      // Any attribute ending in Name takes part.
      {R"(<M ExtensionBundleName="ILST"><Host Name="IDSN"/>)", "Illustrator \xC2\xB7 InDesign"},
      // An unterminated value ends the scan; labels found before it stand.
      {R"(<Host Name="IDSN"/><Host Name="ILST)", "InDesign"},
  };
  for (const Case& c : cases) EXPECT_EQ(hosts_text(host_labels(c.text)), c.hosts) << c.text;
}

TEST(ReadPackageManifest, ReadsTheExactEntryOrSaysWhy) {
  TempDir dir;
  const std::string manifest = testing::manifest_xml({});
  testing::write_package(dir / "good.zxp", {});
  testing::write_zip(dir / "nested.zxp", {{.name = "tool/CSXS/manifest.xml", .data = manifest}});
  testing::write_zip(dir / "encrypted.zxp",
                     {{.name = "CSXS/manifest.xml", .data = manifest, .encrypted = true}});
  testing::write_zip(dir / "bzip2.zxp",
                     {{.name = "CSXS/manifest.xml", .data = "BZh9", .method = 12}});
  // The explicit length keeps the NUL bytes, where a plain literal would stop at the first one.
  // The entry unpacks, and then fails at its first byte, 0xFF, which UTF-8 does not allow.
  testing::write_zip(dir / "utf16.zxp",
                     {{.name = "CSXS/manifest.xml", .data = std::string("\xFF\xFE<\0M\0", 6)}});
  // The stored checksum is forced to 1, so the entry is found but its data does not match it.
  testing::write_zip(dir / "crc.zxp", {{.name = "CSXS/manifest.xml", .data = manifest, .crc = 1}});
  testing::write_file(dir / "junk.zxp", "PK but not really");
  std::filesystem::create_directory(dir / "folder.zxp");

  EXPECT_EQ(read_package_manifest(dir / "good.zxp").value_or(""), manifest);
  // An encrypted entry or one with method 12 is reported as not found, just like a manifest in a
  // subfolder, while a damaged or wrongly encoded one gets its own message.
  const std::pair<const char*, std::string> failures[] = {
      {"missing.zxp", testing::missing_file_text()},
      {"folder.zxp", testing::folder_as_file_text()},
      {"junk.zxp", "Not a zip archive"},
      {"nested.zxp", "manifest.xml not found in package"},
      {"encrypted.zxp", "manifest.xml not found in package"},
      {"bzip2.zxp", "manifest.xml not found in package"},
      {"utf16.zxp", "invalid utf-8 at byte 0"},
      {"crc.zxp", "CRC error"},
  };
  for (const auto& [file, message] : failures)
    EXPECT_EQ(testing::outcome(read_package_manifest(dir / file)), message) << file;
}

TEST(ReadInstalledManifest, NothingUnlessReadableUtf8) {
  TempDir config;
  const auto extensions = config / "Adobe/CEP/extensions";
  const UserPlaces places{.extensions = extensions};
  testing::write_file(extensions / "com.a/CSXS/manifest.xml", "<M ExtensionBundleVersion=\"1\"/>");
  testing::write_file(extensions / "com.b/CSXS/manifest.xml", std::string("\xFF\xFE<\0", 4));
  // One byte over the limit, and all spaces, so the size is what makes it fail and not the
  // encoding.
  testing::write_file(extensions / "com.c/CSXS/manifest.xml",
                      std::string(manifest_size_limit + 1, ' '));
  // Nullopt here means the read succeeded; otherwise the kind of failure is returned, so the
  // checks do not depend on message wording.
  const auto kind = [&](std::string_view id, const UserPlaces& where) {
    const auto read = read_installed_manifest(where, id);
    return read ? std::optional<ManifestFailure::Kind>() : read.error().kind;
  };
  EXPECT_EQ(read_installed_manifest(places, "com.a"), "<M ExtensionBundleVersion=\"1\"/>");
  EXPECT_EQ(kind("com.b", places), ManifestFailure::Kind::not_utf8);
  EXPECT_EQ(kind("com.c", places), ManifestFailure::Kind::unreadable);
  EXPECT_EQ(kind("com.missing", places), ManifestFailure::Kind::missing);
  // com.a exists on disk, yet with no extensions folder set the answer is missing, not an error of
  // another kind.
  EXPECT_EQ(kind("com.a", UserPlaces{}), ManifestFailure::Kind::missing);
}

}  // namespace
}  // namespace penrift::catalogue
