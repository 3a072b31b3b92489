#include "catalogue/locations.hpp"

#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::catalogue {
namespace fs = std::filesystem;

namespace {
// A relative path, appended as written, against the resource base directory.
std::expected<fs::path, std::string> resolve(const app::AppHandle& app, std::string_view relative) {
  auto base = app.resource_dir();
  if (!base) return std::unexpected(base.error());
  return *base / text::path_from_utf8(relative);
}
}  // namespace

std::expected<fs::path, std::string> packages_dir(const app::AppHandle& app) {
  return resolve(app, "resources/zxp");
}

// The name is appended as text, so even an absolute-looking name stays under the folder.
std::expected<fs::path, std::string> package_path(const app::AppHandle& app,
                                                  std::string_view resource) {
  return resolve(app, "resources/zxp/" + std::string(resource));
}

std::optional<fs::path> extensions_dir() {
  auto roaming = platform::roaming_app_data();
  if (!roaming) return std::nullopt;
  return *roaming / "Adobe" / "CEP" / "extensions";
}

std::optional<fs::path> installed_dir(std::string_view bundle_id) {
  auto extensions = extensions_dir();
  if (!extensions) return std::nullopt;
  return *extensions / text::path_from_utf8(bundle_id);
}

std::optional<fs::path> installed_manifest_path(std::string_view bundle_id) {
  auto folder = installed_dir(bundle_id);
  if (!folder) return std::nullopt;
  return *folder / "CSXS" / "manifest.xml";
}

}  // namespace penrift::catalogue
