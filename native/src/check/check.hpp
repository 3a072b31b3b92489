#pragma once
// Why an installed tool does not show in its host application, as findings a designer can
// act on: another copy wins, no installed host accepts it, debug mode is off, the host runs
// and must be restarted, or nothing is wrong. Pure logic over what `read_machine` read.

#include <optional>
#include <string>
#include <vector>

#include "check/host_list.hpp"
#include "check/machine.hpp"

namespace penrift::check {

struct Finding {
  std::string kind;  // "other_copy_wins", "no_host_accepts", "debug_mode_off", ...
  bool blocks;       // the tool will not show as it is
  std::string text;  // one plain sentence
};

struct Tool {
  std::string name;
  std::string bundle_id;
};

struct ToolCheck {
  std::vector<Copy> copies;           // every copy of the bundle id, in the order hosts find them
  std::optional<std::size_t> loaded;  // the one the hosts load
  std::optional<std::size_t> ours;    // the one the installer put there
  // Folders named after the bundle whose manifest cannot be read: copies of it, most likely.
  std::vector<UnreadableCopy> unreadable;
  std::vector<Finding> findings;

  bool shows() const;
};

ToolCheck check_tool(const Tool& tool, const Machine& machine);

// "Illustrator 2024 or later", "InDesign 2023 to 2025": a range in the words of the user,
// with versions where a bound is not the start of a year's release.
std::string range_words(const HostFacts& host, const std::optional<VersionRange>& range);

}  // namespace penrift::check
