// The user's places are resolved once, in app/: below it no source reads the environment or a
// known folder itself. The platform layer keeps those primitive reads, and only app/ calls them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace penrift {
namespace {
namespace fs = std::filesystem;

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

// "<file>: <spelling>" for each read in `text`; comments count too, so that none names one.
std::vector<std::string> reads_in(const std::string& file, const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& read : reads)
    if (text.find(read) != std::string::npos) found.push_back(file + ": " + read);
  return found;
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
  const fs::path src = fs::path(PENRIFT_SOURCE_DIR) / "native/src";
  std::vector<std::string> found;
  std::size_t files = 0;
  for (const std::string& module : handed_places) {
    for (const auto& entry : fs::recursive_directory_iterator(src / module)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
      ++files;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      for (std::string& read : reads_in(fs::relative(entry.path(), src).generic_string(), text))
        found.push_back(std::move(read));
    }
  }
  EXPECT_GT(files, 20u) << "the sources were not found under " << src;
  EXPECT_EQ(found, std::vector<std::string>{});
}

}  // namespace
}  // namespace penrift
