#pragma once
// Unpacking a package's entries into a folder.

#include <expected>
#include <filesystem>
#include <string>

namespace penrift::install {

// Writes every entry of the package at its enclosed path below `folder`, entries in
// central-directory order. Skipped silently: names that would leave the folder or that
// Windows would reinterpret, `mimetype` and everything under `META-INF/`. Links are written
// as plain files holding their data. Data is streamed through one 8192-byte buffer.
std::expected<void, std::string> unpack(const std::filesystem::path& zxp,
                                        const std::filesystem::path& folder);

}  // namespace penrift::install
