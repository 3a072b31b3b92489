/*
 * Both UTF-8 readers here rest on sequence_length, which decides what is well formed:
 * first_invalid stops at the first failure for the strict functions, while for_each_sequence walks
 * the whole text and lets its callers choose what to write for good sequences and bad bytes.
 * UTF-16 input takes its own path, pairing surrogates and encoding through append_code_point. The
 * path helpers at the end pick one of these routes by platform.
 */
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
    // Continuation bytes (80 to BF), C0 and C1, which could only start overlongs, and F5 upwards,
    // which would pass U+10FFFF, start no sequence.
    return std::nullopt;
  }
  // This comes before any later byte is read, so a sequence cut off by the end of the text is
  // refused without reading past it.
  if (i + length > s.size()) return std::nullopt;
  // The narrowed range does its work here: E0 80 80 fails because 80 is below A0, and ED A0 80,
  // which would be U+D800, because A0 is above 9F.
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

// The caller must pass a valid code point, as surrogates and values above U+10FFFF are not checked
// for. U+20AC takes the three-byte branch and gives E2 82 AC.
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

// Expects one whole sequence that sequence_length has accepted.
char32_t decode(std::string_view sequence) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(sequence[k]); };
  if (sequence.size() == 1) return byte(0);
  // The mask strips the length marker from the lead byte: for E2 82 AC it is FF >> 4 = 0F, leaving
  // 2, and the loop then makes 82 and 20AC. A single byte is returned earlier because this formula
  // would cut off its bit 6.
  char32_t cp = byte(0) & (0xFF >> (sequence.size() + 1));
  for (std::size_t k = 1; k < sequence.size(); ++k) cp = (cp << 6) | (byte(k) & 0x3F);
  return cp;
}

// Calls `code_point` with each well-formed sequence of `s` and its value, `bad_byte` with
// each byte that starts none.
template <typename CodePoint, typename BadByte>
void for_each_sequence(std::string_view s, CodePoint code_point, BadByte bad_byte) {
  for (std::size_t i = 0; i < s.size();) {
    if (auto length = sequence_length(s, i)) {
      const std::string_view sequence = s.substr(i, *length);
      code_point(sequence, decode(sequence));
      i += *length;
    } else {
      bad_byte(static_cast<unsigned char>(s[i]));
      // Moving on by one byte lets a good character right after a broken sequence survive: E2 82
      // 41 gives two bad bytes and then "A".
      ++i;
    }
  }
}

// Pads with zeros to `digits` and drops higher digits, so the value must fit: hex(0x1B, 2) is
// "1B".
std::string hex(unsigned value, int digits) {
  std::string out;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += "0123456789ABCDEF"[(value >> shift) & 0xF];
  return out;
}

}  // namespace

bool is_control_or_separator(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

bool is_bidi_control(char32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string controls_as_spaces(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for_each_sequence(
      bytes,
      [&](std::string_view sequence, char32_t cp) {
        if (is_control_or_separator(cp))
          out += ' ';
        else
          out.append(sequence);
      },
      [&](unsigned char) { out.append(replacement); });
  return out;
}

std::string escape_controls(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for_each_sequence(
      bytes,
      [&](std::string_view sequence, char32_t cp) {
        if (!is_control_or_separator(cp) && !is_bidi_control(cp))
          out.append(sequence);
        else if (cp < 0x80)
          out += "\\x" + hex(cp, 2);
        else
          out += "\\u" + hex(cp, 4);
      },
      [&](unsigned char byte) { out += "\\x" + hex(byte, 2); });
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  return !first_invalid(bytes);
}

std::expected<std::string, std::string> strict_utf8(std::string bytes) {
  // The offset counts from 0, so "a" followed by FF is reported at byte 1.
  if (auto bad = first_invalid(bytes))
    return std::unexpected("invalid utf-8 at byte " + std::to_string(*bad));
  return bytes;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for_each_sequence(
      bytes, [&](std::string_view sequence, char32_t) { out.append(sequence); },
      [&](unsigned char) { out.append(replacement); });
  return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Each half carries ten bits above 0x10000: D83D DE00 gives 10000 + F400 + 200 = U+1F600.
      // The extra step of `i` skips the second half, which would otherwise be taken for an
      // unpaired one.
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

// Bytes of multi-byte UTF-8 characters are 0x80 or higher, so they never match and valid text
// stays valid.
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

// A path that ends in a separator has an empty last component and gives an empty text.
std::string file_name_utf8(const std::filesystem::path& path) {
  return native_to_utf8(path.filename().native());
}

std::string path_utf8(const std::filesystem::path& path) {
  return native_to_utf8(path.native());
}

std::filesystem::path path_from_utf8(std::string_view text) {
  // The char8_t string tells std::filesystem that the text is UTF-8; plain char would be read in
  // the native narrow encoding, which on Windows need not be UTF-8.
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace penrift::text
