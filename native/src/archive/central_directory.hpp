#pragma once
// The central directory exactly as the file holds it: libzip replaces a NUL in a name by a
// space, which would hide it from the enclosed-path check, and keeps where an entry's data
// lies to itself, while threads read entries by offset.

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
  std::uint16_t method = 0;
  // Where the entry's local header starts, its data's stored and unpacked sizes, each taken
  // from the Zip64 field where the record says so.
  std::uint64_t local_offset = 0, compressed_size = 0, size = 0;
};

using DirectoryCheck = std::function<bool(const std::vector<RawEntry>&)>;

// The unsigned number of `bytes` bytes at `p`, least significant first, as ZIP records hold it.
inline std::uint64_t little_endian(const unsigned char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// The entries of a central directory in their stored order. A file can hold several end
// records (a crafted one inside an archive comment, say), each pointing at its own
// directory; they are tried from the last one back, and the first directory that reads
// whole and passes `check` is the answer. Nothing when none does. `stream` is opened by
// platform::open_for_reading and holds `file_size` bytes.
std::optional<std::vector<RawEntry>> raw_directory(std::FILE* stream, std::uint64_t file_size,
                                                   const DirectoryCheck& check);

}  // namespace penrift::archive
