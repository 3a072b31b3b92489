#include "install/install.hpp"

#include "archive/entry_path.hpp"
#include "catalogue/listing.hpp"
#include "catalogue/locations.hpp"
#include "catalogue/manifest.hpp"
#include "install/debug_mode.hpp"
#include "install/staging.hpp"
#include "install/unpack.hpp"
#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::install {
namespace fs = std::filesystem;

// The id becomes a folder name below the extensions folder, so it has to be a single path
// component.
bool is_valid_bundle_id(std::string_view bundle_id) {
  return archive::is_plain_component(bundle_id);
}

namespace {
// The staged manifest is the package's as it was when unpacked. Naming another bundle, the
// package file was replaced after the caller read its bundle id.
bool staged_bundle_is(const fs::path& staged, std::string_view bundle_id) {
  const auto text = catalogue::read_manifest_file(staged / "CSXS" / "manifest.xml");
  // A manifest without the attribute compares unequal, so it fails like one that names another
  // bundle.
  return text && catalogue::manifest_attr(*text, "ExtensionBundleId") == bundle_id;
}
}  // namespace

std::expected<std::string, std::string> usable_bundle_id(
    const std::optional<std::string>& bundle_id) {
  if (!bundle_id) return std::unexpected(std::string("no ExtensionBundleId in manifest"));
  if (bundle_id->empty()) return std::unexpected(std::string("empty bundle id"));
  if (!is_valid_bundle_id(*bundle_id)) return std::unexpected(std::string("invalid bundle id"));
  return *bundle_id;
}

std::expected<Installed, std::string> install_package(const catalogue::UserPlaces& places,
                                                      const fs::path& zxp,
                                                      std::string_view bundle_id,
                                                      const LockWait& wait, unsigned unpack_workers,
                                                      const StillNeeded& still_needed) {
  const auto& extensions = places.extensions;
  if (!extensions) return std::unexpected(std::string("cannot locate CEP extensions folder"));
  std::error_code ec = platform::create_folders(*extensions);
  if (ec) return std::unexpected(platform::system_error_text(ec));
  // Waits here while another install of this user runs, in this process or another.
  auto work = WorkFolder::acquire(*extensions, wait);
  if (!work) return std::unexpected(work.error().message);
  if (still_needed && !still_needed()) return Installed{.leftover = {}, .done_meanwhile = true};
  const fs::path folder_name = text::path_from_utf8(bundle_id);
  auto staging = work->stage(folder_name);
  if (!staging) return std::unexpected(staging.error());

  if (auto unpacked = unpack(zxp, staging->folder(), unpack_workers); !unpacked)
    return std::unexpected(unpacked.error());
  const auto manifest = platform::entry_at(staging->folder() / "CSXS" / "manifest.xml");
  if (!manifest || manifest->kind != platform::EntryKind::file)
    return std::unexpected(std::string("extraction did not produce a valid extension"));
  if (!staged_bundle_is(staging->folder(), bundle_id))
    return std::unexpected("the package changed during the install: it no longer holds " +
                           std::string(bundle_id));

  if (auto swapped = staging->swap_into(work->extensions() / folder_name); !swapped) {
    if (swapped.error().clearing_old)
      return std::unexpected("cannot clear old version: " + swapped.error().system_text);
    return std::unexpected(swapped.error().system_text);
  }
  // Installed: a previous copy that will not go is said, never a failure.
  auto discarded = staging->discard(unpack_workers);
  return Installed{discarded ? std::nullopt : std::optional(discarded.error())};
}

// Acquires the work folder and lets it go at once, without staging anything. A missing extensions
// folder counts as success and is not created. Only a lock still held by another is reported;
// other failures to acquire are passed over.
std::expected<void, std::string> recover_interrupted_installs(const catalogue::UserPlaces& places,
                                                              const LockWait& wait) {
  const auto& extensions = places.extensions;
  std::error_code ec;
  if (!extensions || !fs::is_directory(*extensions, ec)) return {};
  if (auto work = WorkFolder::acquire(*extensions, wait); !work && work.error().lock_held)
    return std::unexpected(work.error().message);
  return {};
}

// Refuses both kinds of slash and ".." anywhere in the name, so "a..b" is turned down as well.
std::expected<void, std::string> check_resource_name(std::string_view resource) {
  if (resource.find_first_of("/\\") != std::string_view::npos ||
      resource.find("..") != std::string_view::npos)
    return std::unexpected(std::string("invalid resource name"));
  return {};
}

std::expected<Installed, std::string> install_tool(const catalogue::UserPlaces& places,
                                                   const fs::path& package, const LockWait& wait,
                                                   unsigned unpack_workers, bool unless_current) {
  auto manifest = catalogue::read_package_manifest(package);
  if (!manifest) return std::unexpected(manifest.error());
  const auto bundle_id = usable_bundle_id(catalogue::manifest_attr(*manifest, "ExtensionBundleId"));
  if (!bundle_id) return std::unexpected(bundle_id.error());
  const std::string version =
      catalogue::manifest_attr(*manifest, "ExtensionBundleVersion").value_or("");
  const StillNeeded not_current = [&] {
    return catalogue::tool_status(places, *bundle_id, version) != catalogue::ToolStatus::up_to_date;
  };
  auto installed = install_package(places, package, *bundle_id, wait, unpack_workers,
                                   unless_current ? not_current : StillNeeded());
  if (!installed || installed->done_meanwhile) return installed;
  if (auto enabled = enable_debug_mode(places.registry); !enabled)
    return std::unexpected(enabled.error());
  return installed;
}

}  // namespace penrift::install
