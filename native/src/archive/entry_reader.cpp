// An entry's data read by offset from the open file: its local header, then its stored bytes,
// passed on or inflated, with its size and CRC-32 checked as libzip checks them. The failures
// carry libzip's texts for the same faults.

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "archive/archive.hpp"
#include "archive/archive_state.hpp"
#include "platform/platform.hpp"

namespace penrift::archive {
namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::size_t local_header_size = 30;
constexpr std::size_t input_size = 256 * 1024;
constexpr std::size_t output_size = 256 * 1024;
// What the local header's name and extra field may take beyond the directory's name, for the
// first read: a small entry's local header and data come in one read, which reads little
// more than they hold.
constexpr std::size_t header_slack = 256;

std::uint64_t little_endian(const char* p, int bytes) {
  return archive::little_endian(reinterpret_cast<const unsigned char*>(p), bytes);
}

std::unexpected<std::string> failure(int zip_error_code, int detail = 0) {
  return std::unexpected(error_text(zip_error_code, detail));
}

}  // namespace

struct EntryReader::Buffers {
  std::vector<char> input = std::vector<char>(input_size);
  std::vector<char> output = std::vector<char>(output_size);
  z_stream inflater{};
  bool inflater_ready = false;
  ~Buffers() {
    if (inflater_ready) inflateEnd(&inflater);
  }
};

EntryReader::EntryReader(const Archive& package)
    : package_(*package.state_), buffers_(std::make_unique<Buffers>()) {}

EntryReader::~EntryReader() = default;

namespace {

// The bytes of one entry's stored data, read ahead through one buffer: a window of the file
// that ends where the entry says or where the file does, whichever comes first.
class Window {
 public:
  Window(std::FILE* file, std::uint64_t at, std::uint64_t length, std::span<char> buffer)
      : file_(file), at_(at), left_(length), buffer_(buffer) {}

  // Takes `count` bytes already read into the buffer from `at` on.
  void take_read(std::size_t from, std::size_t count) {
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, left_));
    ready_ = buffer_.subspan(from, count);
    at_ += count;
    left_ -= count;
  }

  // The next bytes, empty at the end; an errno value on a read error.
  std::expected<std::span<const char>, int> next() {
    if (!ready_.empty()) return std::exchange(ready_, {});
    if (left_ == 0) return std::span<const char>();
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
    const auto got = platform::read_at(file_, at_, buffer_.first(want));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) left_ = 0;  // the file ends first
    at_ += *got;
    left_ -= std::min<std::uint64_t>(left_, *got);
    return std::span<const char>(buffer_.data(), *got);
  }

 private:
  std::FILE* file_;
  std::uint64_t at_, left_;
  std::span<char> buffer_;
  std::span<const char> ready_;
};

}  // namespace

std::expected<void, std::string> EntryReader::read(const EntryInfo& entry, const Sink& sink) {
  // Debian's libzip also decodes bzip2, xz and zstd; packages only use stored and Deflate.
  if (auto supported = check_supported(entry); !supported) return supported;
  const RawEntry& raw = package_.directory.at(entry.index);
  // A stored entry's data is as long as the entry.
  if (raw.method == ZIP_CM_STORE && raw.compressed_size != entry.size)
    return failure(ZIP_ER_INCONS);
  std::FILE* file = package_.file.get();
  Buffers& b = *buffers_;

  // The local header, whose name and extra field may differ in length from the directory's,
  // and what follows it: all of a small entry's data.
  const std::uint64_t header_at = raw.local_offset;
  std::size_t got = 0;
  if (header_at < package_.size) {
    const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(
        b.input.size(), local_header_size + raw.name.size() + header_slack + raw.compressed_size));
    const auto n = platform::read_at(file, header_at, {b.input.data(), first});
    if (!n) return failure(ZIP_ER_READ, n.error());
    got = *n;
  }
  if (got < local_header_size) return failure(ZIP_ER_INCONS);
  if (little_endian(b.input.data(), 4) != local_header_signature) return failure(ZIP_ER_NOZIP);
  const std::uint64_t data_at = header_at + local_header_size +
                                little_endian(b.input.data() + 26, 2) +
                                little_endian(b.input.data() + 28, 2);
  const std::uint64_t in_file = data_at < package_.size ? package_.size - data_at : 0;
  Window window(file, data_at, std::min(raw.compressed_size, in_file), b.input);
  if (data_at < header_at + got)
    window.take_read(static_cast<std::size_t>(data_at - header_at),
                     got - static_cast<std::size_t>(data_at - header_at));

  std::uint64_t total = 0;
  uLong crc = crc32(0, nullptr, 0);
  // More bytes than the entry declares are refused as they come.
  const auto pass_on = [&](std::span<const char> chunk) -> std::expected<void, std::string> {
    total += chunk.size();
    if (total > entry.size) return failure(ZIP_ER_INCONS);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
    return sink(chunk);
  };

  if (raw.method == ZIP_CM_STORE) {
    for (;;) {
      const auto chunk = window.next();
      if (!chunk) return failure(ZIP_ER_READ, chunk.error());
      if (chunk->empty()) break;
      if (auto passed = pass_on(*chunk); !passed) return passed;
    }
  } else {
    z_stream& z = b.inflater;
    if (!b.inflater_ready) {
      if (const int code = inflateInit2(&z, -MAX_WBITS); code != Z_OK)
        return failure(ZIP_ER_ZLIB, code);
      b.inflater_ready = true;
    } else {
      inflateReset(&z);
    }
    z.avail_in = 0;
    // Each chunk passed on fills the output buffer, however little each read brings.
    for (bool ended = false; !ended;) {
      z.next_out = reinterpret_cast<Bytef*>(b.output.data());
      z.avail_out = static_cast<uInt>(b.output.size());
      while (z.avail_out > 0 && !ended) {
        if (z.avail_in == 0) {
          const auto chunk = window.next();
          if (!chunk) return failure(ZIP_ER_READ, chunk.error());
          // The stored data ends before its stream does.
          if (chunk->empty()) return failure(ZIP_ER_INCONS);
          z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk->data()));
          z.avail_in = static_cast<uInt>(chunk->size());
        }
        const int code = inflate(&z, Z_NO_FLUSH);
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR)
          return failure(ZIP_ER_ZLIB, code == Z_NEED_DICT ? Z_DATA_ERROR : code);
        ended = code == Z_STREAM_END;
      }
      const std::size_t produced = b.output.size() - z.avail_out;
      if (produced > 0)
        if (auto passed = pass_on({b.output.data(), produced}); !passed) return passed;
    }
  }
  if (static_cast<std::uint32_t>(crc) != raw.crc) return failure(ZIP_ER_CRC);
  if (total != entry.size) return failure(ZIP_ER_INCONS);
  return {};
}

}  // namespace penrift::archive
