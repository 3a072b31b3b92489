#include "archive/archive.hpp"

#include <zip.h>

#include <algorithm>
#include <array>
#include <vector>

#include "archive/central_directory.hpp"
#include "archive/stream_source.hpp"
#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::archive {

struct Archive::State {
  SharedStream file;
  std::uint64_t size = 0;  // of the file, told once: readers move the system's file position
  zip_t* zip = nullptr;
  // Names exactly as stored, from the directory libzip reads; shared by the readers of a file.
  std::shared_ptr<const std::vector<std::string>> raw_names;
  ~State() {
    if (zip != nullptr) zip_discard(zip);
  }
};

namespace {

struct ZipError {
  zip_error_t error;
  ZipError() { zip_error_init(&error); }
  ~ZipError() { zip_error_fini(&error); }
  std::string text() { return zip_error_strerror(&error); }
};

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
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
// a Unicode Path field by that field. libzip gives no CRC-32 for a small WinZip-AES entry
// (whose stored CRC-32 is 0 by that format's rule); its name still has to agree.
bool is_libzips_directory(zip_t* zip, const std::vector<RawEntry>& entries) {
  if (entries.size() != static_cast<std::size_t>(zip_get_num_entries(zip, 0))) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, i, ZIP_FL_ENC_RAW, &st) != 0) return false;
    const bool crc_known = (st.valid & ZIP_STAT_CRC) != 0;
    if (crc_known ? st.crc != entries[i].crc : st.encryption_method == ZIP_EM_NONE) return false;
    if (entries[i].unicode_path) continue;
    std::string shown = entries[i].name;
    std::replace(shown.begin(), shown.end(), '\0', ' ');
    if (st.name == nullptr || shown != st.name) return false;
  }
  return true;
}

// The stored names of the entries libzip reads, from a second look at the file. A file that
// cannot be read so that both agree, for example one whose comment holds a second
// directory, is refused: its names would not be the names of the data libzip streams.
std::expected<std::vector<std::string>, std::string> stored_names(std::FILE* stream, zip_t* zip) {
  auto entries =
      raw_directory(stream, [zip](const auto& found) { return is_libzips_directory(zip, found); });
  if (!entries) return std::unexpected(error_text(ZIP_ER_INCONS));
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (RawEntry& entry : *entries) names.push_back(std::move(entry.name));
  return names;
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

std::string error_text(int zip_error_code) {
  ZipError error;
  zip_error_set(&error.error, zip_error_code, 0);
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
  state->size = stream_size(*stream);
  auto zip = open_zip(state->file, state->size);
  if (!zip) return std::unexpected(zip.error());
  state->zip = *zip;
  auto names = stored_names(state->file.get(), state->zip);
  if (!names) return std::unexpected(names.error());
  state->raw_names = std::make_shared<const std::vector<std::string>>(std::move(*names));
  return Archive(std::move(state));
}

std::expected<Archive, std::string> Archive::another_reader() const {
  auto state = std::make_unique<State>();
  state->file = state_->file;
  state->size = state_->size;
  state->raw_names = state_->raw_names;
  auto zip = open_zip(state->file, state->size);
  if (!zip) return std::unexpected(zip.error());
  state->zip = *zip;
  // The same bytes read the same way; a file rewritten meanwhile may not read so.
  if (static_cast<std::size_t>(zip_get_num_entries(state->zip, 0)) != state->raw_names->size())
    return std::unexpected(error_text(ZIP_ER_INCONS));
  return Archive(std::move(state));
}

std::uint64_t Archive::entry_count() const {
  return static_cast<std::uint64_t>(zip_get_num_entries(state_->zip, 0));
}

std::optional<std::uint64_t> Archive::find(std::string_view name) const {
  const auto& names = *state_->raw_names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return std::nullopt;
}

std::expected<EntryInfo, std::string> Archive::stat(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(state_->zip, index, ZIP_FL_ENC_RAW, &st) != 0)
    return std::unexpected(std::string(zip_strerror(state_->zip)));
  EntryInfo info;
  info.index = index;
  info.name = (*state_->raw_names)[index];
  info.utf8_name = utf8_name(state_->zip, index, info.name);
  info.size = st.size;
  info.method = st.comp_method;
  info.encrypted = st.encryption_method != ZIP_EM_NONE;
  return info;
}

std::expected<void, std::string> Archive::read(const EntryInfo& entry, const Sink& sink) const {
  // Debian's libzip also decodes bzip2, xz and zstd; packages only use stored and Deflate.
  if (auto supported = check_supported(entry); !supported) return supported;

  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(state_->zip, entry.index, 0));
  if (!file) return std::unexpected(std::string(zip_strerror(state_->zip)));

  // libzip checks the CRC only when a read reaches the end of the data, so read until it
  // answers 0, and never accept more or fewer bytes than the entry declares.
  std::array<char, 8192> buffer;
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(std::string(zip_file_strerror(file.get())));
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > entry.size) return std::unexpected(error_text(ZIP_ER_INCONS));
    if (auto written = sink({buffer.data(), static_cast<std::size_t>(n)}); !written)
      return std::unexpected(written.error());
  }
  if (total != entry.size) return std::unexpected(error_text(ZIP_ER_INCONS));
  return {};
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
