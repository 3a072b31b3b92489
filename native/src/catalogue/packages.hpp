#pragma once
// The packages shipped in the resource folder, each with its manifest: what both the tool
// listing and the start-up update pass start from.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "catalogue/manifest.hpp"

namespace penrift::catalogue {

struct ShippedPackage {
  std::string resource;  // the file name as UTF-8, U+FFFD for what does not convert
  ExtensionManifest manifest;
};

// Every entry of the package folder whose name has the extension `zxp` and whose manifest
// can be read, in the order the file system lists them; the rest are left out silently.
// Fails only when the folder cannot be listed at all.
std::expected<std::vector<ShippedPackage>, std::error_code> shipped_packages(
    const std::filesystem::path& resource_dir);

// A package that shipped_packages leaves out because its manifest cannot be read.
struct UnreadablePackage {
  std::string resource;  // as in ShippedPackage
  std::string reason;    // why the manifest cannot be read, as read_package_manifest says
};

// The entries of the package folder with the extension `zxp` whose manifest cannot be read,
// in the order the file system lists them: what shipped_packages leaves out. Fails only
// when the folder cannot be listed at all.
std::expected<std::vector<UnreadablePackage>, std::error_code> unreadable_packages(
    const std::filesystem::path& resource_dir);

// Whether a directory entry's name has the extension `zxp`, exactly.
bool has_zxp_extension(std::string_view file_name);

}  // namespace penrift::catalogue
