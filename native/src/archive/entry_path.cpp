/*
 * Turns the name stored for an archive entry into a relative path, or refuses it, and tells
 * whether a single path component would mean something else to Windows. Both kinds of slash
 * separate components on every platform, so a name is split the same way wherever it is read.
 */
#include "archive/entry_path.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "text/utf.hpp"

namespace penrift::archive {
namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool has_drive(std::string_view name) {
  return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

bool is_device_name(std::string_view component) {
  // Windows ignores an extension and spaces before it: "nul.txt" and "COM1 .log" are devices.
  std::string base = text::ascii_lower(component.substr(0, component.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
  if (std::find(plain.begin(), plain.end(), base) != plain.end()) return true;
  if (!base.starts_with("com") && !base.starts_with("lpt")) return false;
  // What follows the prefix has to be exactly one listed digit: "com1" is a device, while "com"
  // leaves an empty rest and "com10" leaves "10", and both are ordinary names.
  const std::string_view digit = std::string_view(base).substr(3);
  static constexpr std::array<std::string_view, 12> digits = {
      "1", "2", "3", "4", "5", "6", "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  return std::find(digits.begin(), digits.end(), digit) != digits.end();
}

}  // namespace

std::optional<std::filesystem::path> enclosed_path(std::string_view stored_name) {
  if (stored_name.find('\0') != std::string_view::npos) return std::nullopt;
  if (stored_name.empty() || is_separator(stored_name.front()) || has_drive(stored_name))
    return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs once more when `start` equals the size, so "a/" ends with an empty part, which is dropped
  // like ".".
  while (start <= stored_name.size()) {
    std::size_t end = start;
    while (end < stored_name.size() && !is_separator(stored_name[end])) ++end;
    const std::string_view part = stored_name.substr(start, end - start);
    if (part == "..") {
      // A ".." may only undo a part already taken: "a/../b" gives "b", but "a/../../b" is refused
      // even though more parts follow.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  std::filesystem::path path;
  // Built from char8_t so that the bytes are taken as UTF-8; a plain char string would be read in
  // the system's code page on Windows.
  for (std::string_view part : parts)
    path /= std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(part.data()), part.size()));
  return path;
}

bool windows_reinterprets(std::string_view component) {
  if (component.find(':') != std::string_view::npos) return true;
  // Windows drops trailing dots and spaces, so "a.txt." would open "a.txt".
  if (!component.empty() && (component.back() == '.' || component.back() == ' ')) return true;
  return is_device_name(component);
}

bool is_plain_component(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return false;
  const auto forbidden = [](unsigned char c) {
    return c < 0x20 ||
           std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
  };
  if (std::any_of(component.begin(), component.end(), forbidden)) return false;
  return !windows_reinterprets(component);
}

}  // namespace penrift::archive
