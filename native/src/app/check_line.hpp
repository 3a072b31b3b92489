#pragma once
// The command-line jobs of the check and of removing tools, and what --list adds for the
// other copies of a tool:
//
//   --check [--json]          the findings for every installed tool; exit 1 when one of
//                             them says a tool will not show
//   --remove NAME[,NAME...]   removes those tools from the user's extensions folder

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/command.hpp"
#include "app/output.hpp"
#include "app/tool_table.hpp"

namespace penrift::app {

// The exit status of --check or --remove when `args` ask for one of them; nothing when they
// ask for neither. Wrong arguments are the usage message, and nothing was changed.
std::optional<std::expected<int, std::string>> run_check_line(std::span<const std::string> args,
                                                              Output& out);

// The tools of list_tools with the copies of their bundles other than the installer's, each
// with its folder, version and whether the hosts load it; unknown when the check fails.
std::vector<ListedTool> with_other_copies(std::vector<catalogue::ToolInfo> tools, AppHandle& app);

}  // namespace penrift::app
