#include "app/records.hpp"

namespace penrift::app {

json to_json(const catalogue::ToolInfo& tool) {
  return {{"name", tool.name},   {"bundle_id", tool.bundle_id}, {"version", tool.version},
          {"hosts", tool.hosts}, {"status", tool.status},       {"resource", tool.resource}};
}

json to_json(const catalogue::HostPresence& hosts) {
  return {{"illustrator", hosts.illustrator}, {"indesign", hosts.indesign}};
}

json to_json(const install::UpdateRecord& record) {
  return {{"name", record.name},
          {"bundle_id", record.bundle_id},
          {"from_version", record.from_version},
          {"to_version", record.to_version}};
}

json to_json(const install::SplashProgress& progress) {
  return {{"phase", progress.phase},
          {"index", progress.index},
          {"total", progress.total},
          {"name", progress.name}};
}

}  // namespace penrift::app
