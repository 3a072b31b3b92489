#pragma once
// Who the program is: name, version and the maker's site, and what is formed from the site.

#include <string_view>

#include "app/identity.h"

namespace penrift::app::identity {

inline constexpr std::string_view product_name = PENRIFT_PRODUCT_NAME;
inline constexpr std::string_view version = PENRIFT_VERSION_TEXT;
inline constexpr std::string_view executable_name = PENRIFT_EXECUTABLE_NAME;
inline constexpr std::string_view publisher = PENRIFT_PUBLISHER;
inline constexpr std::string_view app_identifier = PENRIFT_APP_IDENTIFIER;
inline constexpr std::string_view site_origin = PENRIFT_SITE_ORIGIN;

// Addresses handed to the browser must start with this, byte for byte.
inline constexpr std::string_view site_prefix = PENRIFT_SITE_ORIGIN "/";

inline constexpr std::string_view content_security_policy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; connect-src 'self' " PENRIFT_SITE_ORIGIN;

}  // namespace penrift::app::identity
