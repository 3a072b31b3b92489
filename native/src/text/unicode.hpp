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

// Removes leading and trailing Unicode white space.
std::string trim_white_space(std::string_view utf8);

}  // namespace penrift::text
