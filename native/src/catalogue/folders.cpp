#include "catalogue/folders.hpp"

#include <algorithm>

#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::catalogue {
namespace fs = std::filesystem;

std::expected<std::vector<fs::path>, std::string> entries_if_present(const fs::path& folder) {
  auto entries = platform::folder_entries(folder);
  if (!entries) {
    if (platform::is_not_found(entries.error())) return std::vector<fs::path>{};
    return std::unexpected("cannot read " + text::path_utf8(folder) + ": " +
                           platform::system_error_text(entries.error()));
  }
  std::sort(entries->begin(), entries->end());
  // A folder may be listed and still not be entered (POSIX: read permission without search
  // permission): then nothing in it can be looked at.
  if (!entries->empty()) {
    std::error_code ec;
    [[maybe_unused]] const fs::file_status status = fs::symlink_status(entries->front(), ec);
    if (ec && !platform::is_not_found(ec))
      return std::unexpected("cannot read " + text::path_utf8(folder) + ": " +
                             platform::system_error_text(ec));
  }
  return std::move(*entries);
}

}  // namespace penrift::catalogue
