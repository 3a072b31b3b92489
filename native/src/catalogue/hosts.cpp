#include "catalogue/hosts.hpp"

#include <algorithm>
#include <filesystem>

#include "text/utf.hpp"

namespace penrift::catalogue {
namespace fs = std::filesystem;

std::vector<std::string> adobe_program_folders(const UserPlaces& places) {
  std::vector<std::string> names;
  for (const fs::path& root : places.program_files) {
    std::error_code ec;
    for (fs::directory_iterator it(root / "Adobe", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      std::string name = text::file_name_utf8(it->path());
      if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(std::move(name));
    }
  }
  return names;
}

HostPresence detect_hosts(const UserPlaces& places) {
  HostPresence hosts;
  for (const std::string& folder : adobe_program_folders(places)) {
    // ASCII lower case is enough here: no other character lower-cases into a run of the
    // letters of "illustrator" or "indesign", and it keeps this module free of Unicode tables.
    const std::string name = text::ascii_lower(folder);
    if (name.find("illustrator") != std::string::npos) hosts.illustrator = true;
    if (name.find("indesign") != std::string::npos) hosts.indesign = true;
  }
  return hosts;
}

}  // namespace penrift::catalogue
