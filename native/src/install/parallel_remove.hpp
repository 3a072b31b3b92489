#pragma once
// Removing a large copy on several threads, as platform::remove_tree removes it: links and
// mount points are removed as entries and never entered, the copy's own volume only.

#include <expected>
#include <filesystem>
#include <string>

namespace penrift::install {

// Splits `path` into parts by its plain folders a few levels down, removes the parts on up
// to `workers` threads, then what is left of `path` itself; answers that last removal.
std::expected<void, std::string> remove_tree_in_parallel(const std::filesystem::path& path,
                                                         unsigned workers);

}  // namespace penrift::install
