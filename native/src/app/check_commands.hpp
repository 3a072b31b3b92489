#pragma once
// The commands of the "Not showing up?" check and of removing a tool, wired to the check
// module and the installer:
//
//   check_tools {resource?}  the findings for the tool of that package, or for every shipped
//                            tool with a copy on the machine
//   remove_tool {resource}   removes the user's copy of that package's tool

#include <optional>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "catalogue/listing.hpp"
#include "check/check.hpp"

namespace penrift::app {

// One shipped tool and what the check found for it.
struct ToolReport {
  catalogue::ToolInfo tool;
  check::ToolCheck result;
};

// What removing a tool did, in a sentence for the user.
struct Removal {
  bool removed = false;
  std::string folder;  // the folder that went, as UTF-8; empty when nothing was removed
  std::string text;
};

// With a package's file name, the report of its tool even when no copy exists; without one,
// the reports of the shipped tools that have a copy on the machine.
Answer<std::vector<ToolReport>> check_tools(const std::optional<std::string>& resource,
                                            AppHandle& app);
Answer<Removal> remove_tool(const std::string& resource, AppHandle& app);

}  // namespace penrift::app
