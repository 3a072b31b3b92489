#pragma once
// The tool list the main window shows: every shipped package with its status, sorted by name.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/user_places.hpp"

namespace penrift::catalogue {

// Whether the user's extensions folder holds the shipped version of a tool.
enum class ToolStatus {
  not_installed,     // no copy, or one without a version
  update_available,  // a copy of another version
  up_to_date,        // a copy of the shipped version
};

struct ToolInfo {
  std::string name;
  std::string bundle_id;
  std::string version;
  std::string hosts;
  ToolStatus status = ToolStatus::not_installed;
  std::string resource;
};

// `resource_dir` is the folder that holds the executable; the status compares each package
// with the copy in the places' extensions folder.
std::expected<std::vector<ToolInfo>, std::string> list_tools(
    const UserPlaces& places, const std::filesystem::path& resource_dir);
std::string display_name(std::string_view file_name);
ToolStatus tool_status(const UserPlaces& places, std::string_view bundle_id,
                       std::string_view package_version);
// The key the list is sorted by: the full Unicode lower case, compared as UTF-8 bytes.
std::string sort_key(std::string_view name);

}  // namespace penrift::catalogue
