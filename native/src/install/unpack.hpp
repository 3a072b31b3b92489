#pragma once
// Unpacking a package's entries into a folder.

#include <expected>
#include <filesystem>
#include <string>

namespace penrift::install {

// Threads that write files by default: one per core, at most 8.
unsigned default_unpack_workers();

// Writes every entry of the package at its enclosed path below `folder`. Skipped silently:
// names that would leave the folder or that Windows would reinterpret, `mimetype` and
// everything under `META-INF/`. Links are written as plain files holding their data.
// Entries are planned on the calling thread in central-directory order (which entry a name
// belongs to, folders made), and their files written by up to `workers` threads, each with
// its own entry reader and bounded buffers over the one open package. The failure answered
// is that of the first failing entry in central-directory order, however the threads ran.
std::expected<void, std::string> unpack(const std::filesystem::path& zxp,
                                        const std::filesystem::path& folder,
                                        unsigned workers = default_unpack_workers());

}  // namespace penrift::install
