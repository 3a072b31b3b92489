#pragma once
// Switches on the CEP debug mode for the current user: PlayerDebugMode = "1" under
// Software\Adobe\CSXS.9 to CSXS.16.

#include <expected>
#include <string>

namespace penrift::install {

std::expected<void, std::string> enable_debug_mode();

}  // namespace penrift::install
