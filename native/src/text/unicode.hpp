#pragma once
// Unicode case mapping and white space, from ICU.

#include <string>
#include <string_view>

namespace penrift::text {

// The full Unicode lower-case mapping (context rules such as the final sigma included).
// Input must be valid UTF-8.
std::string to_lower(std::string_view utf8);

// Unicode simple case folding, code point by code point: two names that a case-insensitive
// file system takes for one fold to the same text. Input must be valid UTF-8.
std::string fold_case(std::string_view utf8);

// Whether two names are the same when letter case does not matter: equal under full Unicode
// case folding (so "STRASSE" is "straße" and "ſ" is "s"), the Turkish letters counted as
// their language has them too: "İ" is the capital of "i", and "ı" the small letter of "I", so
// "I", "i", "İ" and "ı" are all one letter. Input must be valid UTF-8.
bool same_ignoring_case(std::string_view a, std::string_view b);

// Removes leading and trailing Unicode white space.
std::string trim_white_space(std::string_view utf8);

}  // namespace penrift::text
