#pragma once
// A ZIP package reader: the file is opened by us (so a missing file reports the system's
// error text) and its directory read by libzip, entries are found by index or exact stored
// name, and data is streamed through fixed buffers with its size and CRC-32 checked. Only
// stored and Deflate entries are accepted; encrypted entries never. An Archive's `find` and
// `stat` are for one thread at a time; its entries' data is read by offset, without libzip,
// so that any number of threads read one open Archive at once, each through an EntryReader
// of its own, sharing its one parsed directory.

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

  std::uint64_t entry_count() const;
  // The index of the entry whose stored name is exactly `name`, byte for byte.
  std::optional<std::uint64_t> find(std::string_view name) const;
  std::expected<EntryInfo, std::string> stat(std::uint64_t index) const;

  // What EntryReader::read does, through a reader made for this call.
  std::expected<void, std::string> read(const EntryInfo& entry, const Sink& sink) const;

  // The whole entry as bytes (for small entries such as a manifest).
  std::expected<std::string, std::string> read_all(const EntryInfo& entry) const;

  struct State;

 private:
  friend class EntryReader;
  explicit Archive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// One thread's means of reading an Archive's entries: its buffers and its inflater, kept from
// entry to entry. The Archive must outlive it.
class EntryReader {
 public:
  explicit EntryReader(const Archive& package);
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;
  ~EntryReader();

  // Streams the data of an entry that stat described to `sink`, in chunks of up to 256 KiB.
  // Fails with libzip's message for an unsupported or encrypted entry, a read error, data
  // that does not inflate, a size or CRC mismatch.
  std::expected<void, std::string> read(const EntryInfo& entry, const Sink& sink);

 private:
  struct Buffers;
  const Archive::State& package_;
  std::unique_ptr<Buffers> buffers_;
};

// Nothing when the reader can open the entry, else libzip's message for why not (an
// encrypted entry, or a compression method other than stored or Deflate).
std::expected<void, std::string> check_supported(const EntryInfo& entry);

// libzip's message for one of its error codes, with the system's (an errno value) or zlib's
// code where the error has one.
std::string error_text(int zip_error_code, int detail = 0);

}  // namespace penrift::archive
