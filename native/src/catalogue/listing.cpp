/*
 * Builds the sorted tool list by joining each shipped package with what is installed for the user.
 * list_tools takes the packages and their manifests, derives a display name from each file name,
 * and asks tool_status to compare the shipped version with the installed manifest's. A failure to
 * read the packages or the extensions folder ends the whole listing with an error text.
 */
#include "catalogue/listing.hpp"

#include <algorithm>

#include "catalogue/folders.hpp"
#include "catalogue/manifest.hpp"
#include "catalogue/packages.hpp"
#include "platform/platform.hpp"
#include "text/unicode.hpp"

namespace penrift::catalogue {
namespace fs = std::filesystem;

std::string display_name(std::string_view file_name) {
  std::string_view name = file_name;
  while (name.ends_with(".zxp")) name.remove_suffix(4);
  // Only the last word can go, and only when it is all digits and dots: "Brush Kit 2 1.4.zxp"
  // becomes "Brush Kit 2", while "Brush v2.zxp" becomes "Brush v2".
  if (const std::size_t space = name.rfind(' '); space != std::string_view::npos) {
    const std::string_view suffix = name.substr(space + 1);
    const bool version_like =
        !suffix.empty() && std::all_of(suffix.begin(), suffix.end(),
                                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    if (version_like) name = name.substr(0, space);
  }
  return text::trim_white_space(name);
}

ToolStatus tool_status(const UserPlaces& places, std::string_view bundle_id,
                       std::string_view package_version) {
  const auto installed = read_installed_manifest(places, bundle_id);
  if (!installed) return ToolStatus::not_installed;
  const auto version = manifest_attr(*installed, "ExtensionBundleVersion");
  if (!version) return ToolStatus::not_installed;
  // Versions are compared as text, without order: an installed 2.0 against a shipped 1.9 gives
  // update_available, and so does 1.0 against 1.0.0.
  return *version == package_version ? ToolStatus::up_to_date : ToolStatus::update_available;
}

std::string sort_key(std::string_view name) {
  return text::to_lower(name);
}

std::expected<std::vector<ToolInfo>, std::string> list_tools(const UserPlaces& places,
                                                             const fs::path& resource_dir) {
  auto packages = shipped_packages(resource_dir);
  if (!packages)
    return std::unexpected("cannot read bundled tools: " +
                           platform::system_error_text(packages.error()));

  // An extensions folder that is there but cannot be read would make every tool look new.
  if (places.extensions)
    if (auto readable = entries_if_present(*places.extensions); !readable)
      return std::unexpected(readable.error());

  std::vector<std::pair<std::string, ToolInfo>> keyed;
  for (ShippedPackage& package : *packages) {
    const ExtensionManifest& manifest = package.manifest;
    // Braced initialisers run left to right, so display_name reads the resource before the last
    // one moves it away.
    ToolInfo tool{display_name(package.resource),
                  manifest.bundle_id.value_or(""),
                  manifest.bundle_version.value_or(""),
                  hosts_text(manifest.hosts),
                  ToolStatus::not_installed,
                  std::move(package.resource)};
    tool.status = tool_status(places, tool.bundle_id, tool.version);
    keyed.emplace_back(sort_key(tool.name), std::move(tool));
  }
  // Names that differ only in case share a key; the stable sort leaves them in the order
  // shipped_packages gave.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ToolInfo> tools;
  tools.reserve(keyed.size());
  for (auto& [key, tool] : keyed) tools.push_back(std::move(tool));
  return tools;
}

}  // namespace penrift::catalogue
