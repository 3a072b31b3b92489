/*
 * Gets manifest text from a package or from disk, under one size limit and only as valid UTF-8,
 * and picks values out of it. The readers return the whole text; parse_manifest then runs
 * manifest_attr once for each bundle attribute and host_labels for the hosts, so every value comes
 * from its own scan of the same text. hosts_text turns the labels into one line for display.
 */
#include "catalogue/manifest.hpp"

#include <algorithm>

#include "archive/archive.hpp"
#include "catalogue/locations.hpp"
#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::catalogue {

std::expected<std::string, std::string> read_package_manifest(const std::filesystem::path& zxp) {
  auto package = archive::Archive::open(zxp);
  if (!package) return std::unexpected(package.error());
  constexpr std::string_view not_found = "manifest.xml not found in package";
  const auto index = package->find(manifest_entry);
  if (!index) return std::unexpected(std::string(not_found));
  auto info = package->stat(*index);
  // An entry that cannot be described or unpacked gets the same text as an absent one, so callers
  // cannot tell these cases apart.
  if (!info || !info->supported()) return std::unexpected(std::string(not_found));
  // The declared size is checked again while reading: an entry cannot give more than it says.
  if (info->size > manifest_size_limit)
    return std::unexpected("manifest.xml is larger than " + std::to_string(manifest_size_limit) +
                           " bytes");
  auto bytes = package->read_all(*info);
  if (!bytes) return std::unexpected(bytes.error());
  return text::strict_utf8(std::move(*bytes));
}

std::expected<std::string, ManifestFailure> read_installed_manifest(const UserPlaces& places,
                                                                    std::string_view bundle_id) {
  auto path = installed_manifest_path(places, bundle_id);
  if (!path)
    return std::unexpected(ManifestFailure{ManifestFailure::Kind::missing, "no extensions folder"});
  return read_manifest_file(*path);
}

std::expected<std::string, ManifestFailure> read_manifest_file(const std::filesystem::path& file) {
  auto bytes = platform::read_small_file(file, manifest_size_limit);
  if (!bytes)
    return std::unexpected(ManifestFailure{
        bytes.error().missing ? ManifestFailure::Kind::missing : ManifestFailure::Kind::unreadable,
        std::move(bytes.error().text)});
  auto text = text::strict_utf8(std::move(*bytes));
  if (!text)
    return std::unexpected(
        ManifestFailure{ManifestFailure::Kind::not_utf8, std::move(text.error())});
  return std::move(*text);
}

// Takes the first place where the name is directly followed by an equals sign and a double quote,
// and returns what lies before the next double quote. For ExtensionBundleVersion="1.2" at offset
// 10 the pattern is 24 characters long, so the value runs from 34 up to 37. Single quotes or
// spaces around the equals sign do not match, and XML entities stay as written.
std::optional<std::string> manifest_attr(std::string_view text, std::string_view attribute) {
  const std::string pattern = std::string(attribute) + "=\"";
  const std::size_t at = text.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + pattern.size();
  const std::size_t end = text.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(start, end - start));
}

ExtensionManifest parse_manifest(std::string_view text) {
  return {manifest_attr(text, "ExtensionBundleId"), manifest_attr(text, "ExtensionBundleName"),
          manifest_attr(text, "ExtensionBundleVersion"), host_labels(text)};
}

// Every attribute whose name ends in "Name" takes part, not only Host's.
std::vector<std::string> host_labels(std::string_view text) {
  constexpr std::string_view marker = "Name=\"";
  std::vector<std::string> labels;
  const auto add = [&](std::string_view label) {
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.emplace_back(label);
  };
  // Labels keep the order of their first appearance: the codes IDSN, ILST, IDSN give InDesign,
  // then Illustrator. Other codes are passed over, and a value without a closing quote ends the
  // scan with the labels found so far.
  for (std::size_t at = text.find(marker); at != std::string_view::npos;) {
    const std::size_t start = at + marker.size();
    const std::size_t end = text.find('"', start);
    if (end == std::string_view::npos) break;
    const std::string_view code = text.substr(start, end - start);
    if (code == "ILST") add("Illustrator");
    if (code == "IDSN") add("InDesign");
    at = text.find(marker, end);
  }
  return labels;
}

std::string hosts_text(const std::vector<std::string>& labels) {
  // With no known host code in the manifest, the text names both hosts instead of staying empty.
  if (labels.empty()) return "Illustrator / InDesign";
  std::string out = labels.front();
  // The two bytes are a middle dot in UTF-8, giving "Illustrator · InDesign". The space after them
  // also ends the hex escape, which would otherwise take in a following hex digit.
  for (std::size_t i = 1; i < labels.size(); ++i) out += " \xC2\xB7 " + labels[i];
  return out;
}

}  // namespace penrift::catalogue
