#pragma once
// The tool list as a terminal shows it: one tool a line with its name, version, hosts and
// status, in aligned columns.

#include <string>

#include "app/command.hpp"

namespace penrift::app {

// `tools` is list_tools' answer. The status reads as on the main window: "New", "Update",
// "Installed". A tool with the key "other_copies" has a line below it for each.
std::string tool_table(const json& tools);

}  // namespace penrift::app
