#pragma once
// The user's places (catalogue::UserPlaces) as this machine has them: the one place that reads
// the known folders and the environment for them. The modules below app/ are handed the value.

#include "catalogue/user_places.hpp"

namespace penrift::app {

// Looked up now: the roaming and local application data folders, the Program Files and
// Common Files folders of the environment, the registry's Software\Adobe and the temporary
// folder.
catalogue::UserPlaces resolve_user_places();

// This process's places, looked up at the first call and kept.
const catalogue::UserPlaces& user_places();

}  // namespace penrift::app
