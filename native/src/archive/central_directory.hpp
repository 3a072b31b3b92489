#pragma once
// The stored entry names exactly as the central directory holds them. libzip replaces a NUL
// in a name by a space, which would hide it from the enclosed-path check.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace penrift::archive {

// The names in central-directory order, or nothing when the directory cannot be read
// this way. Leaves the stream's position at the start.
std::optional<std::vector<std::string>> raw_entry_names(std::FILE* stream);

}  // namespace penrift::archive
