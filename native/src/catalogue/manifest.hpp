#pragma once
// Reading an extension's CSXS/manifest.xml from a package or an installed copy, and taking
// values from its text by plain substring search (never parsed as XML).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/user_places.hpp"

namespace penrift::catalogue {

struct ExtensionManifest {
  std::optional<std::string> bundle_id;
  std::optional<std::string> bundle_name;
  std::optional<std::string> bundle_version;
  std::vector<std::string> hosts;
};

inline constexpr std::string_view manifest_entry = "CSXS/manifest.xml";

std::expected<std::string, std::string> read_package_manifest(const std::filesystem::path& zxp);
std::optional<std::string> read_installed_manifest(const UserPlaces& places,
                                                   std::string_view bundle_id);
// A manifest file's text; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> read_manifest_file(const std::filesystem::path& file);

std::optional<std::string> manifest_attr(std::string_view text, std::string_view attribute);
ExtensionManifest parse_manifest(std::string_view text);
std::vector<std::string> host_labels(std::string_view text);
std::string hosts_text(const std::vector<std::string>& labels);

}  // namespace penrift::catalogue
