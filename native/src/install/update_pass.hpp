#pragma once
// The start-up update pass: replaces installed tools that are older than, or named
// differently from, the shipped package, reporting progress as splash:progress events.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/user_places.hpp"
#include "install/lock_wait_terms.hpp"
#include "install/unpack.hpp"

namespace penrift::install {

struct VersionTriple {
  std::uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

struct UpdateRecord {
  std::string name;
  std::string bundle_id;
  std::string from_version;
  std::string to_version;
  std::optional<std::string> leftover;  // the previous copy that would not go (Installed)
};

// Where the pass is: "scan" (index 0), "update" (index k of total, the tool's name) or
// "done" (index = total).
struct SplashProgress {
  std::string phase;
  std::size_t index = 0;
  std::size_t total = 0;
  std::string name;
};

using Progress = std::function<void(const SplashProgress&)>;

VersionTriple parse_version(std::string_view text);

// `resource_dir` is the folder that holds the executable. Runs on the task runner; reports
// through `progress` on the same thread. Waits for another install as `wait` says; a wait that
// runs out fails the pass, whether for the recovery at its start or for an update. Once
// `wait.stop` is requested no further tool is updated: the pass answers what it did.
// `unpack_workers` threads write each tool's files.
std::expected<std::vector<UpdateRecord>, std::string> scan_and_update(
    const catalogue::UserPlaces& places, const std::filesystem::path& resource_dir,
    const Progress& progress, const LockWait& wait,
    unsigned unpack_workers = default_unpack_workers());

}  // namespace penrift::install
