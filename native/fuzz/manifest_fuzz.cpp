// Manifest reading on arbitrary text: manifest_attr, parse_manifest, host_labels and
// hosts_text. The input is "attribute NUL text", or only text (then the bundle attributes
// are looked up). Besides memory and undefined-behaviour errors, checks what every answer
// must satisfy whatever the text.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalogue/manifest.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// A value found for `attribute` stands in the text right after `attribute="` and up to the
// next double quote, and holds none itself.
void check_attr(std::string_view text, std::string_view attribute) {
  const auto value = penrift::catalogue::manifest_attr(text, attribute);
  if (!value) return;
  require(value->find('"') == std::string::npos);
  require(text.find(std::string(attribute) + "=\"" + *value + "\"") != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view text = split == std::string_view::npos ? input : input.substr(split + 1);
  if (split != std::string_view::npos) check_attr(text, input.substr(0, split));

  const auto manifest = penrift::catalogue::parse_manifest(text);
  check_attr(text, "ExtensionBundleId");
  check_attr(text, "ExtensionBundleName");
  check_attr(text, "ExtensionBundleVersion");
  require(manifest.bundle_id == penrift::catalogue::manifest_attr(text, "ExtensionBundleId"));
  require(manifest.bundle_version ==
          penrift::catalogue::manifest_attr(text, "ExtensionBundleVersion"));

  const auto& labels = manifest.hosts;
  require(labels.size() <= 2);
  for (const std::string& label : labels) {
    require(label == "Illustrator" || label == "InDesign");
    require(std::count(labels.begin(), labels.end(), label) == 1);
  }
  require(labels == penrift::catalogue::host_labels(text));
  const std::string shown = penrift::catalogue::hosts_text(labels);
  require(!shown.empty());
  return 0;
}
