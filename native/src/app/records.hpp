#pragma once
// The records the commands answer with, as the JSON objects the pages read: keys are the field
// names, in the order the pages expect. The only place where a record becomes JSON.

#include <string_view>
#include <vector>

#include "app/check_commands.hpp"
#include "app/command.hpp"
#include "app/tool_table.hpp"
#include "catalogue/hosts.hpp"
#include "catalogue/listing.hpp"
#include "install/update_pass.hpp"

namespace penrift::app {

// The status as the pages compare it: "new", "upd" or "ok".
std::string_view status_text(catalogue::ToolStatus status);

json to_json(const catalogue::ToolInfo& tool);
json to_json(const catalogue::HostPresence& hosts);
json to_json(const install::UpdateRecord& record);
json to_json(const install::SplashProgress& progress);
json to_json(const ToolReport& report);
json to_json(const Removal& removal);
json to_json(const ListedTool& listed);

template <typename T>
json to_json(const std::vector<T>& items) {
  json array = json::array();
  for (const T& item : items) array.push_back(to_json(item));
  return array;
}

}  // namespace penrift::app
