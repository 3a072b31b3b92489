#include "catalogue/folders.hpp"

#include <algorithm>

#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::catalogue {
namespace fs = std::filesystem;

std::string cannot_read_text(const fs::path& path, const std::error_code& ec) {
  return "cannot read " + text::path_utf8(path) + ": " + platform::system_error_text(ec);
}

std::expected<std::vector<fs::path>, std::string> entries_if_present(const fs::path& folder) {
  auto entries = platform::folder_entries(folder);
  if (!entries) {
    if (platform::is_not_found(entries.error())) return std::vector<fs::path>{};
    return std::unexpected(cannot_read_text(folder, entries.error()));
  }
  std::sort(entries->begin(), entries->end());
  // A folder may be listed and still not be entered (POSIX: read permission without search
  // permission): then nothing in it can be looked at.
  if (!entries->empty())
    if (const auto entry = platform::entry_at(entries->front()); !entry)
      return std::unexpected(cannot_read_text(folder, entry.error()));
  return std::move(*entries);
}

}  // namespace penrift::catalogue
