#include "install/unpack.hpp"

#include <cstring>
#include <map>
#include <vector>

#include "archive/archive.hpp"
#include "archive/entry_path.hpp"
#include "platform/platform.hpp"
#include "text/unicode.hpp"
#include "text/utf.hpp"

namespace penrift::install {
namespace fs = std::filesystem;
namespace {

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

class Unpacker {
 public:
  explicit Unpacker(fs::path folder) : folder_(std::move(folder)) {}

  std::expected<void, std::string> entry(const archive::Archive& package, std::uint64_t index) {
    auto info = package.stat(index);
    if (!info) return std::unexpected(info.error());
    if (auto supported = archive::check_supported(*info); !supported) return supported;
    const auto enclosed = archive::enclosed_path(info->utf8_name);
    if (!enclosed || !windows_safe(*enclosed)) return {};
    if (never_copied(rendered(*enclosed, info->is_folder()))) return {};
    const std::vector<fs::path> parts(enclosed->begin(), enclosed->end());
    const std::size_t folders = info->is_folder() ? parts.size() : parts.size() - 1;

    // Names are compared as a case-insensitive volume compares them, on every platform, so
    // the result does not depend on the disk: the first entry of a name wins, its spelling
    // names the folder for later entries, and a name that is a file for one entry and a
    // folder for another (which Windows cannot hold) is kept as the first entry made it.
    // The first entry of a name is also the one the manifest was read from.
    fs::path output = folder_;
    std::string key;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const bool is_folder = i < folders;
      key += (i == 0 ? "" : "/") + text::fold_case(text::path_utf8(parts[i]));
      const auto [name, fresh] = names_.try_emplace(key, Name{is_folder, output / parts[i]});
      if (name->second.folder != is_folder || (!fresh && !is_folder)) return {};
      output = name->second.path;
      if (fresh && is_folder)
        if (const std::error_code made = platform::create_folder(output))
          return std::unexpected(platform::system_error_text(made));
    }
    if (info->is_folder()) return {};
    return write_file(package, *info, output);
  }

 private:
  struct Name {
    bool folder;
    fs::path path;  // as the first entry of the name spelt it
  };

  std::expected<void, std::string> write_file(const archive::Archive& package,
                                              const archive::EntryInfo& entry,
                                              const fs::path& path) {
    auto out = platform::OutputFile::create(path);
    if (!out) return std::unexpected(out.error());
    // Entry data arrives in 8192-byte pieces; write it in larger ones.
    std::size_t filled = 0;
    const auto flush = [&] {
      auto written = out->write({buffer_.data(), filled});
      filled = 0;
      return written;
    };
    auto copied =
        package.read(entry, [&](std::span<const char> chunk) -> std::expected<void, std::string> {
          if (filled + chunk.size() > buffer_.size())
            if (auto written = flush(); !written) return written;
          std::memcpy(buffer_.data() + filled, chunk.data(), chunk.size());
          filled += chunk.size();
          return {};
        });
    if (!copied) return copied;
    if (auto written = flush(); !written) return written;
    return out->close();
  }

  fs::path folder_;
  std::map<std::string, Name> names_;  // by the case-folded path below folder_
  std::vector<char> buffer_ = std::vector<char>(256 * 1024);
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
