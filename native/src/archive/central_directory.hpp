#pragma once
// The central directory exactly as the file holds it. libzip replaces a NUL in a name by a
// space, which would hide it from the enclosed-path check.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace penrift::archive {

struct RawEntry {
  std::string name;  // exactly as stored, a NUL kept
  std::uint32_t crc = 0;
  bool unicode_path = false;  // has an Info-ZIP Unicode Path field, which libzip names it by
};

using DirectoryCheck = std::function<bool(const std::vector<RawEntry>&)>;

// The entries of a central directory in their stored order. A file can hold several end
// records (a crafted one inside an archive comment, say), each pointing at its own
// directory; they are tried from the last one back, and the first directory that reads
// whole and passes `check` is the answer. Nothing when none does.
std::optional<std::vector<RawEntry>> raw_directory(std::FILE* stream, const DirectoryCheck& check);

}  // namespace penrift::archive
