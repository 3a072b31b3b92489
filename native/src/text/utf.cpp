#include "text/utf.hpp"

#include <cstdint>
#include <optional>

namespace penrift::text {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence starting at `i`, or nothing.
std::optional<std::size_t> sequence_length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlongs
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return std::nullopt;
  }
  if (i + length > s.size()) return std::nullopt;
  if (byte(i + 1) < low || byte(i + 1) > high) return std::nullopt;
  for (std::size_t k = 2; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
  return length;
}

std::optional<std::size_t> first_invalid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto length = sequence_length(s, i);
    if (!length) return i;
    i += *length;
  }
  return std::nullopt;
}

void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  return !first_invalid(bytes);
}

std::expected<std::string, std::string> strict_utf8(std::string bytes) {
  if (auto bad = first_invalid(bytes))
    return std::unexpected("invalid utf-8 at byte " + std::to_string(*bad));
  return bytes;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (auto length = sequence_length(bytes, i)) {
      out.append(bytes.substr(i, *length));
      i += *length;
    } else {
      out.append(replacement);
      ++i;
    }
  }
  return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out.append(replacement);
    } else {
      append_code_point(out, unit);
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {
// Paths are UTF-16 on Windows and bytes elsewhere.
#ifdef _WIN32
std::string native_to_utf8(const std::wstring& native) {
  return utf16_to_utf8_lossy(
      std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
}
#else
std::string native_to_utf8(const std::string& native) {
  return utf8_lossy(native);
}
#endif
}  // namespace

std::string file_name_utf8(const std::filesystem::path& path) {
  return native_to_utf8(path.filename().native());
}

std::string path_utf8(const std::filesystem::path& path) {
  return native_to_utf8(path.native());
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace penrift::text
