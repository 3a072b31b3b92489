#include "catalogue/locations.hpp"

#include "text/utf.hpp"

namespace penrift::catalogue {
namespace fs = std::filesystem;

// Relative paths are appended as written, forward slashes included.
fs::path packages_dir(const fs::path& resource_dir) {
  return resource_dir / "resources/zxp";
}

// The name is appended as text, so even an absolute-looking name stays under the folder.
fs::path package_path(const fs::path& resource_dir, std::string_view resource) {
  return resource_dir / text::path_from_utf8("resources/zxp/" + std::string(resource));
}

std::optional<fs::path> installed_dir(const UserPlaces& places, std::string_view bundle_id) {
  if (!places.extensions) return std::nullopt;
  return *places.extensions / text::path_from_utf8(bundle_id);
}

std::optional<fs::path> installed_manifest_path(const UserPlaces& places,
                                                std::string_view bundle_id) {
  auto folder = installed_dir(places, bundle_id);
  if (!folder) return std::nullopt;
  return *folder / "CSXS" / "manifest.xml";
}

}  // namespace penrift::catalogue
