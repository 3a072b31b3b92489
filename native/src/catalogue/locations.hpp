#pragma once
// The places on disk the program works with. Pure path computations: nothing here reads,
// creates or tests for files.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/command.hpp"

namespace penrift::catalogue {

std::expected<std::filesystem::path, std::string> packages_dir(const app::AppHandle& app);
std::expected<std::filesystem::path, std::string> package_path(const app::AppHandle& app,
                                                               std::string_view resource);
// <Roaming AppData>/Adobe/CEP/extensions; nothing when the known folder is unavailable.
std::optional<std::filesystem::path> extensions_dir();
std::optional<std::filesystem::path> installed_dir(std::string_view bundle_id);
std::optional<std::filesystem::path> installed_manifest_path(std::string_view bundle_id);

}  // namespace penrift::catalogue
