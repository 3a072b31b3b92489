#pragma once
// Whether Illustrator and InDesign are present, from the entry names of the Adobe folders
// under the Program Files locations.

#include <string>
#include <vector>

#include "catalogue/user_places.hpp"

namespace penrift::catalogue {

struct HostPresence {
  bool illustrator = false;
  bool indesign = false;
};

HostPresence detect_hosts(const UserPlaces& places);

// The entry names of the Adobe folders under the places' Program Files folders, as UTF-8, in
// their order; a name met twice is listed once.
std::vector<std::string> adobe_program_folders(const UserPlaces& places);

}  // namespace penrift::catalogue
