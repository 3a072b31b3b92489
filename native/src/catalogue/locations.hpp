#pragma once
// The places on disk the program works with. Pure path computations: nothing here reads,
// creates or tests for files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace penrift::catalogue {

// `resource_dir` is the folder that holds the executable.
std::filesystem::path packages_dir(const std::filesystem::path& resource_dir);
std::filesystem::path package_path(const std::filesystem::path& resource_dir,
                                   std::string_view resource);
// <Roaming AppData>/Adobe/CEP/extensions; nothing when the known folder is unavailable.
std::optional<std::filesystem::path> extensions_dir();
std::optional<std::filesystem::path> installed_dir(std::string_view bundle_id);
std::optional<std::filesystem::path> installed_manifest_path(std::string_view bundle_id);

}  // namespace penrift::catalogue
