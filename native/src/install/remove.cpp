#include "install/remove.hpp"

#include "catalogue/folders.hpp"
#include "catalogue/locations.hpp"
#include "catalogue/manifest.hpp"
#include "install/install.hpp"
#include "install/staging.hpp"
#include "install/unpack.hpp"
#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::install {
namespace fs = std::filesystem;

std::expected<std::optional<Removed>, std::string> remove_installed(
    const catalogue::UserPlaces& places, std::string_view bundle_id, const LockWait& wait) {
  if (!is_valid_bundle_id(bundle_id)) return std::unexpected(std::string("invalid bundle id"));
  const auto& extensions = places.extensions;
  if (!extensions) return std::unexpected(std::string("cannot locate CEP extensions folder"));
  // A folder that is there but cannot be looked into is not one without the tool.
  const auto unreadable = [](const fs::path& path, const std::error_code& ec) {
    return std::unexpected(catalogue::cannot_read_text(path, ec));
  };
  std::error_code ec;
  const bool is_folder = fs::is_directory(*extensions, ec);
  if (ec && !platform::is_not_found(ec)) return unreadable(*extensions, ec);
  if (!is_folder) return std::nullopt;
  // Waits here while an install of this user runs; what it finds then is what it removes.
  auto work = WorkFolder::acquire(*extensions, wait);
  if (!work) return std::unexpected(work.error().message);
  const fs::path name = text::path_from_utf8(bundle_id);
  const fs::path folder = work->extensions() / name;
  const auto entry = platform::entry_at(folder);
  if (!entry) return unreadable(folder, entry.error());
  if (entry->kind == platform::EntryKind::none) return std::nullopt;
  // A link or junction, or a folder that is not a plain one (a mount point), goes as a link.
  const bool link =
      entry->kind == platform::EntryKind::link ||
      (entry->kind == platform::EntryKind::folder && !platform::is_plain_folder(folder));
  if (!link) {
    if (entry->kind != platform::EntryKind::folder)
      return std::unexpected(text::path_utf8(folder) + " is not a folder; it was left as it is");
    // A folder of this name that holds another extension was not put there by the installer.
    const fs::path manifest_file = folder / "CSXS" / "manifest.xml";
    const auto manifest = catalogue::read_manifest_file(manifest_file);
    if (!manifest && manifest.error().kind != catalogue::ManifestFailure::Kind::missing)
      return std::unexpected("cannot read " + text::path_utf8(manifest_file) + ": " +
                             manifest.error().text + "; it was left as it is");
    if (!manifest || catalogue::manifest_attr(*manifest, "ExtensionBundleId") != bundle_id)
      return std::unexpected(text::path_utf8(folder) + " does not hold " + std::string(bundle_id) +
                             "; it was left as it is");
  }
  // A link goes as an entry of the extensions folder, in one step: renaming it is not safe,
  // as a rename that opens its source may follow the link (Wine does) and move what it
  // points at.
  if (link) {
    if (auto unlinked = platform::remove_tree(folder); !unlinked)
      return std::unexpected(text::path_utf8(folder) + " is a link that cannot be removed: " +
                             unlinked.error() + "; nothing was changed");
    return Removed{folder, true, std::nullopt};
  }
  auto staging = work->stage(name);
  if (!staging) return std::unexpected(staging.error());
  if (const std::error_code ec = platform::rename_path(folder, staging->folder() / name); ec)
    return std::unexpected(text::path_utf8(folder) + " cannot be moved: " +
                           platform::system_error_text(ec) + "; nothing was changed");
  // Deleted where no host looks.
  auto discarded = staging->discard(default_unpack_workers());
  return Removed{folder, false, discarded ? std::nullopt : std::optional(discarded.error())};
}

}  // namespace penrift::install
