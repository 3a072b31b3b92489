#pragma once
// Putting one package into the user's extensions folder.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/user_places.hpp"
#include "install/lock_wait_terms.hpp"
#include "install/unpack.hpp"

namespace penrift::install {

// An install that succeeded. Its previous copy is deleted before the answer; `leftover` says
// where and why when some of it would not go (the next recovery deletes it).
struct Installed {
  std::optional<std::string> leftover;
  bool done_meanwhile = false;  // nothing was changed: another installer did it (StillNeeded)
};

// Asked once the install lock is held, before anything changes: whether the install is still
// to be done. One decided before a wait for another installer may find that the other did it.
using StillNeeded = std::function<bool()>;

// Replaces <extensions>/<bundle_id> (the places' extensions folder) by the package's contents. The
// new copy is unpacked into the work folder beside the extensions folder, its manifest checked to
// name `bundle_id`, and swapped in only when complete, so a failure leaves the previous copy
// exactly as it was. One install at a time per user: this waits, as `wait` says, while another
// install runs; once it holds the lock, `still_needed` (when given) may find the install done
// meanwhile. `unpack_workers` threads write the files and delete the previous copy.
std::expected<Installed, std::string> install_package(
    const catalogue::UserPlaces& places, const std::filesystem::path& zxp,
    std::string_view bundle_id, const LockWait& wait,
    unsigned unpack_workers = default_unpack_workers(), const StillNeeded& still_needed = {});

// Puts back an extension whose previous copy an interrupted install had moved out and not
// replaced, and clears what such installs left in the work folder, under the same lock as
// installs. Installs do this first anyway; the start-up pass does it before it looks at the
// installed copies. Fails only when the lock stayed with another install past the wait; a work
// folder that cannot be used is left for the installs to report.
std::expected<void, std::string> recover_interrupted_installs(const catalogue::UserPlaces& places,
                                                              const LockWait& wait);

// The install_tool command in two steps. First the package file name a page sent: no folder
// separator and no "..", so that it names an entry of the package folder.
std::expected<void, std::string> check_resource_name(std::string_view resource);
// Then the package at that name: checks its bundle id, installs it and switches on the debug
// mode. `unless_current`: nothing is done when, once the lock is held, the user's copy is of
// the package's version already (done_meanwhile).
std::expected<Installed, std::string> install_tool(
    const catalogue::UserPlaces& places, const std::filesystem::path& package, const LockWait& wait,
    unsigned unpack_workers = default_unpack_workers(), bool unless_current = false);

// A bundle id usable as one plain folder name on every platform.
bool is_valid_bundle_id(std::string_view bundle_id);

// The manifest's bundle id when it can name the extension's folder, else why not: "no
// ExtensionBundleId in manifest", "empty bundle id" or "invalid bundle id".
std::expected<std::string, std::string> usable_bundle_id(
    const std::optional<std::string>& bundle_id);

}  // namespace penrift::install
