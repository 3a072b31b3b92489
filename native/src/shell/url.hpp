#pragma once
// The two parts of an address the shell looks at: its origin and its path.

#include <string_view>

namespace penrift::shell {

// "scheme://authority" of an absolute address (everything before the path, query or
// fragment), or empty when the address has no authority.
std::string_view url_origin(std::string_view url);

// The path of an absolute address, without query and fragment; empty when it has none.
std::string_view url_path(std::string_view url);

}  // namespace penrift::shell
