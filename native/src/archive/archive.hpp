#pragma once
// A ZIP package reader over libzip: the file is opened by us (so a missing file reports the
// system's error text), entries are found by index or exact stored name, and data is streamed
// through a fixed buffer with its CRC-32 checked. Only stored and Deflate entries are
// accepted; encrypted entries never. One Archive is used by one thread at a time; other
// threads read the same file through readers of their own (`another_reader`).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace penrift::archive {

struct EntryInfo {
  std::uint64_t index = 0;
  std::string name;       // the stored name, raw bytes, a NUL in it kept
  std::string utf8_name;  // the name as UTF-8: a legacy CP437 name converted, a NUL kept
  std::uint64_t size = 0;
  std::uint16_t method = 0;
  bool encrypted = false;
  bool is_folder() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
  // Stored or Deflate, and not encrypted: the only entries the reader opens.
  bool supported() const;
};

// Receives each chunk of an entry's data; a failure stops the stream with that message.
using Sink = std::function<std::expected<void, std::string>(std::span<const char> chunk)>;

class Archive {
 public:
  static std::expected<Archive, std::string> open(const std::filesystem::path& file);

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  // A reader of its own over the file this one opened (not the path, which may name another
  // file by now), for another thread: the same entries, a libzip handle of its own.
  std::expected<Archive, std::string> another_reader() const;

  std::uint64_t entry_count() const;
  // The index of the entry whose stored name is exactly `name`, byte for byte.
  std::optional<std::uint64_t> find(std::string_view name) const;
  std::expected<EntryInfo, std::string> stat(std::uint64_t index) const;

  // Streams the data of an entry that stat described to `sink` through one 8192-byte buffer.
  // Fails with libzip's message for an unsupported or encrypted entry, a read error, a size
  // or CRC mismatch.
  std::expected<void, std::string> read(const EntryInfo& entry, const Sink& sink) const;

  // The whole entry as bytes (for small entries such as a manifest).
  std::expected<std::string, std::string> read_all(const EntryInfo& entry) const;

 private:
  struct State;
  explicit Archive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Nothing when the reader can open the entry, else libzip's message for why not (an
// encrypted entry, or a compression method other than stored or Deflate).
std::expected<void, std::string> check_supported(const EntryInfo& entry);

// libzip's message for one of its error codes.
std::string error_text(int zip_error_code);

}  // namespace penrift::archive
