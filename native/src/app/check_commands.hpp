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
#include "install/remove.hpp"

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
// the reports of the shipped tools that have a copy on the machine. Fails, naming it, on a
// folder of copies or hosts that is there but cannot be read.
Answer<std::vector<ToolReport>> check_tools(const std::optional<std::string>& resource,
                                            AppHandle& app);

// remove_tool in its two steps, so that the command line can say the first as soon as it is
// done. First the user's copy goes, and the log says so at once: `removed` holds what went,
// nothing when no copy was there. A package that cannot be read still names its tool by its
// file name, and the user's copy of that name goes.
struct RemovedCopy {
  catalogue::ToolInfo tool;
  std::optional<install::Removed> removed;
};
Answer<RemovedCopy> remove_user_copy(const std::string& resource, AppHandle& app);
// "<tool> was removed from <folder>."
std::string removed_text(const RemovedCopy& done);
// Then every copy of the tool that still loads, read with bounded reads: sentences for the
// user, empty when none is left. What cannot be read is said, and changes nothing of the
// removal.
std::string copies_left_text(const RemovedCopy& done, AppHandle& app);

// The answer after the first step: what went and what stays. With nothing removed, a copy
// that stays elsewhere makes it a failure that names that copy.
Answer<Removal> removal_answer(const RemovedCopy& done, AppHandle& app);

// Both steps.
Answer<Removal> remove_tool(const std::string& resource, AppHandle& app);

}  // namespace penrift::app
