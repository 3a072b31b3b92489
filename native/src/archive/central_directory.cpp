#include "archive/central_directory.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#define fseeko _fseeki64
#define ftello _ftelli64
using off_t = long long;
#endif

namespace penrift::archive {
namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t max_comment = 0xFFFF;

std::uint64_t little_endian(const unsigned char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

bool read_at(std::FILE* stream, std::uint64_t offset, unsigned char* out, std::size_t size) {
  if (fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, size, stream) == size;
}

struct Directory {
  std::uint64_t entries = 0, size = 0, offset = 0;
};

std::optional<Directory> locate(std::FILE* stream, std::uint64_t file_size) {
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, end_record_size + max_comment);
  std::vector<unsigned char> tail(tail_size);
  if (!read_at(stream, file_size - tail_size, tail.data(), tail.size())) return std::nullopt;
  for (std::size_t i = tail_size - end_record_size + 1; i-- > 0;) {
    if (little_endian(&tail[i], 4) != end_signature) continue;
    const unsigned char* end = &tail[i];
    Directory dir{little_endian(end + 10, 2), little_endian(end + 12, 4), little_endian(end + 16, 4)};
    const bool zip64 = dir.entries == 0xFFFF || dir.size == 0xFFFFFFFF || dir.offset == 0xFFFFFFFF;
    if (!zip64) return dir;
    const std::uint64_t end_offset = file_size - tail_size + i;
    unsigned char locator[20];
    if (end_offset < 20 || !read_at(stream, end_offset - 20, locator, sizeof locator) ||
        little_endian(locator, 4) != zip64_locator_signature)
      return std::nullopt;
    unsigned char record[56];
    if (!read_at(stream, little_endian(locator + 8, 8), record, sizeof record) ||
        little_endian(record, 4) != zip64_end_signature)
      return std::nullopt;
    return Directory{little_endian(record + 32, 8), little_endian(record + 40, 8),
                     little_endian(record + 48, 8)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> raw_entry_names(std::FILE* stream) {
  struct Rewind {
    std::FILE* stream;
    ~Rewind() { std::rewind(stream); }
  } rewind_on_exit{stream};

  if (fseeko(stream, 0, SEEK_END) != 0) return std::nullopt;
  const off_t end = ftello(stream);
  if (end < static_cast<off_t>(end_record_size)) return std::nullopt;
  const auto file_size = static_cast<std::uint64_t>(end);
  auto dir = locate(stream, file_size);
  if (!dir || dir->offset > file_size || dir->size > file_size - dir->offset) return std::nullopt;

  std::vector<unsigned char> data(dir->size);
  if (!read_at(stream, dir->offset, data.data(), data.size())) return std::nullopt;
  std::vector<std::string> names;
  constexpr std::size_t header_size = 46;
  for (std::size_t at = 0; names.size() < dir->entries;) {
    if (at + header_size > data.size() || little_endian(&data[at], 4) != central_header_signature)
      return std::nullopt;
    const std::size_t name_length = little_endian(&data[at + 28], 2);
    const std::size_t extra_length = little_endian(&data[at + 30], 2);
    const std::size_t comment_length = little_endian(&data[at + 32], 2);
    if (at + header_size + name_length > data.size()) return std::nullopt;
    names.emplace_back(reinterpret_cast<const char*>(&data[at + header_size]), name_length);
    at += header_size + name_length + extra_length + comment_length;
  }
  return names;
}

}  // namespace penrift::archive
