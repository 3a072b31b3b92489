#include "catalogue/hosts.hpp"

#include <array>
#include <filesystem>

#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::catalogue {
namespace fs = std::filesystem;

namespace {

void scan(const fs::path& adobe, HostPresence& hosts) {
  std::error_code ec;
  for (fs::directory_iterator it(adobe, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    // ASCII lower case is enough here: no other character lower-cases into a run of the
    // letters of "illustrator" or "indesign", and it keeps this module free of Unicode tables.
    const std::string name = text::ascii_lower(text::file_name_utf8(it->path()));
    if (name.find("illustrator") != std::string::npos) hosts.illustrator = true;
    if (name.find("indesign") != std::string::npos) hosts.indesign = true;
  }
}

}  // namespace

HostPresence detect_hosts() {
  static constexpr std::array<std::string_view, 3> roots = {"ProgramFiles", "ProgramFiles(x86)",
                                                            "ProgramW6432"};
  HostPresence hosts;
  for (std::string_view variable : roots)
    if (auto root = platform::env(variable)) scan(text::path_from_utf8(*root) / "Adobe", hosts);
  return hosts;
}

}  // namespace penrift::catalogue
