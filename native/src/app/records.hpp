#pragma once
// The records the modules answer with, as the JSON objects the pages read: keys are the field
// names, in the order the pages expect.

#include "app/command.hpp"
#include "catalogue/hosts.hpp"
#include "catalogue/listing.hpp"
#include "install/update_pass.hpp"

namespace penrift::app {

json to_json(const catalogue::ToolInfo& tool);
json to_json(const catalogue::HostPresence& hosts);
json to_json(const install::UpdateRecord& record);
json to_json(const install::SplashProgress& progress);

}  // namespace penrift::app
