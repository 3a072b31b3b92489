#include "catalogue/packages.hpp"

#include "catalogue/locations.hpp"
#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::catalogue {
namespace fs = std::filesystem;

bool has_zxp_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && file_name.substr(dot + 1) == "zxp";
}

std::expected<std::vector<ShippedPackage>, std::error_code> shipped_packages(
    const fs::path& resource_dir) {
  auto entries = platform::folder_entries(packages_dir(resource_dir));
  if (!entries) return std::unexpected(entries.error());
  std::vector<ShippedPackage> packages;
  for (const fs::path& entry : *entries) {
    std::string resource = text::file_name_utf8(entry);
    if (!has_zxp_extension(resource)) continue;
    auto text = read_package_manifest(entry);
    if (!text) continue;
    packages.push_back({std::move(resource), parse_manifest(*text)});
  }
  return packages;
}

}  // namespace penrift::catalogue
