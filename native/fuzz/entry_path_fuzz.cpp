// The rules that decide where an archive entry may be written and which bundle ids can be a
// folder name, on arbitrary names. Whatever the name, an enclosed path must stay inside any
// folder it is joined to, and a plain component must be one harmless name.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "archive/entry_path.hpp"
#include "install/install.hpp"
#include "text/utf.hpp"

namespace {
namespace fs = std::filesystem;

void require(bool condition) {
  if (!condition) std::abort();
}

void check_enclosed(std::string_view name) {
  const auto enclosed = penrift::archive::enclosed_path(name);
  if (!enclosed) return;
  require(name.find('\0') == std::string_view::npos);
  require(enclosed->is_relative() && !enclosed->has_root_name() && !enclosed->has_root_directory());
  require(!enclosed->empty());
  for (const fs::path& part : *enclosed) {
    const std::string text = part.string();
    require(!text.empty() && text != "." && text != "..");
    require(text.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos);
  }
  const fs::path base = "/base/folder";
  const std::string joined = (base / *enclosed).lexically_normal().string();
  require(joined.starts_with("/base/folder/"));
}

void check_component(std::string_view component) {
  const bool plain = penrift::archive::is_plain_component(component);
  require(plain == penrift::install::is_valid_bundle_id(component));
  if (!plain) return;
  require(!penrift::archive::windows_reinterprets(component));
  require(component.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos);
  const auto enclosed = penrift::archive::enclosed_path(component);
  require(enclosed && *enclosed == penrift::text::path_from_utf8(component));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  check_enclosed(name);
  check_component(name);
  return 0;
}
