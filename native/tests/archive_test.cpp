/*
 * Writes small archives into a temporary folder, opens them and checks both what can be read back
 * and the exact text of each refusal. An entry is reached in steps: a name gives an index, stat
 * turns the index into an entry record, and read_all takes that record and returns the data. The
 * last two tests are tables over entry names alone and touch no files: one covers whole paths, the
 * other single components.
 */
#include <gtest/gtest.h>

#include "archive/archive.hpp"
#include "archive/entry_path.hpp"
#include "fixtures/outcome.hpp"
#include "fixtures/system_errors.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/zip_builder.hpp"

namespace penrift::archive {
namespace {
using testing::TempDir;
using testing::ZipEntry;

// Hands on the error of whichever step failed, open or read, so one call covers both kinds of
// refusal. The archive must hold at least one entry, because value() throws when stat(0) has
// nothing to give.
std::expected<std::string, std::string> read_only_entry(const std::filesystem::path& zip) {
  auto archive = Archive::open(zip);
  if (!archive) return std::unexpected(archive.error());
  return archive->read_all(archive->stat(0).value());
}

// A missing file and a folder give the system's own text. A file that opens but holds no archive
// gives libzip's message, and an empty file counts as such rather than as an archive without
// entries.
TEST(Archive, OpenReportsTheSystemErrorOrLibzipsMessage) {
  TempDir dir;
  testing::write_file(dir / "junk.zxp", "this is not a zip archive at all");
  testing::write_file(dir / "empty.zxp", "");
  std::filesystem::create_directory(dir / "folder.zxp");
  EXPECT_EQ(Archive::open(dir / "missing.zxp").error(), testing::missing_file_text());
  EXPECT_EQ(Archive::open(dir / "folder.zxp").error(), testing::folder_as_file_text());
  EXPECT_EQ(Archive::open(dir / "junk.zxp").error(), "Not a zip archive");
  EXPECT_EQ(Archive::open(dir / "empty.zxp").error(), "Not a zip archive");
}

// The two near misses are stored first, so a search that folded case or turned backslashes round
// would answer 0 or 1 instead of 2.
TEST(Archive, FindsEntriesByExactStoredName) {
  TempDir dir;
  testing::write_zip(dir / "a.zip", {{.name = "csxs/manifest.xml", .data = "lower"},
                                     {.name = "CSXS\\manifest.xml", .data = "backslash"},
                                     {.name = "CSXS/manifest.xml", .data = "exact"}});
  auto archive = Archive::open(dir / "a.zip");
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->entry_count(), 3u);
  EXPECT_EQ(archive->find("CSXS/manifest.xml"), 2u);
  EXPECT_EQ(archive->find("CSXS/Manifest.xml"), std::nullopt);
  EXPECT_EQ(archive->read_all(archive->stat(2).value()).value(), "exact");
}

// The length 7 is needed: built from the bare literal, the string would end at the NUL and hold
// just "a".
TEST(Archive, KeepsNulBytesInStoredNames) {
  TempDir dir;
  testing::write_zip(dir / "a.zip", {{.name = std::string("a\0b.txt", 7), .data = "x"}});
  auto archive = Archive::open(dir / "a.zip");
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->stat(0)->name, std::string("a\0b.txt", 7));
  EXPECT_EQ(archive->stat(0)->utf8_name, std::string("a\0b.txt", 7));
}

TEST(Archive, StreamsDataAndRefusesWhatItCannotTrust) {
  TempDir dir;
  const std::string data(100000, 'z');
  const auto crc_of_other = 0x12345678u;
  struct Case {
    const char* label;
    ZipEntry entry;
    std::optional<std::string> error;  // nothing: reads back `data`
  };
  // The wrong checksum and the size of 10 against 100000 stored bytes sit beside intact data, so
  // the refusal comes from the mismatch alone. The xz bytes are written as two literals because a
  // hex escape takes in every hex digit after it, and would swallow the 7.
  const Case cases[] = {
      {"deflate", {.name = "f", .data = data}, std::nullopt},
      {"stored", {.name = "f", .data = data, .deflate = false}, std::nullopt},
      {"crc mismatch", {.name = "f", .data = data, .crc = crc_of_other}, "CRC error"},
      {"declared size too small",
       {.name = "f", .data = data, .deflate = false, .size = 10},
       "Zip archive inconsistent"},
      {"encrypted",
       {.name = "f", .data = data, .encrypted = true},
       "Encryption method not supported"},
      {"bzip2", {.name = "f", .data = "BZh9", .method = 12}, "Compression method not supported"},
      {"xz",
       {.name = "f",
        .data = "\xFD"
                "7zXZ",
        .method = 95},
       "Compression method not supported"},
  };
  for (const Case& c : cases) {
    testing::write_zip(dir / "a.zip", {c.entry});
    auto read = read_only_entry(dir / "a.zip");
    EXPECT_EQ(testing::outcome(read), c.error.value_or("ok")) << c.label;
    // A case that should succeed but failed has already been reported above; the second condition
    // keeps its missing value from being dereferenced.
    if (!c.error && read) {
      EXPECT_EQ(*read, data) << c.label;
    }
  }
}

TEST(Archive, DetectsCorruptionInTheLastByte) {
  TempDir dir;
  // Stored, not deflated, so that the flipped bit lands in the content itself. The data has 11
  // bytes, so offset 30 + 1 + 10 = 41 is its final "d".
  testing::write_zip(dir / "a.zip", {{.name = "f", .data = "hello world", .deflate = false}});
  std::string bytes = testing::read_file(dir / "a.zip");
  // Stored data starts after the 30-byte local header and the one-letter name.
  bytes[30 + 1 + 10] ^= 0x01;
  testing::write_file(dir / "a.zip", bytes);
  EXPECT_EQ(testing::outcome(read_only_entry(dir / "a.zip")), "CRC error");
}

TEST(EntryPath, EnclosesOrRefuses) {
  struct Case {
    std::string name;
    std::optional<std::string> path;
  };
  // A path may climb as long as it stays inside: "a/../b" ends as "b", while "a/b/../../../c" goes
  // two down and three up and is refused. A path that comes to nothing, as "a/.." does, is refused
  // too.
  const Case cases[] = {
      {"CSXS/manifest.xml", "CSXS/manifest.xml"},
      {"CSXS\\manifest.xml", "CSXS/manifest.xml"},
      {"./a/./b", "a/b"},
      {"a/../b", "b"},
      {"icons/", "icons"},
      {"../x.txt", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a/b/../../../c", std::nullopt},
      {"/x.txt", std::nullopt},
      {"\\x.txt", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"C:\\x.txt", std::nullopt},
      {"c:x.txt", std::nullopt},
      {std::string("a\0/../../x", 10), std::nullopt},
      {"", std::nullopt},
      {"a/..", std::nullopt},
  };
  for (const Case& c : cases) {
    auto path = enclosed_path(c.name);
    EXPECT_EQ(path ? std::optional(path->generic_string()) : std::nullopt, c.path)
        << ::testing::PrintToString(c.name);
  }
}

// The Windows rules hold on every platform. A device name is refused in any case and with anything
// after a dot, so "con.acme" fails while "comet" passes. Superscript digits count as digits here
// (COM¹, LPT³), but COM10 and LPT0 are ordinary names.
TEST(EntryPath, PlainComponentsOnEveryPlatform) {
  const std::pair<std::string, bool> cases[] = {
      {"com.acme.tool", true},
      {"CSXS", true},
      {"comet", true},
      {"con.acme", false},
      {"CON", false},
      {"nul.txt", false},
      {"Aux", false},
      {"COM1", false},
      {"lpt9.log", false},
      {"COM\xC2\xB9", false},
      {"LPT\xC2\xB3.x", false},
      {"COM10", true},
      {"LPT0", true},
      {"tool.", false},
      {"tool ", false},
      {"a:b", false},
      {"a<b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"a\"b", false},
      {"a/b", false},
      {"a\\b", false},
      {"a\tb", false},
      {"", false},
      {".", false},
      {"..", false},
      {".hidden", true},
  };
  for (const auto& [component, plain] : cases)
    EXPECT_EQ(is_plain_component(component), plain) << component;
}

}  // namespace
}  // namespace penrift::archive
