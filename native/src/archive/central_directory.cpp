#include "archive/central_directory.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/platform.hpp"

namespace penrift::archive {
namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t max_comment = 0xFFFF;

// Exactly `size` bytes at `offset`, or false.
bool read_exactly(std::FILE* stream, std::uint64_t offset, unsigned char* out, std::size_t size) {
  for (std::size_t got = 0; got < size;) {
    const auto n =
        platform::read_at(stream, offset + got, {reinterpret_cast<char*>(out) + got, size - got});
    if (!n || *n == 0) return false;
    got += *n;
  }
  return true;
}

struct Directory {
  std::uint64_t entries = 0, size = 0, offset = 0;
};

// The directories that the end records near the end of the file describe, the last first.
std::vector<Directory> candidates(std::FILE* stream, std::uint64_t file_size) {
  std::vector<Directory> found;
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, end_record_size + max_comment);
  std::vector<unsigned char> tail(tail_size);
  if (!read_exactly(stream, file_size - tail_size, tail.data(), tail.size())) return found;
  for (std::size_t i = tail_size - end_record_size + 1; i-- > 0;) {
    if (little_endian(&tail[i], 4) != end_signature) continue;
    const unsigned char* end = &tail[i];
    Directory dir{little_endian(end + 10, 2), little_endian(end + 12, 4),
                  little_endian(end + 16, 4)};
    const bool zip64 = dir.entries == 0xFFFF || dir.size == 0xFFFFFFFF || dir.offset == 0xFFFFFFFF;
    if (!zip64) {
      found.push_back(dir);
      continue;
    }
    const std::uint64_t end_offset = file_size - tail_size + i;
    unsigned char locator[20];
    if (end_offset < 20 || !read_exactly(stream, end_offset - 20, locator, sizeof locator) ||
        little_endian(locator, 4) != zip64_locator_signature)
      continue;
    unsigned char record[56];
    if (!read_exactly(stream, little_endian(locator + 8, 8), record, sizeof record) ||
        little_endian(record, 4) != zip64_end_signature)
      continue;
    found.push_back({little_endian(record + 32, 8), little_endian(record + 40, 8),
                     little_endian(record + 48, 8)});
  }
  return found;
}

// The extra field of `id` in a record's extra fields, as (start, length); nothing when absent.
std::optional<std::pair<const unsigned char*, std::size_t>> extra_field(const unsigned char* extra,
                                                                        std::size_t length,
                                                                        std::uint64_t id) {
  for (std::size_t at = 0; at + 4 <= length;) {
    const std::size_t size = little_endian(extra + at + 2, 2);
    if (little_endian(extra + at, 2) == id)
      return std::pair(extra + at + 4, std::min(size, length - at - 4));
    at += 4 + size;
  }
  return std::nullopt;
}

// A size or offset of 0xFFFFFFFF stands for the next 8 bytes of the Zip64 field, in the
// order unpacked size, stored size, local header offset; without them it stays as it is.
void apply_zip64(RawEntry& entry, const unsigned char* extra, std::size_t length) {
  constexpr std::uint64_t zip64_id = 0x0001, marker = 0xFFFFFFFF;
  const auto field = extra_field(extra, length, zip64_id);
  if (!field) return;
  std::size_t at = 0;
  for (std::uint64_t* value : {&entry.size, &entry.compressed_size, &entry.local_offset}) {
    if (*value != marker) continue;
    if (at + 8 > field->second) return;
    *value = little_endian(field->first + at, 8);
    at += 8;
  }
}

std::optional<std::vector<RawEntry>> read_entries(std::FILE* stream, std::uint64_t file_size,
                                                  const Directory& dir) {
  if (dir.offset > file_size || dir.size > file_size - dir.offset) return std::nullopt;
  std::vector<unsigned char> data(dir.size);
  if (!read_exactly(stream, dir.offset, data.data(), data.size())) return std::nullopt;
  std::vector<RawEntry> entries;
  constexpr std::size_t header_size = 46;
  for (std::size_t at = 0; entries.size() < dir.entries;) {
    if (at + header_size > data.size() || little_endian(&data[at], 4) != central_header_signature)
      return std::nullopt;
    const std::size_t name_length = little_endian(&data[at + 28], 2);
    const std::size_t extra_length = little_endian(&data[at + 30], 2);
    const std::size_t comment_length = little_endian(&data[at + 32], 2);
    const std::size_t extra_at = at + header_size + name_length;
    if (extra_at + extra_length > data.size()) return std::nullopt;
    constexpr std::uint64_t unicode_path_id = 0x7075;
    const unsigned char* extra = data.data() + extra_at;
    RawEntry& entry = entries.emplace_back(RawEntry{
        .name = std::string(reinterpret_cast<const char*>(&data[at + header_size]), name_length),
        .crc = static_cast<std::uint32_t>(little_endian(&data[at + 16], 4)),
        .unicode_path = extra_field(extra, extra_length, unicode_path_id).has_value(),
        .method = static_cast<std::uint16_t>(little_endian(&data[at + 10], 2)),
        .local_offset = little_endian(&data[at + 42], 4),
        .compressed_size = little_endian(&data[at + 20], 4),
        .size = little_endian(&data[at + 24], 4),
    });
    apply_zip64(entry, extra, extra_length);
    at = extra_at + extra_length + comment_length;
  }
  return entries;
}

}  // namespace

std::optional<std::vector<RawEntry>> raw_directory(std::FILE* stream, std::uint64_t file_size,
                                                   const DirectoryCheck& check) {
  if (file_size < end_record_size) return std::nullopt;
  for (const Directory& dir : candidates(stream, file_size)) {
    auto entries = read_entries(stream, file_size, dir);
    if (entries && check(*entries)) return entries;
  }
  return std::nullopt;
}

}  // namespace penrift::archive
