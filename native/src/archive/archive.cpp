#include "archive/archive.hpp"

#include <zip.h>

#include <algorithm>
#include <vector>

#include "archive/archive_state.hpp"
#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::archive {
namespace {

struct ZipError {
  zip_error_t error;
  ZipError() { zip_error_init(&error); }
  ~ZipError() { zip_error_fini(&error); }
  std::string text() { return zip_error_strerror(&error); }
};

// A name that is not UTF-8 is a legacy CP437 name, which libzip converts. A name holding a
// NUL keeps it, so that it can be refused.
std::string utf8_name(zip_t* zip, std::uint64_t index, const std::string& raw) {
  if (text::is_valid_utf8(raw) || raw.find('\0') != std::string::npos) return text::utf8_lossy(raw);
  const char* guessed = zip_get_name(zip, index, ZIP_FL_ENC_GUESS);
  return text::utf8_lossy(guessed != nullptr ? guessed : raw);
}

// Whether `entries` is the directory libzip reads: as many entries and, one by one, the same
// CRC-32 and the same name, where libzip shows each NUL as a space and names an entry with
// a Unicode Path field by that field, and for an entry that is not encrypted the same method
// and sizes, which the reader of its data relies on. libzip gives no CRC-32 for a small
// WinZip-AES entry (whose stored CRC-32 is 0 by that format's rule); its name still has to
// agree.
bool is_libzips_directory(zip_t* zip, const std::vector<RawEntry>& entries) {
  if (entries.size() != static_cast<std::size_t>(zip_get_num_entries(zip, 0))) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, i, ZIP_FL_ENC_RAW, &st) != 0) return false;
    const bool crc_known = (st.valid & ZIP_STAT_CRC) != 0;
    if (crc_known ? st.crc != entries[i].crc : st.encryption_method == ZIP_EM_NONE) return false;
    if (st.encryption_method == ZIP_EM_NONE &&
        (st.comp_method != entries[i].method || st.size != entries[i].size ||
         st.comp_size != entries[i].compressed_size))
      return false;
    if (entries[i].unicode_path) continue;
    std::string shown = entries[i].name;
    std::replace(shown.begin(), shown.end(), '\0', ' ');
    if (st.name == nullptr || shown != st.name) return false;
  }
  return true;
}

// The entries libzip reads, from a second look at the file. A file that cannot be read so
// that both agree, for example one whose comment holds a second directory, is refused: its
// names would not be the names of the entries libzip describes.
std::expected<std::vector<RawEntry>, std::string> stored_directory(std::FILE* stream,
                                                                   std::uint64_t size, zip_t* zip) {
  auto entries = raw_directory(
      stream, size, [zip](const auto& found) { return is_libzips_directory(zip, found); });
  if (!entries) return std::unexpected(error_text(ZIP_ER_INCONS));
  return std::move(*entries);
}

}  // namespace

bool EntryInfo::supported() const {
  return (method == ZIP_CM_STORE || method == ZIP_CM_DEFLATE) && !encrypted;
}

std::expected<void, std::string> check_supported(const EntryInfo& entry) {
  if (entry.encrypted) return std::unexpected(error_text(ZIP_ER_ENCRNOTSUPP));
  if (!entry.supported()) return std::unexpected(error_text(ZIP_ER_COMPNOTSUPP));
  return {};
}

std::string error_text(int zip_error_code, int detail) {
  ZipError error;
  zip_error_set(&error.error, zip_error_code, detail);
  return error.text();
}

Archive::Archive(std::unique_ptr<State> state) : state_(std::move(state)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

namespace {

// libzip's handle over its own source on the `size` bytes of `file`.
std::expected<zip_t*, std::string> open_zip(const SharedStream& file, std::uint64_t size) {
  ZipError error;
  zip_source_t* source = stream_source(file, size, &error.error);
  if (source == nullptr) return std::unexpected(error.text());
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error.error);
  if (zip == nullptr) {
    zip_source_free(source);
    return std::unexpected(error.text());
  }
  return zip;
}

}  // namespace

std::expected<Archive, std::string> Archive::open(const std::filesystem::path& file) {
  auto stream = platform::open_for_reading(file);
  if (!stream) return std::unexpected(stream.error());
  auto state = std::make_unique<State>();
  state->file = SharedStream(*stream, std::fclose);
  const auto size = platform::file_size(*stream);
  if (!size) return std::unexpected(error_text(ZIP_ER_READ, size.error()));
  state->size = *size;
  auto zip = open_zip(state->file, state->size);
  if (!zip) return std::unexpected(zip.error());
  state->zip = *zip;
  auto directory = stored_directory(state->file.get(), state->size, state->zip);
  if (!directory) return std::unexpected(directory.error());
  state->directory = std::move(*directory);
  return Archive(std::move(state));
}

std::uint64_t Archive::entry_count() const {
  return static_cast<std::uint64_t>(zip_get_num_entries(state_->zip, 0));
}

std::optional<std::uint64_t> Archive::find(std::string_view name) const {
  const auto& entries = state_->directory;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].name == name) return i;
  return std::nullopt;
}

std::expected<EntryInfo, std::string> Archive::stat(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(state_->zip, index, ZIP_FL_ENC_RAW, &st) != 0)
    return std::unexpected(std::string(zip_strerror(state_->zip)));
  EntryInfo info;
  info.index = index;
  info.name = state_->directory[index].name;
  info.utf8_name = utf8_name(state_->zip, index, info.name);
  info.size = st.size;
  info.method = st.comp_method;
  info.encrypted = st.encryption_method != ZIP_EM_NONE;
  return info;
}

std::expected<void, std::string> Archive::read(const EntryInfo& entry, const Sink& sink) const {
  return EntryReader(*this).read(entry, sink);
}

std::expected<std::string, std::string> Archive::read_all(const EntryInfo& entry) const {
  std::string data;
  auto done = read(entry, [&](std::span<const char> chunk) -> std::expected<void, std::string> {
    data.append(chunk.data(), chunk.size());
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return data;
}

}  // namespace penrift::archive
