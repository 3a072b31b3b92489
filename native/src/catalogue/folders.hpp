#pragma once
// Listing a folder that the hosts or the installer look into: a folder that is not there
// holds nothing, but one that is there and cannot be listed (no permission, a loop of links,
// a file in its place) is a failure that names it, never taken for an empty one.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace penrift::catalogue {

// The folder's entries, sorted by name; none when nothing is at its path. Fails with
// "cannot read <folder>: <the system's text>" when it cannot be listed or entered.
std::expected<std::vector<std::filesystem::path>, std::string> entries_if_present(
    const std::filesystem::path& folder);

}  // namespace penrift::catalogue
