#pragma once
// The tool list as a terminal shows it: one tool a line with its name, version, hosts and
// status, in aligned columns, and below it the other copies of its bundle.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalogue/listing.hpp"
#include "check/copies.hpp"

namespace penrift::app {

// A copy of a tool's bundle other than the one the installer put there.
struct OtherCopy {
  std::string folder;  // UTF-8
  std::string version;
  check::Place place = check::Place::user;
  bool loads = false;  // the hosts load this one
};

// A tool of --list; the other copies are unknown when the check could not run.
struct ListedTool {
  catalogue::ToolInfo tool;
  std::optional<std::vector<OtherCopy>> other_copies;
};

// The status reads as on the main window: "New", "Update", "Installed". What was read from
// disk (names, versions, folders) has its controls escaped (text::escape_controls).
std::string tool_table(std::span<const ListedTool> tools);

}  // namespace penrift::app
