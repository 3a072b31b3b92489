#pragma once
// The places on disk the program works with. Pure path computations: nothing here reads,
// creates or tests for files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/user_places.hpp"

namespace penrift::catalogue {

// `resource_dir` is the folder that holds the executable.
std::filesystem::path packages_dir(const std::filesystem::path& resource_dir);
std::filesystem::path package_path(const std::filesystem::path& resource_dir,
                                   std::string_view resource);
// <extensions>/<bundle id> and its manifest; nothing when the places have no extensions
// folder.
std::optional<std::filesystem::path> installed_dir(const UserPlaces& places,
                                                   std::string_view bundle_id);
std::optional<std::filesystem::path> installed_manifest_path(const UserPlaces& places,
                                                             std::string_view bundle_id);

}  // namespace penrift::catalogue
