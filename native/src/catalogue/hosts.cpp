#include "catalogue/hosts.hpp"

#include <algorithm>
#include <filesystem>

#include "catalogue/folders.hpp"
#include "text/utf.hpp"

namespace penrift::catalogue {
namespace fs = std::filesystem;

std::expected<std::vector<std::string>, std::string> adobe_program_folders(
    const UserPlaces& places) {
  std::vector<std::string> names;
  for (const fs::path& root : places.program_files) {
    auto entries = entries_if_present(root / "Adobe");
    if (!entries) return std::unexpected(entries.error());
    for (const fs::path& entry : *entries) {
      std::string name = text::file_name_utf8(entry);
      if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(std::move(name));
    }
  }
  return names;
}

HostPresence detect_hosts(const UserPlaces& places) {
  HostPresence hosts;
  // The window only shows which hosts are there: a folder it cannot read shows none.
  for (const std::string& folder :
       adobe_program_folders(places).value_or(std::vector<std::string>{})) {
    // ASCII lower case is enough here: no other character lower-cases into a run of the
    // letters of "illustrator" or "indesign", and it keeps this module free of Unicode tables.
    const std::string name = text::ascii_lower(folder);
    if (name.find("illustrator") != std::string::npos) hosts.illustrator = true;
    if (name.find("indesign") != std::string::npos) hosts.indesign = true;
  }
  return hosts;
}

}  // namespace penrift::catalogue
