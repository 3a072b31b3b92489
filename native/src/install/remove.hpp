#pragma once
// Removing a tool the installer put into the user's extensions folder. Under the install
// lock, <extensions>/<bundle id> is moved into the work folder and deleted there, so a host
// never sees half a folder; a copy that cannot be moved stays whole. A bundle folder that is
// a link (or a junction) is removed as an entry, never followed. Nothing outside the user's
// extensions folder is touched, and the debug-mode values stay.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/user_places.hpp"
#include "install/lock_wait_terms.hpp"

namespace penrift::install {

struct Removed {
  std::filesystem::path folder;  // where the copy was
  bool link = false;             // it was a link, and only the link went
  // Moved out of the extensions folder, the copy is deleted in the work folder; what would
  // not go is left for the next recovery, and this says where and why.
  std::optional<std::string> leftover;
};

// Nothing when no copy is there. Fails with a plain sentence: the extensions folder or the
// copy cannot be looked at, its manifest cannot be read, the folder holds another bundle, it
// cannot be moved (the system's text), or another installer kept the install lock for all of
// `wait` (its busy text), and then nothing was changed.
std::expected<std::optional<Removed>, std::string> remove_installed(
    const catalogue::UserPlaces& places, std::string_view bundle_id, const LockWait& wait);

}  // namespace penrift::install
