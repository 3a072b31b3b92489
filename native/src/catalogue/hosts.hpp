#pragma once
// Whether Illustrator and InDesign are present, from the entry names of the Adobe folders
// under the Program Files locations.

#include <expected>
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
// their order, each sorted by name; a name met twice is listed once. Fails on an Adobe folder
// that is there but cannot be read.
std::expected<std::vector<std::string>, std::string> adobe_program_folders(
    const UserPlaces& places);

}  // namespace penrift::catalogue
