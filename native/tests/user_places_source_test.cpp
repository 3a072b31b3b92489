// The user's places are resolved once, in app/: below it no source reads the environment or a
// known folder itself. The platform layer keeps those primitive reads, and only app/ calls them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/source_scan.hpp"

namespace penrift {
namespace {
// Spellings of a read of the environment or of a known folder.
const std::vector<std::string> reads = {"getenv",
                                        "environment(",
                                        "platform::env(",
                                        "roaming_app_data",
                                        "local_app_data",
                                        "temp_folder(",
                                        "SHGetKnownFolderPath",
                                        "XDG_",
                                        "user_registry_root",
                                        "GetEnvironmentVariable",
                                        "GetTempPath"};

// The modules below app/ that are handed the places; platform/ holds the primitives.
const std::vector<std::string> handed_places = {"text", "archive", "catalogue", "install", "check"};

std::vector<std::string> reads_in(const std::string& file, const std::string& text) {
  return testing::spellings_in(file, text, reads);
}

TEST(UserPlacesSource, ReadsAreFoundInAnySpelling) {
  EXPECT_EQ(reads_in("a.cpp", "const char* v = std::getenv(\"HOME\");"),
            std::vector<std::string>{"a.cpp: getenv"});
  EXPECT_EQ(reads_in("b.cpp", "auto r = platform::roaming_app_data();"),
            std::vector<std::string>{"b.cpp: roaming_app_data"});
  EXPECT_EQ(reads_in("c.cpp", "if (auto v = platform::env(\"ProgramFiles\"))").size(), 1u);
  EXPECT_TRUE(reads_in("d.cpp", "places.extensions / bundle_id").empty());
}

TEST(UserPlacesSource, NoModuleBelowAppReadsTheEnvironmentOrAKnownFolder) {
  const testing::SourceScan scan = testing::scan_modules(handed_places, reads);
  EXPECT_GT(scan.files, 20u) << "the sources were not found under native/src";
  EXPECT_EQ(scan.found, std::vector<std::string>{});
}

}  // namespace
}  // namespace penrift
