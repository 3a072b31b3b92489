#pragma once
// Reading an extension's CSXS/manifest.xml from a package or an installed copy, and taking
// values from its text by plain substring search (never parsed as XML).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/user_places.hpp"

namespace penrift::catalogue {

struct ExtensionManifest {
  std::optional<std::string> bundle_id;
  std::optional<std::string> bundle_name;
  std::optional<std::string> bundle_version;
  std::vector<std::string> hosts;
};

inline constexpr std::string_view manifest_entry = "CSXS/manifest.xml";

// CEP manifests are a few kilobytes; a larger one, in a package or on disk, is not read.
inline constexpr std::size_t manifest_size_limit = std::size_t{1} << 20;

// Why a manifest file gave no text.
struct ManifestFailure {
  enum class Kind {
    missing,     // no file there
    unreadable,  // there, but it cannot be read: not a regular file, too large, no permission
    not_utf8,    // read, but not UTF-8 text
  };
  Kind kind;
  std::string text;  // the system's text, why the file was refused, or the first bad byte
};

std::expected<std::string, std::string> read_package_manifest(const std::filesystem::path& zxp);
std::expected<std::string, ManifestFailure> read_installed_manifest(const UserPlaces& places,
                                                                    std::string_view bundle_id);
// A manifest file's text, read as platform::read_small_file reads, at most
// manifest_size_limit bytes.
std::expected<std::string, ManifestFailure> read_manifest_file(const std::filesystem::path& file);

std::optional<std::string> manifest_attr(std::string_view text, std::string_view attribute);
ExtensionManifest parse_manifest(std::string_view text);
std::vector<std::string> host_labels(std::string_view text);
std::string hosts_text(const std::vector<std::string>& labels);

}  // namespace penrift::catalogue
