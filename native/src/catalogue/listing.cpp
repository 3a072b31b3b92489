#include "catalogue/listing.hpp"

#include <algorithm>
#include <filesystem>

#include "catalogue/locations.hpp"
#include "catalogue/manifest.hpp"
#include "platform/platform.hpp"
#include "text/unicode.hpp"
#include "text/utf.hpp"

namespace penrift::catalogue {
namespace fs = std::filesystem;

bool has_zxp_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && file_name.substr(dot + 1) == "zxp";
}

std::string display_name(std::string_view file_name) {
  std::string_view name = file_name;
  while (name.ends_with(".zxp")) name.remove_suffix(4);
  if (const std::size_t space = name.rfind(' '); space != std::string_view::npos) {
    const std::string_view suffix = name.substr(space + 1);
    const bool version_like =
        !suffix.empty() && std::all_of(suffix.begin(), suffix.end(),
                                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    if (version_like) name = name.substr(0, space);
  }
  return text::trim_white_space(name);
}

std::string tool_status(std::string_view bundle_id, std::string_view package_version) {
  const auto installed = read_installed_manifest(bundle_id);
  if (!installed) return "new";
  const auto version = manifest_attr(*installed, "ExtensionBundleVersion");
  if (!version) return "new";
  return *version == package_version ? "ok" : "upd";
}

std::string sort_key(std::string_view name) {
  return text::to_lower(name);
}

std::expected<std::vector<ToolInfo>, std::string> list_tools(const fs::path& resource_dir) {
  std::error_code ec;
  fs::directory_iterator it(packages_dir(resource_dir), ec);
  if (ec) return std::unexpected("cannot read bundled tools: " + platform::system_error_text(ec));

  std::vector<std::pair<std::string, ToolInfo>> keyed;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string resource = text::file_name_utf8(it->path());
    if (!has_zxp_extension(resource)) continue;
    auto text = read_package_manifest(it->path());
    if (!text) continue;
    ExtensionManifest manifest = parse_manifest(*text);
    ToolInfo tool{display_name(resource),
                  manifest.bundle_id.value_or(""),
                  manifest.bundle_version.value_or(""),
                  hosts_text(manifest.hosts),
                  "",
                  std::move(resource)};
    tool.status = tool_status(tool.bundle_id, tool.version);
    keyed.emplace_back(sort_key(tool.name), std::move(tool));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ToolInfo> tools;
  tools.reserve(keyed.size());
  for (auto& [key, tool] : keyed) tools.push_back(std::move(tool));
  return tools;
}

}  // namespace penrift::catalogue
