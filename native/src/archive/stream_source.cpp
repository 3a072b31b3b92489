#include "archive/stream_source.hpp"

#include <cerrno>

#ifdef _WIN32
#define fseeko _fseeki64
#define ftello _ftelli64
#endif

namespace penrift::archive {
namespace {

struct Stream {
  std::FILE* file;
  zip_uint64_t size = 0;
  zip_uint64_t position = 0;       // where libzip reads next
  zip_uint64_t file_position = 0;  // where the stream stands
  zip_error_t error{};
};

zip_int64_t fail(Stream& s, int zip_code, int system_code) {
  zip_error_set(&s.error, zip_code, system_code);
  return -1;
}

zip_int64_t read(Stream& s, void* data, zip_uint64_t length) {
  if (s.position != s.file_position) {
    if (fseeko(s.file, static_cast<long long>(s.position), SEEK_SET) != 0)
      return fail(s, ZIP_ER_SEEK, errno);
    s.file_position = s.position;
  }
  const std::size_t n = std::fread(data, 1, static_cast<std::size_t>(length), s.file);
  if (n < length && std::ferror(s.file)) return fail(s, ZIP_ER_READ, errno);
  s.position += n;
  s.file_position = s.position;
  return static_cast<zip_int64_t>(n);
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
      std::fclose(s.file);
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

zip_source_t* stream_source(std::FILE* stream, zip_error_t* error) {
  auto* s = new Stream{.file = stream};
  zip_error_init(&s->error);
  if (fseeko(stream, 0, SEEK_END) == 0) s->size = static_cast<zip_uint64_t>(ftello(stream));
  s->file_position = s->size;
  // libzip takes an empty source for a new, empty archive; an empty file is no package.
  if (s->size == 0) {
    zip_error_set(error, ZIP_ER_NOZIP, 0);
    callback(s, nullptr, 0, ZIP_SOURCE_FREE);
    return nullptr;
  }
  zip_source_t* source = zip_source_function_create(callback, s, error);
  if (source == nullptr) callback(s, nullptr, 0, ZIP_SOURCE_FREE);
  return source;
}

}  // namespace penrift::archive
