#pragma once
// UTF-8 and UTF-16 conversions that need no Unicode tables.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace penrift::text {

bool is_valid_utf8(std::string_view bytes);

// The bytes as text when they are valid UTF-8 (overlongs, surrogates and values above
// U+10FFFF refused), else a message naming the first bad byte.
std::expected<std::string, std::string> strict_utf8(std::string bytes);

// Valid UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// UTF-16 to UTF-8, each unpaired surrogate replaced by U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);

// Whether a code point breaks a line or controls a terminal: the C0 and C1 controls, DEL, and
// the line and paragraph separators U+2028 and U+2029.
bool is_control_or_separator(char32_t cp);

// The text with every control or separator (above) as one space, ill-formed UTF-8 replaced
// by U+FFFD: it stays on one line.
std::string controls_as_spaces(std::string_view bytes);

// Whether a code point changes the direction of the text around it: the embeddings and
// overrides U+202A to U+202E and the isolates U+2066 to U+2069.
bool is_bidi_control(char32_t cp);

// The text as it may be shown in a message or on a terminal: every control or separator
// (above) and every bidirectional control written as \xHH (below U+0080) or \uHHHH, and
// every byte of ill-formed UTF-8 as \xHH.
std::string escape_controls(std::string_view bytes);

// Only the letters A to Z lower-cased; every other byte kept.
std::string ascii_lower(std::string_view text);

// A path's last component as UTF-8 text, anything unconvertible replaced by U+FFFD.
std::string file_name_utf8(const std::filesystem::path& path);

// A whole path as UTF-8 text for display, lossy like file_name_utf8.
std::string path_utf8(const std::filesystem::path& path);

// A path from UTF-8 text exactly as written (on Windows converted to UTF-16).
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace penrift::text
