/*
 * Feeds libzip from an already open file through its callback interface. stream_source allocates
 * one Stream per source and hands it to libzip, which then drives it through callback: open and
 * seek set the position, and read advances it, serving bytes from the read-ahead buffer or
 * straight from the file. A failure is kept in the Stream's error until libzip asks for it. The
 * free command deletes the Stream and with it lets go of its share of the file.
 */
#include "archive/stream_source.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/platform.hpp"

namespace penrift::archive {
namespace {

struct Stream {
  SharedStream file;
  zip_uint64_t size = 0;
  zip_uint64_t position = 0;  // where libzip reads next
  // The bytes of the file from `buffered_at` on, as read ahead.
  std::vector<char> buffer = std::vector<char>(256 * 1024);
  zip_uint64_t buffered_at = 0;
  std::size_t buffered = 0;
  zip_error_t error{};
};

zip_int64_t fail(Stream& s, int zip_code, int system_code) {
  zip_error_set(&s.error, zip_code, system_code);
  return -1;
}

// Fills `into` from `at` on, as far as the file goes; false on a read error.
bool read_fully(Stream& s, zip_uint64_t at, std::span<char> into, std::size_t& got) {
  got = 0;
  while (got < into.size()) {
    auto n = platform::read_at(s.file.get(), at + got, into.subspan(got));
    if (!n) {
      zip_error_set(&s.error, ZIP_ER_READ, n.error());
      return false;
    }
    if (*n == 0) break;
    got += *n;
  }
  return true;
}

// Copies what the buffered window holds and refills it at the first byte it lacks. With nothing
// buffered, 100 bytes at position 1000 load the window from 1000 and are copied from offset 0; the
// next 100, at 1100, come from offset 100 without a file read. An error leaves the position where
// it was.
zip_int64_t read(Stream& s, void* data, zip_uint64_t length) {
  // Cuts the request at the declared size: of 1000 bytes, position 900 leaves 100 of a requested
  // 200. The comparison keeps the unsigned subtraction from wrapping.
  length = std::min(length, s.position < s.size ? s.size - s.position : 0);
  auto* out = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < length) {
    const zip_uint64_t at = s.position + done;
    if (at >= s.buffered_at && at < s.buffered_at + s.buffered) {
      const std::size_t offset = static_cast<std::size_t>(at - s.buffered_at);
      const std::size_t n = std::min<std::size_t>(s.buffered - offset, length - done);
      std::memcpy(out + done, s.buffer.data() + offset, n);
      done += n;
      continue;
    }
    std::size_t got = 0;
    if (length - done >= s.buffer.size()) {  // large reads go straight to the caller
      if (!read_fully(s, at, {out + done, static_cast<std::size_t>(length - done)}, got)) return -1;
      done += got;
      break;
    }
    // Emptied before the refill overwrites the buffer, so a failed read leaves no window claiming
    // bytes it does not hold.
    s.buffered = 0;
    if (!read_fully(s, at, s.buffer, got)) return -1;
    s.buffered_at = at;
    s.buffered = got;
    // The file ended before its declared size; without this stop the loop would never finish.
    if (got == 0) break;
  }
  s.position += done;
  return static_cast<zip_int64_t>(done);
}

zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  Stream& s = *static_cast<Stream*>(user);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      s.position = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return read(s, data, length);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = s.size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s.error, data, length);
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t target =
          zip_source_seek_compute_offset(s.position, s.size, data, length, &s.error);
      if (target < 0) return -1;
      s.position = static_cast<zip_uint64_t>(target);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s.position);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s.error);
      delete &s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
      return fail(s, ZIP_ER_OPNOTSUPP, 0);
  }
}

}  // namespace

zip_source_t* stream_source(SharedStream stream, std::uint64_t size, zip_error_t* error) {
  auto* s = new Stream{.file = std::move(stream), .size = size};
  zip_error_init(&s->error);
  // libzip takes an empty source for a new, empty archive; an empty file is no package.
  if (s->size == 0) {
    zip_error_set(error, ZIP_ER_NOZIP, 0);
    callback(s, nullptr, 0, ZIP_SOURCE_FREE);
    return nullptr;
  }
  zip_source_t* source = zip_source_function_create(callback, s, error);
  // No source took the Stream over, so it is freed here; after success that is left to libzip's
  // free command.
  if (source == nullptr) callback(s, nullptr, 0, ZIP_SOURCE_FREE);
  return source;
}

}  // namespace penrift::archive
