// Dependencies point one way: a module includes only modules at or below its own layer.
// main.cpp, above them all, puts everything together.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace penrift {
namespace {
namespace fs = std::filesystem;

// Lowest first.
const std::vector<std::string> order = {"text",    "platform", "archive", "catalogue",
                                        "install", "check",    "app",     "shell"};

int layer_of(const std::string& module) {
  const auto at = std::find(order.begin(), order.end(), module);
  return at == order.end() ? -1 : static_cast<int>(at - order.begin());
}

TEST(IncludeDirection, NoModuleIncludesOneAboveIt) {
  const fs::path src = fs::path(PENRIFT_SOURCE_DIR) / "native/src";
  const std::regex include(R"(^\s*#\s*include\s*"([^"]*)\")");
  std::map<std::string, int> files_per_module;
  std::vector<std::string> faults;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() ||
        (extension != ".cpp" && extension != ".hpp" && extension != ".h" && extension != ".rc"))
      continue;
    const fs::path relative = entry.path().lexically_relative(src);
    const bool is_main = relative == "main.cpp";
    const std::string module = relative.begin()->string();
    if (!is_main && layer_of(module) < 0) {
      faults.push_back(relative.string() + " is in no layer");
      continue;
    }
    ++files_per_module[is_main ? "main" : module];
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      if (!std::regex_search(line, match, include)) continue;
      const std::string header = match[1].str();
      const std::string target = header.substr(0, header.find('/'));
      if (header.find('/') == std::string::npos || layer_of(target) < 0)
        faults.push_back(relative.string() + " includes \"" + header + "\", of no module");
      else if (!is_main && layer_of(target) > layer_of(module))
        faults.push_back(relative.string() + " includes " + header + ": " + target + " is above " +
                         module);
    }
  }
  EXPECT_EQ(faults, std::vector<std::string>{});
  // The walk saw the whole tree, not an empty or a wrong folder.
  for (const std::string& module : order) EXPECT_GT(files_per_module[module], 0) << module;
  EXPECT_EQ(files_per_module["main"], 1);
}

}  // namespace
}  // namespace penrift
