/*
 * Collects the extension copies on the machine and decides which of them the hosts load.
 * copies_on_machine reads the system folders and then the user's, copies_of narrows the list to
 * one bundle id, and loaded_copy picks an index into that narrowed list. Order is kept throughout,
 * because it settles ties.
 */
#include "check/copies.hpp"

#include "catalogue/folders.hpp"
#include "catalogue/manifest.hpp"
#include "install/update_pass.hpp"
#include "text/utf.hpp"

namespace penrift::check {
namespace fs = std::filesystem;
namespace {

// Appends to `found` as it goes; if the folder cannot be listed, the error passes up and the
// caller drops the whole result.
std::expected<void, std::string> read_folder(const fs::path& folder, Place place,
                                             CopiesOnMachine& found) {
  auto entries = catalogue::entries_if_present(folder);
  if (!entries) return std::unexpected(entries.error());
  for (const fs::path& entry : *entries) {
    const fs::path manifest = entry / "CSXS" / "manifest.xml";
    auto text = catalogue::read_manifest_file(manifest);
    if (!text) {
      // Only a manifest that cannot be read is recorded; an entry that fails in another way is
      // skipped without a word.
      if (text.error().kind == catalogue::ManifestFailure::Kind::unreadable)
        found.unreadable.push_back({entry, place, std::move(text.error().text)});
      continue;
    }
    const catalogue::ExtensionManifest fields = catalogue::parse_manifest(*text);
    // Without a bundle id the folder cannot be matched to a tool.
    if (!fields.bundle_id) continue;
    std::error_code time_error;
    const auto time = fs::last_write_time(manifest, time_error);
    // A missing version becomes empty text and an unreadable time the default one, so the copy
    // still takes part in the comparison.
    found.copies.push_back({entry, place, *fields.bundle_id, fields.bundle_version.value_or(""),
                            time_error ? fs::file_time_type{} : time, std::move(*text)});
  }
  return {};
}

}  // namespace

std::expected<CopiesOnMachine, std::string> copies_on_machine(const catalogue::UserPlaces& places) {
  CopiesOnMachine found;
  for (const fs::path& folder : places.system_extensions)
    if (auto read = read_folder(folder, Place::system, found); !read)
      return std::unexpected(read.error());
  if (places.extensions)
    if (auto read = read_folder(*places.extensions, Place::user, found); !read)
      return std::unexpected(read.error());
  return found;
}

std::vector<Copy> copies_of(const std::vector<Copy>& all, std::string_view bundle_id) {
  std::vector<Copy> copies;
  for (const Copy& copy : all)
    if (copy.bundle_id == bundle_id) copies.push_back(copy);
  return copies;
}

// Nothing only for an empty list. With versions 1.0.0, 2.0.0 and 2.0.0, the last having the newer
// manifest, `best` moves from 0 to 1 to 2.
std::optional<std::size_t> loaded_copy(const std::vector<Copy>& copies) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (!best) {
      best = i;
      continue;
    }
    const auto version = install::parse_version(copies[i].version);
    const auto best_version = install::parse_version(copies[*best].version);
    // Strictly better only: at a tie the copy found first stays.
    if (version > best_version ||
        (version == best_version && copies[i].manifest_time > copies[*best].manifest_time))
      best = i;
  }
  return best;
}

bool is_installer_copy(const Copy& copy, const std::optional<fs::path>& user_extensions) {
  return is_installer_folder(copy.folder, copy.place, copy.bundle_id, user_extensions);
}

// Compares the paths as written, without asking the file system, so `folder` must be spelled with
// the same leading path as `user_extensions`.
bool is_installer_folder(const fs::path& folder, Place place, std::string_view bundle_id,
                         const std::optional<fs::path>& user_extensions) {
  return place == Place::user && user_extensions &&
         *user_extensions / text::path_from_utf8(bundle_id) == folder;
}

}  // namespace penrift::check
