#include "install/unpack.hpp"

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "archive/archive.hpp"
#include "archive/entry_path.hpp"
#include "install/write_pool.hpp"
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

// Decides, entry by entry in central-directory order, what each entry becomes: nothing, a
// folder (made on the spot) or a file for the pool to write.
class Planner {
 public:
  Planner(fs::path folder, WritePool& pool) : folder_(std::move(folder)), pool_(pool) {}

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
    info->name.clear();
    info->utf8_name.clear();
    pool_.add({std::move(*info), std::move(output)});
    return {};
  }

 private:
  struct Name {
    bool folder;
    fs::path path;  // as the first entry of the name spelt it
  };

  fs::path folder_;
  WritePool& pool_;
  std::map<std::string, Name> names_;  // by the case-folded path below folder_
};

}  // namespace

unsigned default_unpack_workers() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

std::expected<void, std::string> unpack(const fs::path& zxp, const fs::path& folder,
                                        unsigned workers) {
  auto package = archive::Archive::open(zxp);
  if (!package) return std::unexpected(package.error());
  WritePool pool(*package, workers);
  Planner planner(folder, pool);
  for (std::uint64_t i = 0; i < package->entry_count() && !pool.failed_before(i); ++i)
    if (auto planned = planner.entry(*package, i); !planned) {
      pool.fail(i, std::move(planned.error()));
      break;
    }
  return pool.finish();
}

}  // namespace penrift::install
