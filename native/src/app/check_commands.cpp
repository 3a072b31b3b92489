#include "app/check_commands.hpp"

#include <algorithm>

#include "app/lock_wait.hpp"
#include "app/log.hpp"
#include "install/install.hpp"
#include "install/remove.hpp"
#include "text/utf.hpp"

namespace penrift::app {
namespace {

// The shipped tool of the package a page or the command line named.
Answer<catalogue::ToolInfo> tool_of(const std::string& resource, AppHandle& app) {
  if (auto checked = install::check_resource_name(resource); !checked)
    return std::unexpected(checked.error());
  auto tools = list_tools(app);
  if (!tools) return std::unexpected(tools.error());
  const auto found = std::find_if(tools->begin(), tools->end(),
                                  [&](const auto& tool) { return tool.resource == resource; });
  if (found == tools->end()) return std::unexpected("no shipped tool has the package " + resource);
  return *found;
}

std::string system_folders_of(const check::ToolCheck& result) {
  std::string folders;
  for (const check::Copy& copy : result.copies)
    if (copy.place == check::Place::system)
      folders += (folders.empty() ? "" : ", ") + text::path_utf8(copy.folder);
  return folders;
}

}  // namespace

Answer<std::vector<ToolReport>> check_tools(const std::optional<std::string>& resource,
                                            AppHandle& app) {
  std::vector<catalogue::ToolInfo> tools;
  if (resource) {
    auto tool = tool_of(*resource, app);
    if (!tool) return std::unexpected(tool.error());
    tools.push_back(std::move(*tool));
  } else {
    auto all = list_tools(app);
    if (!all) return std::unexpected(all.error());
    tools = std::move(*all);
  }
  const check::Machine machine = check::read_machine(app.places());
  std::vector<ToolReport> reports;
  for (catalogue::ToolInfo& tool : tools) {
    check::ToolCheck result = check::check_tool({tool.name, tool.bundle_id}, machine);
    if (resource || !result.copies.empty()) reports.push_back({std::move(tool), std::move(result)});
  }
  return reports;
}

// Only the copy the installer put into the user's folder goes; a copy for all users stays,
// and the answer says so.
Answer<Removal> remove_tool(const std::string& resource, AppHandle& app) {
  auto tool = tool_of(resource, app);
  if (!tool) return std::unexpected(tool.error());
  auto removed = install::remove_installed(app.places(), tool->bundle_id, lock_wait(app));
  if (!removed) return std::unexpected("cannot remove " + tool->name + ": " + removed.error());
  const check::ToolCheck left =
      check::check_tool({tool->name, tool->bundle_id}, check::read_machine(app.places()));
  const std::string system = system_folders_of(left);
  const std::string for_all = system.empty() ? ""
                                             : "A copy for all users stays in " + system +
                                                   "; an administrator must remove it.";
  if (!*removed) {
    if (!system.empty())
      return std::unexpected(tool->name + " is installed for all users only, in " + system +
                             "; an administrator must remove it.");
    return Removal{.removed = false,
                   .folder = "",
                   .text = tool->name + " is not installed; nothing was removed."};
  }
  const std::string folder = text::path_utf8((*removed)->folder);
  log::append("remove_tool", tool->name,
              ((*removed)->link ? "removed the link " : "removed ") + folder);
  if ((*removed)->leftover) log::append("remove_tool", tool->name, *(*removed)->leftover);
  std::string said = tool->name + " was removed from " + folder + ".";
  if (!for_all.empty()) said += " " + for_all;
  return Removal{.removed = true, .folder = folder, .text = said};
}

}  // namespace penrift::app
