#pragma once
// Every copy of an extension bundle on the machine, and which one the hosts load. Hosts read
// the system folders (%CommonProgramFiles(x86)%\Adobe\CEP\extensions, then
// %CommonProgramFiles%\Adobe\CEP\extensions) and the user's own folder; of two copies with the
// same bundle id the higher bundle version loads, at equal versions the one whose manifest
// was modified last, then the first found.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/user_places.hpp"

namespace penrift::check {

enum class Place { system, user };

struct Copy {
  std::filesystem::path folder;
  Place place = Place::user;
  std::string bundle_id;
  std::string version;  // the bundle's, as the tool list reads it
  std::filesystem::file_time_type manifest_time{};
  std::string manifest;  // its text
};

// Every folder with a readable manifest in the places' system folders and the user's
// extensions folder, in the order hosts find them (entries of a folder by name).
std::vector<Copy> copies_on_machine(const catalogue::UserPlaces& places);
std::vector<Copy> copies_of(const std::vector<Copy>& all, std::string_view bundle_id);

// The copy the hosts load: the highest version, then the newest manifest, then the first.
std::optional<std::size_t> loaded_copy(const std::vector<Copy>& copies);

// The copy the installer put there: <user extensions folder>/<bundle id>.
bool is_installer_copy(const Copy& copy,
                       const std::optional<std::filesystem::path>& user_extensions);

}  // namespace penrift::check
