// Dependencies point one way: a module includes only modules at or below its own layer, and
// the shell's portable core includes none of its backends. main.cpp, above them all, puts
// everything together.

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

// The shell's backends: each is one platform's glue under the portable core, which talks to
// them only through shell/backend.hpp.
const std::vector<std::string> backends = {"gtk", "win32"};

// The backend a source file or header of shell/ belongs to: "" for the core.
std::string backend_of(const fs::path& relative) {
  auto part = relative.begin();
  if (part == relative.end() || *part != "shell" || ++part == relative.end()) return "";
  const std::string folder = part->string();
  return std::find(backends.begin(), backends.end(), folder) != backends.end() ? folder : "";
}

// What is wrong with `relative` (a path under native/src) including `header`, if anything,
// beyond the layer order: the core includes no backend, a backend no other backend.
std::string backend_fault(const fs::path& relative, const std::string& header) {
  const std::string target = backend_of(header);
  if (target.empty() || relative == "main.cpp") return "";
  const std::string own = backend_of(relative);
  if (own == target) return "";
  return relative.generic_string() + " includes " + header + ": " +
         (own.empty() ? "the shell core includes the " + target + " backend"
                      : "the " + own + " backend includes the " + target + " backend");
}

TEST(IncludeDirection, BackendRuleSeparatesCoreAndBackends) {
  struct Case {
    const char* file;
    const char* header;
    bool fault;
  };
  const Case cases[] = {
      {"shell/shell.cpp", "shell/backend.hpp", false},
      {"shell/shell.cpp", "shell/gtk/backend.hpp", true},
      {"shell/placement.hpp", "shell/win32/window_class.hpp", true},
      {"shell/gtk/backend.cpp", "shell/gtk/gobject.hpp", false},
      {"shell/gtk/backend.cpp", "shell/win32/backend.hpp", true},
      {"shell/win32/backend.cpp", "shell/placement.hpp", false},
      {"main.cpp", "shell/gtk/backend.hpp", false},
      {"shell/tasks.cpp", "shell/gtk_like.hpp", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(!backend_fault(c.file, c.header).empty(), c.fault) << c.file << " -> " << c.header;
}

TEST(IncludeDirection, NoModuleIncludesOneAboveItNorTheShellCoreABackend) {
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
      else if (const std::string fault = backend_fault(relative, header); !fault.empty())
        faults.push_back(fault);
    }
  }
  EXPECT_EQ(faults, std::vector<std::string>{});
  // The walk saw the whole tree, not an empty or a wrong folder.
  for (const std::string& module : order) EXPECT_GT(files_per_module[module], 0) << module;
  EXPECT_EQ(files_per_module["main"], 1);
}

}  // namespace
}  // namespace penrift
