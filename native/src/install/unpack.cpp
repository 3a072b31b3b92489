#include "install/unpack.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "archive/archive.hpp"
#include "archive/entry_path.hpp"
#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::install {
namespace fs = std::filesystem;
namespace {

struct StreamCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The enclosed path with `/` between its components, a folder entry keeping its final `/`.
std::string rendered(const fs::path& enclosed, bool folder) {
  std::string text;
  for (const fs::path& part : enclosed) {
    if (!text.empty()) text += '/';
    text += text::path_utf8(part);
  }
  return folder ? text + '/' : text;
}

bool never_copied(const std::string& rendered_name) {
  return rendered_name == "mimetype" || rendered_name.starts_with("META-INF/");
}

bool windows_safe(const fs::path& enclosed) {
  for (const fs::path& part : enclosed)
    if (archive::windows_reinterprets(text::path_utf8(part))) return false;
  return true;
}

std::FILE* create_file(const fs::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

class Unpacker {
 public:
  explicit Unpacker(fs::path folder) : folder_(std::move(folder)) {}

  std::expected<void, std::string> make_folder(const fs::path& path) {
    if (created_.contains(path)) return {};
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return std::unexpected(platform::system_error_text(ec));
    created_.insert(path);
    return {};
  }

  std::expected<void, std::string> write_file(const archive::Archive& package,
                                              const archive::EntryInfo& entry,
                                              const fs::path& path) {
    if (auto parent = make_folder(path.parent_path()); !parent) return parent;
    std::unique_ptr<std::FILE, StreamCloser> out(create_file(path));
    if (!out) return std::unexpected(platform::system_error_text(errno));
    // Entry data arrives in 8192-byte pieces; write it in larger ones.
    std::setvbuf(out.get(), write_buffer_.data(), _IOFBF, write_buffer_.size());
    auto copied =
        package.read(entry, [&](std::span<const char> chunk) -> std::expected<void, std::string> {
          if (std::fwrite(chunk.data(), 1, chunk.size(), out.get()) != chunk.size())
            return std::unexpected(platform::system_error_text(errno));
          return {};
        });
    if (!copied) return copied;
    // A full disk often shows only when the last buffer is flushed.
    if (std::fclose(out.release()) != 0) return std::unexpected(platform::system_error_text(errno));
    return {};
  }

  std::expected<void, std::string> entry(const archive::Archive& package, std::uint64_t index) {
    auto info = package.stat(index);
    if (!info) return std::unexpected(info.error());
    if (auto supported = archive::check_supported(*info); !supported) return supported;
    const auto enclosed = archive::enclosed_path(info->utf8_name);
    if (!enclosed || !windows_safe(*enclosed)) return {};
    const std::string name = rendered(*enclosed, info->is_folder());
    if (never_copied(name)) return {};
    const fs::path output = folder_ / *enclosed;
    if (info->is_folder()) return make_folder(output);
    // The first entry of a name is the one the manifest was read from; a later one of the
    // same name, also in another letter case as Windows sees it, does not replace it.
    if (!written_.insert(text::ascii_lower(name)).second) return {};
    return write_file(package, *info, output);
  }

 private:
  fs::path folder_;
  std::set<fs::path> created_;
  std::set<std::string> written_;
  std::vector<char> write_buffer_ = std::vector<char>(256 * 1024);
};

}  // namespace

std::expected<void, std::string> unpack(const fs::path& zxp, const fs::path& folder) {
  auto package = archive::Archive::open(zxp);
  if (!package) return std::unexpected(package.error());
  Unpacker unpacker(folder);
  for (std::uint64_t i = 0; i < package->entry_count(); ++i)
    if (auto done = unpacker.entry(*package, i); !done) return done;
  return {};
}

}  // namespace penrift::install
