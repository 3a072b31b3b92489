// The operating system's file-system work is done in platform/: above it no module exchanges
// two paths itself, defines its own large-file seek, or walks a folder with its own loop, so
// that every failure carries the system's code and text, and Windows' long paths, in one place.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/source_scan.hpp"

namespace penrift {
namespace {

// Spellings of the calls that belong to the platform layer.
const std::vector<std::string> platform_calls = {
    "renameat2", "RENAME_EXCHANGE", "define fseeko", "directory_iterator",
    "opendir",   "readdir",         "FindFirstFile", "FindNextFile",
};

// The modules above platform/.
const std::vector<std::string> above_platform = {"archive", "catalogue", "install",
                                                 "check",   "app",       "shell"};

std::vector<std::string> calls_in(const std::string& file, const std::string& text) {
  return testing::spellings_in(file, text, platform_calls);
}

TEST(PlatformSource, CallsAreFoundInAnySpelling) {
  EXPECT_EQ(calls_in("a.cpp", "renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)"),
            (std::vector<std::string>{"a.cpp: renameat2", "a.cpp: RENAME_EXCHANGE"}));
  EXPECT_EQ(calls_in("b.cpp", "#if defined(_WIN32)\n#define fseeko _fseeki64\n#endif"),
            std::vector<std::string>{"b.cpp: define fseeko"});
  EXPECT_EQ(calls_in("c.cpp", "for (fs::recursive_directory_iterator it(root); ...)"),
            std::vector<std::string>{"c.cpp: directory_iterator"});
  EXPECT_TRUE(calls_in("d.cpp", "auto entries = platform::folder_entries(folder);").empty());
}

TEST(PlatformSource, NoModuleAbovePlatformDoesTheSystemsFileWorkItself) {
  const testing::SourceScan scan = testing::scan_modules(above_platform, platform_calls);
  EXPECT_GT(scan.files, 40u) << "the sources were not found under native/src";
  EXPECT_EQ(scan.found, std::vector<std::string>{});
}

}  // namespace
}  // namespace penrift
