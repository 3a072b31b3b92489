#include "catalogue/hosts.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::catalogue {
namespace fs = std::filesystem;

std::vector<std::string> adobe_program_folders() {
  static constexpr std::array<std::string_view, 3> roots = {"ProgramFiles", "ProgramFiles(x86)",
                                                            "ProgramW6432"};
  std::vector<std::string> names;
  for (std::string_view variable : roots) {
    const auto root = platform::env(variable);
    if (!root) continue;
    std::error_code ec;
    for (fs::directory_iterator it(text::path_from_utf8(*root) / "Adobe", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::string name = text::file_name_utf8(it->path());
      if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(std::move(name));
    }
  }
  return names;
}

HostPresence detect_hosts() {
  HostPresence hosts;
  for (const std::string& folder : adobe_program_folders()) {
    // ASCII lower case is enough here: no other character lower-cases into a run of the
    // letters of "illustrator" or "indesign", and it keeps this module free of Unicode tables.
    const std::string name = text::ascii_lower(folder);
    if (name.find("illustrator") != std::string::npos) hosts.illustrator = true;
    if (name.find("indesign") != std::string::npos) hosts.indesign = true;
  }
  return hosts;
}

}  // namespace penrift::catalogue
