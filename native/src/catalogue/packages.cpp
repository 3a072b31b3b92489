/*
 * Walks the package folder and sorts its zxp entries by whether their manifest can be read.
 * shipped_packages and unreadable_packages run the same walk, for_each_package, and keep opposite
 * outcomes, so over an unchanged folder they complete each other. Each call lists the folder and
 * opens the packages anew.
 */
#include "catalogue/packages.hpp"

#include "catalogue/locations.hpp"
#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::catalogue {
namespace fs = std::filesystem;

// "Tool.zxp" passes; "Tool.ZXP" fails on case, and a bare ".zxp" fails because its only dot comes
// first.
bool has_zxp_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && file_name.substr(dot + 1) == "zxp";
}

namespace {

// Calls `each` with the name and the manifest text (or why it cannot be read) of every entry
// with the extension `zxp`, in listing order.
template <typename Each>
std::expected<void, std::error_code> for_each_package(const fs::path& resource_dir, Each each) {
  auto entries = platform::folder_entries(packages_dir(resource_dir));
  if (!entries) return std::unexpected(entries.error());
  for (const fs::path& entry : *entries) {
    std::string resource = text::file_name_utf8(entry);
    // The name is tested first, so that other files are not opened as archives.
    if (has_zxp_extension(resource)) each(std::move(resource), read_package_manifest(entry));
  }
  return {};
}

}  // namespace

std::expected<std::vector<ShippedPackage>, std::error_code> shipped_packages(
    const fs::path& resource_dir) {
  std::vector<ShippedPackage> packages;
  auto listed = for_each_package(resource_dir, [&](std::string resource, auto text) {
    if (text) packages.push_back({std::move(resource), parse_manifest(*text)});
  });
  if (!listed) return std::unexpected(listed.error());
  return packages;
}

std::expected<std::vector<UnreadablePackage>, std::error_code> unreadable_packages(
    const fs::path& resource_dir) {
  std::vector<UnreadablePackage> packages;
  auto listed = for_each_package(resource_dir, [&](std::string resource, auto text) {
    if (!text) packages.push_back({std::move(resource), std::move(text.error())});
  });
  if (!listed) return std::unexpected(listed.error());
  return packages;
}

}  // namespace penrift::catalogue
