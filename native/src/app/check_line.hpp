#pragma once
// The command-line jobs of the check and of removing tools:
//
//   --check [--json]          the findings for every installed tool; exit 1 when one of
//                             them says a tool will not show
//   --remove NAME[,NAME...]   removes those tools from the user's extensions folder

#include <expected>
#include <string>
#include <vector>

#include "app/output.hpp"

namespace penrift::app {

int check_job(bool as_json, Output& out);

// Every name is matched before anything is removed: a name no tool has is a usage error,
// its message the answer. Otherwise the answer is the exit status. Each removal's line is
// written as soon as its copy has gone, and the copies that stay on the next.
std::expected<int, std::string> remove_job(const std::vector<std::string>& names, Output& out);

}  // namespace penrift::app
