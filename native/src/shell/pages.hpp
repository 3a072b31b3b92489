#pragma once
// The program's five pages (src/), embedded by the build into the penrift_shellpages library.

#include <span>

#include "shell/assets.hpp"

namespace penrift::shell {

std::span<const EmbeddedAsset> page_assets();

}  // namespace penrift::shell
