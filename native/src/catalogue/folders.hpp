#pragma once
// Listing a folder that the hosts or the installer look into: a folder that is not there
// holds nothing, but one that is there and cannot be listed (no permission, a loop of links,
// a file in its place) is a failure that names it, never taken for an empty one.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace penrift::catalogue {

// "cannot read <path>: <the system's text>": a folder or an entry that is there but cannot be
// looked into, which is never taken for one that is not there.
std::string cannot_read_text(const std::filesystem::path& path, const std::error_code& ec);

// The folder's entries, sorted by name; none when nothing is at its path. Fails with
// "cannot read <folder>: <the system's text>" when it cannot be listed or entered.
std::expected<std::vector<std::filesystem::path>, std::string> entries_if_present(
    const std::filesystem::path& folder);

}  // namespace penrift::catalogue
