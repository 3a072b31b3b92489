/*
 * Cuts an address into views of the caller's text, valid only as long as that text: origin_end()
 * finds where the authority stops, url_origin() returns what comes before and url_path() what
 * follows.
 */
#include "shell/url.hpp"

#include <algorithm>
#include <cctype>

namespace penrift::shell {
namespace {

bool is_scheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// Where the authority ends, or npos when the address has none.
std::size_t origin_end(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos || !is_scheme(url.substr(0, separator)))
    return std::string_view::npos;
  const std::size_t authority = separator + 3;
  return std::min(url.find_first_of("/?#", authority), url.size());
}

}  // namespace

std::string_view url_origin(std::string_view url) {
  const std::size_t end = origin_end(url);
  return end == std::string_view::npos ? std::string_view() : url.substr(0, end);
}

std::string_view url_path(std::string_view url) {
  const std::size_t start = origin_end(url);
  if (start == std::string_view::npos) return {};
  const std::string_view rest = url.substr(start);
  // "/a?b" gives "/a"; an address that ends at its host gives an empty path, not "/".
  return rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
}

}  // namespace penrift::shell
