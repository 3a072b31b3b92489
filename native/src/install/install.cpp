#include "install/install.hpp"

#include <mutex>

#include "archive/entry_path.hpp"
#include "catalogue/locations.hpp"
#include "catalogue/manifest.hpp"
#include "install/debug_mode.hpp"
#include "install/staging.hpp"
#include "install/unpack.hpp"
#include "text/utf.hpp"

namespace penrift::install {
namespace fs = std::filesystem;

namespace {
// The update pass and the main window may both install; one at a time keeps them from
// tidying each other's work folder.
std::mutex& one_at_a_time() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

bool is_valid_bundle_id(std::string_view bundle_id) {
  return archive::is_plain_component(bundle_id);
}

std::expected<std::string, std::string> usable_bundle_id(
    const std::optional<std::string>& bundle_id) {
  if (!bundle_id) return std::unexpected(std::string("no ExtensionBundleId in manifest"));
  if (bundle_id->empty()) return std::unexpected(std::string("empty bundle id"));
  if (!is_valid_bundle_id(*bundle_id)) return std::unexpected(std::string("invalid bundle id"));
  return *bundle_id;
}

std::expected<void, std::string> install_package(const fs::path& zxp, std::string_view bundle_id) {
  std::lock_guard lock(one_at_a_time());

  const auto extensions = catalogue::extensions_dir();
  if (!extensions) return std::unexpected(std::string("cannot locate CEP extensions folder"));
  const fs::path folder_name = text::path_from_utf8(bundle_id);
  auto staging = Staging::create(*extensions, folder_name);
  if (!staging) return std::unexpected(staging.error());

  if (auto unpacked = unpack(zxp, staging->folder()); !unpacked) return unpacked;
  std::error_code ec;
  if (!fs::exists(staging->folder() / "CSXS" / "manifest.xml", ec))
    return std::unexpected(std::string("extraction did not produce a valid extension"));

  if (auto swapped = staging->swap_into(*extensions / folder_name); !swapped) {
    if (swapped.error().clearing_old)
      return std::unexpected("cannot clear old version: " + swapped.error().system_text);
    return std::unexpected(swapped.error().system_text);
  }
  return {};
}

void recover_interrupted_installs() {
  std::lock_guard lock(one_at_a_time());
  if (const auto extensions = catalogue::extensions_dir()) recover_interrupted(*extensions);
}

std::expected<void, std::string> check_resource_name(std::string_view resource) {
  if (resource.find_first_of("/\\") != std::string_view::npos ||
      resource.find("..") != std::string_view::npos)
    return std::unexpected(std::string("invalid resource name"));
  return {};
}

std::expected<void, std::string> install_tool(const fs::path& package) {
  auto manifest = catalogue::read_package_manifest(package);
  if (!manifest) return std::unexpected(manifest.error());
  const auto bundle_id = usable_bundle_id(catalogue::manifest_attr(*manifest, "ExtensionBundleId"));
  if (!bundle_id) return std::unexpected(bundle_id.error());
  if (auto installed = install_package(package, *bundle_id); !installed) return installed;
  return enable_debug_mode();
}

}  // namespace penrift::install
