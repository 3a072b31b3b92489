/*
 * Case mapping, folding and trimming run on UTF-16, the form ICU's string functions take: the
 * input is converted from UTF-8, worked on, and converted back, except that same_ignoring_case
 * compares its two folded strings as they are. Where the result can change length, ICU is called
 * twice with the same arguments, first without a buffer to measure, then into a string of just
 * that length. Lengths pass through int32_t, so a text must fit in that range.
 */
#include "text/unicode.hpp"

#include <algorithm>
#include <vector>

#ifdef PENRIFT_SYSTEM_ICU
#include <icu.h>  // the ICU that ships with Windows 10 1903+, C API only
#else
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#endif

namespace penrift::text {
namespace {

std::u16string to_utf16(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                       nullptr, &status);
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  // The measuring call ends with a buffer overflow error, and ICU functions return at once when
  // they are handed a failed status, so it is cleared before the real call.
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), length, nullptr, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  return U_SUCCESS(status) ? out : std::u16string();
}

std::string to_utf8(std::u16string_view utf16) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  const auto* source = reinterpret_cast<const UChar*>(utf16.data());
  const auto count = static_cast<int32_t>(utf16.size());
  u_strToUTF8WithSub(nullptr, 0, &length, source, count, 0xFFFD, nullptr, &status);
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), length, nullptr, source, count, 0xFFFD, nullptr, &status);
  return U_SUCCESS(status) ? out : std::string();
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  const std::u16string source = to_utf16(utf8);
  const auto* src = reinterpret_cast<const UChar*>(source.data());
  const auto count = static_cast<int32_t>(source.size());
  // The root locale: language-neutral full mapping, final sigma included.
  UErrorCode status = U_ZERO_ERROR;
  // Lower-casing can lengthen the text: "İ" is one unit and becomes two, "i" and a combining dot.
  int32_t length = u_strToLower(nullptr, 0, src, count, "", &status);
  std::u16string lower(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strToLower(reinterpret_cast<UChar*>(lower.data()), length, src, count, "", &status);
  return U_SUCCESS(status) ? to_utf8(lower) : std::string(utf8);
}

std::string fold_case(std::string_view utf8) {
  const std::u16string source = to_utf16(utf8);
  const auto* units = reinterpret_cast<const UChar*>(source.data());
  const auto length = static_cast<int32_t>(source.size());
  std::u16string folded;
  folded.reserve(source.size());
  for (int32_t i = 0; i < length;) {
    UChar32 cp;
    U16_NEXT(units, i, length, cp);
    const UChar32 fold = u_foldCase(cp, U_FOLD_CASE_DEFAULT);
    if (U_IS_BMP(fold)) {
      folded += static_cast<char16_t>(fold);
    } else {
      // A fold above U+FFFF needs two units: U+10400 folds to U+10428, appended as D801 DC28.
      folded += static_cast<char16_t>(U16_LEAD(fold));
      folded += static_cast<char16_t>(U16_TRAIL(fold));
    }
  }
  return to_utf8(folded);
}

namespace {

// Full case folding after the Turkish I's are made plain: "İ" (the Turkic capital of "i") and
// "ı" (the Turkic small letter of "I") become "i", so all four letters are one.
std::u16string full_fold(std::string_view utf8) {
  std::u16string source = to_utf16(utf8);
  // This must come before the fold, which would turn "İ" into "i" plus a combining dot and leave
  // "ı" as it is, so neither would equal "i". Both letters are single units, so replacing in place
  // splits no surrogate pair.
  std::replace_if(
      source.begin(), source.end(), [](char16_t unit) { return unit == 0x130 || unit == 0x131; },
      u'i');
  const auto* src = reinterpret_cast<const UChar*>(source.data());
  const auto count = static_cast<int32_t>(source.size());
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strFoldCase(nullptr, 0, src, count, U_FOLD_CASE_DEFAULT, &status);
  std::u16string folded(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), length, src, count, U_FOLD_CASE_DEFAULT,
                &status);
  return U_SUCCESS(status) ? folded : source;
}

}  // namespace

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return full_fold(a) == full_fold(b);
}

std::string trim_white_space(std::string_view utf8) {
  const std::u16string s = to_utf16(utf8);
  const auto* units = reinterpret_cast<const UChar*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 cp;
    // U16_NEXT moves its index past the code point it reads, so it works on a copy and `begin`
    // stays put at the first character to keep.
    U16_NEXT(units, next, length, cp);
    if (!u_isUWhiteSpace(cp)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 cp;
    // Stopping at `begin` keeps the two scans from crossing; a text of white space alone ends with
    // both at `length` and gives an empty string. For " a b " they stop at 1 and 4, leaving "a b".
    U16_PREV(units, begin, previous, cp);
    if (!u_isUWhiteSpace(cp)) break;
    end = previous;
  }
  return to_utf8(std::u16string_view(s).substr(static_cast<std::size_t>(begin),
                                               static_cast<std::size_t>(end - begin)));
}

}  // namespace penrift::text
