#include "install/update_pass.hpp"

#include <charconv>
#include <filesystem>

#include "catalogue/locations.hpp"
#include "catalogue/manifest.hpp"
#include "catalogue/packages.hpp"
#include "install/debug_mode.hpp"
#include "install/install.hpp"
#include "text/unicode.hpp"

namespace penrift::install {
namespace fs = std::filesystem;

namespace {

// An optional '+' then one or more ASCII digits, at most 4294967295; anything else is 0.
std::uint32_t version_part(std::string_view text) {
  const std::string trimmed = text::trim_white_space(text);
  // A view into `trimmed`, which therefore has to stay alive until the parse is done.
  std::string_view digits = trimmed;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A partial parse leaves its number in `value`, so the end is checked too: "12b" gives 0, not
  // 12. Since one '+' at most was dropped, "++1" gives 0 as well.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

struct ScannedPackage {
  std::string bundle_id, name, version, resource;
};

struct UpdateCandidate {
  ScannedPackage package;
  std::string from_version;
};

// The shipped packages with a usable bundle id. A folder that cannot be listed has none.
std::vector<ScannedPackage> scan(const fs::path& resource_dir) {
  std::vector<ScannedPackage> packages;
  // value_or returns the vector by value, so the loop keeps it alive and may move strings out of
  // its elements.
  for (catalogue::ShippedPackage& shipped :
       catalogue::shipped_packages(resource_dir)
           .value_or(std::vector<catalogue::ShippedPackage>{})) {
    auto bundle_id = usable_bundle_id(shipped.manifest.bundle_id);
    if (!bundle_id) continue;
    packages.push_back({std::move(*bundle_id), shipped.manifest.bundle_name.value_or(""),
                        shipped.manifest.bundle_version.value_or(""), std::move(shipped.resource)});
  }
  return packages;
}

// Every installed manifest is read here, before the first update.
std::vector<UpdateCandidate> compare(const catalogue::UserPlaces& places,
                                     const std::vector<ScannedPackage>& packages) {
  std::vector<UpdateCandidate> candidates;
  for (const ScannedPackage& package : packages) {
    const auto installed = catalogue::read_installed_manifest(places, package.bundle_id);
    // With no installed manifest to read there is nothing to update; the pass does not add tools.
    if (!installed) continue;
    const catalogue::ExtensionManifest manifest = catalogue::parse_manifest(*installed);
    const std::string name = manifest.bundle_name.value_or("");
    std::string version = manifest.bundle_version.value_or("");
    // An installed copy without a name is judged by version alone. A differing name is enough by
    // itself, even when the installed version is the newer one.
    const bool names_differ = !name.empty() && name != package.name;
    const bool older = parse_version(version) < parse_version(package.version);
    if (names_differ || older) candidates.push_back({package, std::move(version)});
  }
  return candidates;
}

}  // namespace

VersionTriple parse_version(std::string_view text) {
  std::uint32_t parts[3] = {0, 0, 0};
  std::size_t start = 0;
  // `start` equal to the size is still a valid, empty part, while one past it ends the loop before
  // substr could throw. "1.10" gives {1, 10, 0}, above "1.9"; a fourth part is ignored.
  for (int i = 0; i < 3 && start <= text.size(); ++i) {
    const std::size_t dot = text.find('.', start);
    const std::size_t end = dot == std::string_view::npos ? text.size() : dot;
    parts[i] = version_part(text.substr(start, end - start));
    start = end + 1;
  }
  return {parts[0], parts[1], parts[2]};
}

std::expected<std::vector<UpdateRecord>, std::string> scan_and_update(
    const catalogue::UserPlaces& places, const fs::path& resource_dir, const Progress& progress,
    const LockWait& wait, unsigned unpack_workers) {
  // An install killed half-way through its swap left a tool missing; the comparison must
  // see it installed.
  if (auto recovered = recover_interrupted_installs(places, wait); !recovered)
    return std::unexpected(recovered.error());
  const std::vector<UpdateCandidate> candidates = compare(places, scan(resource_dir));
  const std::size_t total = candidates.size();
  progress({"scan", 0, total, ""});

  std::vector<UpdateRecord> updated;
  for (std::size_t k = 0; k < total; ++k) {
    // The program is ending: the package under way was finished whole, no other one starts.
    if (wait.stop.stop_requested()) break;
    const ScannedPackage& package = candidates[k].package;
    progress({"update", k + 1, total, package.name});
    const fs::path path = catalogue::package_path(resource_dir, package.resource);
    // Another installer's pass may have updated it while this one waited.
    const StillNeeded still_older = [&] { return !compare(places, {package}).empty(); };
    auto installed =
        install_package(places, path, package.bundle_id, wait, unpack_workers, still_older);
    if (!installed) return std::unexpected(installed.error());
    if (installed->done_meanwhile) continue;
    updated.push_back({package.name, package.bundle_id, candidates[k].from_version, package.version,
                       std::move(installed->leftover)});
  }
  if (!updated.empty())
    if (auto enabled = enable_debug_mode(places.registry); !enabled)
      return std::unexpected(enabled.error());
  progress({"done", total, total, ""});
  return updated;
}

}  // namespace penrift::install
