// The unpack's thread pool: the same bytes on disk with one thread and with several, and the
// failure answered is the first failing entry in the package's order, however the threads ran.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>

#include "fixtures/outcome.hpp"
#include "fixtures/sandbox.hpp"
#include "fixtures/system_errors.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/zip_builder.hpp"
#include "install/install.hpp"
#include "install/parallel_remove.hpp"
#include "install/unpack.hpp"
#include "text/utf.hpp"

namespace penrift::install {
namespace {
namespace fs = std::filesystem;
using testing::ZipEntry;

constexpr unsigned thread_counts[] = {1, 2, 8};

// Every file below `root` with its bytes, and every folder, by relative UTF-8 path.
std::map<std::string, std::string> contents(const fs::path& root) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name;
    for (const fs::path& part : entry.path().lexically_relative(root))
      name += (name.empty() ? "" : "/") + text::path_utf8(part);
    found[name] = entry.is_directory() ? "/" : testing::read_file(entry.path());
  }
  return found;
}

std::string random_bytes(std::mt19937& rng, std::size_t size) {
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  return data;
}

// A package with what the planner decides on (names of one entry by case, a file and a
// folder of one name, skipped names, folders with and without entries of their own) and
// files of every size around the buffers, stored and deflated.
std::vector<ZipEntry> mixed_package() {
  std::mt19937 rng(22);
  std::vector<ZipEntry> entries = {
      {.name = "CSXS/manifest.xml", .data = testing::manifest_xml({})},
      {.name = "META-INF/signatures.xml", .data = "skipped"},
      {.name = "mimetype", .data = "skipped"},
      {.name = "../escape.txt", .data = "skipped"},
      {.name = "Notes.txt", .data = "first"},
      {.name = "NOTES.TXT", .data = "second"},
      {.name = "docs/", .data = ""},
      {.name = "DOCS", .data = "a file where a folder is"},
      {.name = "empty.txt", .data = ""},
      {.name = "big/stored.bin", .data = random_bytes(rng, 700 * 1024), .deflate = false},
      {.name = "big/deflated.txt", .data = std::string(3 << 20, 'z')},
      {.name = "big/random.bin", .data = random_bytes(rng, 256 * 1024 + 1)},
  };
  for (int i = 0; i < 300; ++i) {
    const std::string folder = "js/" + std::to_string(i % 7) + "/";
    entries.push_back({.name = folder + "f" + std::to_string(i) + ".js",
                       .data = random_bytes(rng, static_cast<std::size_t>(i * 37 % 9000)),
                       .deflate = i % 3 != 0});
  }
  entries.push_back({.name = "js/0/F0.JS", .data = "a later spelling of f0.js"});
  return entries;
}

TEST(UnpackPool, OneThreadAndSeveralWriteTheSameBytes) {
  testing::TempDir dir;
  testing::write_zip(dir / "mixed.zxp", mixed_package());
  std::map<std::string, std::string> one;
  for (unsigned threads : thread_counts) {
    const fs::path out = dir / ("out" + std::to_string(threads));
    fs::create_directory(out);
    ASSERT_EQ(testing::outcome(unpack(dir / "mixed.zxp", out, threads)), "ok") << threads;
    const auto written = contents(out);
    if (threads == 1) {
      one = written;
      EXPECT_EQ(one.at("Notes.txt"), "first");
      EXPECT_EQ(one.at("docs"), "/");
      EXPECT_EQ(one.count("mimetype") + one.count("META-INF"), 0u);
      EXPECT_EQ(one.at("big/deflated.txt").size(), std::size_t{3} << 20);
    } else {
      EXPECT_TRUE(written == one) << threads << " threads wrote other files or bytes";
    }
  }
}

// Replacing an installed copy, as every update does: the same tree with one writer and with
// eight, none of the previous copy's own files, and nothing left in the work folder when the
// install answers. A package that fails after most of its files were written (a large file's
// CRC-32 fails only at its end) leaves the previous copy whole and the work folder empty.
TEST(UnpackPool, ReplacingACopyWritesTheSameTreeWithOneThreadAndEightAndLeavesNothingBehind) {
  testing::Sandbox user;
  const fs::path target = user.extensions / "com.acme.tool";
  std::vector<ZipEntry> entries = mixed_package();
  testing::write_zip(user.packages / "mixed.zxp", entries);
  entries.push_back({.name = "media/late.bin", .data = std::string(6 << 20, 'x'), .crc = 7});
  testing::write_zip(user.packages / "failing.zxp", entries);
  const auto install = [&](const char* file, unsigned threads) {
    return testing::outcome(
        install_package(user.places, user.packages / file, "com.acme.tool", {}, threads));
  };
  std::map<std::string, std::string> replaced;
  for (unsigned threads : {1u, 8u, 1u}) {
    user.installed({.version = "0.9.0"});  // over the last round's copy
    ASSERT_EQ(install("mixed.zxp", threads), "ok") << threads;
    const auto written = contents(target);
    EXPECT_EQ(written.count("old-only.txt"), 0u) << threads;
    if (replaced.empty()) replaced = written;
    EXPECT_TRUE(written == replaced) << threads << " threads wrote other files or bytes";
    EXPECT_TRUE(user.work_clean()) << threads;

    EXPECT_EQ(install("failing.zxp", threads), "CRC error") << threads;
    EXPECT_TRUE(contents(target) == replaced) << threads << " threads: the copy changed";
    EXPECT_TRUE(user.work_clean()) << threads;
  }
}

#ifndef _WIN32
// Packages made by the real writers on this machine's command line from one tree.
TEST(UnpackPool, PackagesOfTheRealWritersUnpackTheSameWithOneThreadAndSeveral) {
  testing::TempDir source;
  std::mt19937 rng(7);
  testing::write_file(source / "CSXS/manifest.xml", testing::manifest_xml({}));
  for (int i = 0; i < 200; ++i)
    testing::write_file(source / ("lib/" + std::to_string(i % 9) + "/m" + std::to_string(i)),
                        i % 2 ? random_bytes(rng, static_cast<std::size_t>(i * 211))
                              : std::string(static_cast<std::size_t>(i * 977), 'a'));
  testing::write_file(source / "media/clip.bin", random_bytes(rng, 2 << 20));
  const std::pair<std::string, std::string> writers[] = {
      {"zip", "zip -qr out.zxp CSXS lib media"},
      // Zip64 fields in every record, which the entries' sizes are read from.
      {"zip -fz", "zip -qr -fz out.zxp CSXS lib media"},
      {"7z", "7z a -tzip out.zxp CSXS lib media"},
      {"bsdtar", "bsdtar --format zip -cf out.zxp CSXS lib media"},
  };
  const auto expected = contents(source.path());
  for (const auto& [writer, command] : writers) {
    testing::TempDir dir;
    ASSERT_EQ(std::system(("cd " + source.path().string() + " && " + command +
                           " >/dev/null && mv out.zxp " + (dir / "out.zxp").string())
                              .c_str()),
              0)
        << writer;
    for (unsigned threads : thread_counts) {
      const fs::path out = dir / ("out" + std::to_string(threads));
      fs::create_directory(out);
      ASSERT_EQ(testing::outcome(unpack(dir / "out.zxp", out, threads)), "ok") << writer;
      EXPECT_TRUE(contents(out) == expected) << writer << ", " << threads << " threads";
    }
  }
}
#endif

// Two entries fail; the one that comes first in the package is answered. A large file whose
// CRC-32 fails only at its end, against failures that show at once (an entry refused while
// planned, a file that cannot be created), either way round.
TEST(UnpackPool, TheFirstFailingEntryInThePackageIsAnswered) {
  const std::string large(6 << 20, 'x');
  const ZipEntry bad_crc{.name = "media/large.bin", .data = large, .crc = 7};
  const ZipEntry encrypted{.name = "secret.bin", .data = "s", .encrypted = true};
  const ZipEntry bzip2{.name = "old.bin", .data = "BZh9", .method = 12};
  const ZipEntry blocked{.name = "blocked", .data = "a folder is where this file goes"};
  const ZipEntry fine{.name = "fine.txt", .data = "fine"};
  const struct {
    std::vector<ZipEntry> entries;
    std::string answer;
  } cases[] = {
      {{bad_crc, fine, encrypted}, "CRC error"},
      {{encrypted, bad_crc}, "Encryption method not supported"},
      {{bad_crc, fine, bzip2}, "CRC error"},
      {{bad_crc, fine, blocked}, "CRC error"},
      {{fine, blocked, bad_crc}, testing::folder_as_file_text()},
      {{blocked, encrypted}, testing::folder_as_file_text()},
      {{bzip2, blocked}, "Compression method not supported"},
  };
  testing::TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    std::vector<ZipEntry> entries = {{.name = "CSXS/manifest.xml", .data = "m"}};
    for (int i = 0; i < 20; ++i)
      entries.push_back({.name = "pad/" + std::to_string(i), .data = std::string(5000, 'p')});
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    const fs::path zxp = dir / (std::to_string(++n) + ".zxp");
    testing::write_zip(zxp, entries);
    for (unsigned threads : thread_counts) {
      for (int round = 0; round < 3; ++round) {
        const fs::path out = dir / "out";
        fs::remove_all(out);
        fs::create_directories(out / "blocked");
        EXPECT_EQ(testing::outcome(unpack(zxp, out, threads)), c.answer)
            << "case " << n << ", " << threads << " threads";
      }
    }
  }
}

// The replaced copy goes on several threads, as remove_tree removes it: whole, and never
// through a link.
TEST(ParallelRemove, RemovesACopyWholeAndNothingALinkPointsAt) {
  testing::TempDir dir;
  const fs::path copy = dir / "copy";
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 5; ++j)
      testing::write_file(copy / ("a/" + std::to_string(i) + "/b/" + std::to_string(j)), "x");
  testing::write_file(copy / "top.txt", "x");
  testing::write_file(dir / "outside/kept.txt", "kept");
#ifndef _WIN32
  // Where the copy is split into parts: at its top and one level down.
  fs::create_directory_symlink(dir / "outside", copy / "link");
  fs::create_directory_symlink(dir / "outside", copy / "a/link");
  fs::create_symlink(dir / "outside/kept.txt", copy / "a/file-link");
#endif
  for (unsigned threads : thread_counts) {
    fs::copy(copy, dir / "victim", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    EXPECT_EQ(testing::outcome(remove_tree_in_parallel(dir / "victim", threads)), "ok") << threads;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "victim"))) << threads;
    EXPECT_EQ(testing::read_file(dir / "outside/kept.txt"), "kept") << threads;
  }
}

}  // namespace
}  // namespace penrift::install
