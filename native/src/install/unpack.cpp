#include "install/unpack.hpp"

#include <algorithm>
#include <thread>
#include <unordered_map>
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

// `mimetype` and everything under `META-INF/`, as the enclosed path spells them.
bool never_copied(const std::vector<fs::path>& parts, bool folder) {
  const std::string first = text::path_utf8(parts.front());
  if (parts.size() == 1 && !folder) return first == "mimetype";
  return first == "META-INF";
}

bool windows_safe(const std::vector<fs::path>& parts) {
  for (const fs::path& part : parts)
    if (archive::windows_reinterprets(text::path_utf8(part))) return false;
  return true;
}

// Decides, entry by entry in central-directory order, what each entry becomes: nothing, a
// folder (made on the spot) or a file for the pool to write.
class Planner {
 public:
  Planner(fs::path folder, WritePool& pool)
      : folder_(std::move(folder)), pool_(pool), last_place_{folder_, "", 0} {}

  std::expected<void, std::string> entry(const archive::Archive& package, std::uint64_t index) {
    auto info = package.stat(index);
    if (!info) return std::unexpected(info.error());
    if (auto supported = archive::check_supported(*info); !supported) return supported;
    const auto enclosed = archive::enclosed_path(info->utf8_name);
    if (!enclosed) return {};
    const std::vector<fs::path> parts(enclosed->begin(), enclosed->end());
    if (!windows_safe(parts) || never_copied(parts, info->is_folder())) return {};
    const std::size_t folders = info->is_folder() ? parts.size() : parts.size() - 1;

    // Names are compared as a case-insensitive volume compares them, on every platform, so
    // the result does not depend on the disk: the first entry of a name wins, its spelling
    // names the folder for later entries, and a name that is a file for one entry and a
    // folder for another (which Windows cannot hold) is kept as the first entry made it.
    // The first entry of a name is also the one the manifest was read from. Entries of the
    // folder the entry before went through start below it: that walk would come out the same.
    Place place = last_place_;
    std::size_t i = last_folder_.size();
    if (folders < i || !std::equal(last_folder_.begin(), last_folder_.end(), parts.begin())) {
      place = {folder_, "", 0};
      i = 0;
    }
    for (; i < parts.size(); ++i) {
      const bool is_folder = i < folders;
      place.key += (i == 0 ? "" : "/") + text::fold_case(text::path_utf8(parts[i]));
      const auto [name, fresh] = names_.try_emplace(place.key, Name{is_folder, {}, next_number_});
      if (name->second.folder != is_folder || (!fresh && !is_folder)) return {};
      if (!is_folder) {
        place.output /= parts[i];
        break;
      }
      if (fresh) {
        ++next_number_;
        name->second.path = (place.output / parts[i]).native();
        if (const std::error_code made = platform::create_folder(name->second.path))
          return std::unexpected(platform::system_error_text(made));
      }
      place.output = name->second.path;
      place.folder = name->second.number;
      if (i + 1 == folders) {
        last_folder_.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(folders));
        last_place_ = place;
      }
    }
    if (info->is_folder()) return {};
    info->name.clear();
    info->utf8_name.clear();
    pool_.add({std::move(*info), std::move(place.output), place.folder});
    return {};
  }

 private:
  struct Name {
    bool folder;
    fs::path::string_type path;  // a folder's, as the first entry of the name spelt it
    std::uint32_t number;        // a folder's, for the pool
  };
  // Where a walk down an entry's path is: the case-folded path so far, the path on disk as
  // the first entries spelt it, the number of the folder it is in.
  struct Place {
    fs::path output;
    std::string key;
    std::uint32_t folder;
  };

  fs::path folder_;
  WritePool& pool_;
  std::unordered_map<std::string, Name> names_;  // by the case-folded path below folder_
  std::uint32_t next_number_ = 1;                // folder_ itself is 0
  std::vector<fs::path> last_folder_;  // the folder parts of the last walk made, and its end
  Place last_place_;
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
