#pragma once
// The start-up update pass: replaces installed tools that are older than, or named
// differently from, the shipped package, reporting progress as splash:progress events.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"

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
};

app::json to_json(const UpdateRecord& record);

VersionTriple parse_version(std::string_view text);

std::expected<std::vector<UpdateRecord>, std::string> scan_and_update(app::AppHandle& app);

}  // namespace penrift::install
