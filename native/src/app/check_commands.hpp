#pragma once
// The commands of the "Not showing up?" check and of removing a tool, wired to the check
// module and the installer:
//
//   check_tools {resource?}  the findings for the tool of that package, or for every shipped
//                            tool with a copy on the machine
//   remove_tool {resource}   removes the user's copy of that package's tool

#include "app/command.hpp"

namespace penrift::app {

CommandResult check_tools(const json& args, AppHandle& app);
CommandResult remove_tool(const json& args, AppHandle& app);

}  // namespace penrift::app
