#include "app/check_commands.hpp"

#include <algorithm>

#include "app/lock_wait.hpp"
#include "app/log.hpp"
#include "catalogue/listing.hpp"
#include "check/check.hpp"
#include "install/install.hpp"
#include "install/remove.hpp"
#include "text/utf.hpp"

namespace penrift::app {
namespace {

json to_json(const check::Copy& copy, bool loads, bool ours) {
  return {{"folder", text::path_utf8(copy.folder)},
          {"version", copy.version},
          {"place", copy.place == check::Place::system ? "system" : "user"},
          {"loads", loads},
          {"ours", ours}};
}

json to_json(const catalogue::ToolInfo& tool, const check::ToolCheck& result) {
  json copies = json::array();
  for (std::size_t i = 0; i < result.copies.size(); ++i)
    copies.push_back(to_json(result.copies[i], result.loaded == i, result.ours == i));
  json findings = json::array();
  for (const check::Finding& f : result.findings)
    findings.push_back({{"kind", f.kind}, {"blocks", f.blocks}, {"text", f.text}});
  return {{"name", tool.name},         {"bundle_id", tool.bundle_id},
          {"resource", tool.resource}, {"shows", result.shows()},
          {"copies", copies},          {"findings", findings}};
}

std::expected<std::vector<catalogue::ToolInfo>, std::string> shipped(AppHandle& app) {
  auto base = app.resource_dir();
  if (!base) return std::unexpected(base.error());
  return catalogue::list_tools(app.places(), *base);
}

// The shipped tool of the package a page or the command line named.
std::expected<catalogue::ToolInfo, std::string> tool_of(const json& args, AppHandle& app,
                                                        std::string_view command) {
  auto resource = string_arg(args, "resource", command);
  if (!resource) return std::unexpected(resource.error());
  if (auto checked = install::check_resource_name(*resource); !checked)
    return std::unexpected(checked.error());
  auto tools = shipped(app);
  if (!tools) return std::unexpected(tools.error());
  const auto found = std::find_if(tools->begin(), tools->end(),
                                  [&](const auto& tool) { return tool.resource == *resource; });
  if (found == tools->end()) return std::unexpected("no shipped tool has the package " + *resource);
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

CommandResult check_tools(const json& args, AppHandle& app) {
  const bool one = args.is_object() && args.contains("resource");
  std::vector<catalogue::ToolInfo> tools;
  if (one) {
    auto tool = tool_of(args, app, "check_tools");
    if (!tool) return std::unexpected(tool.error());
    tools.push_back(std::move(*tool));
  } else {
    auto all = shipped(app);
    if (!all) return std::unexpected(all.error());
    tools = std::move(*all);
  }
  const check::Machine machine = check::read_machine(app.places());
  json answer = json::array();
  for (const catalogue::ToolInfo& tool : tools) {
    const check::ToolCheck result = check::check_tool({tool.name, tool.bundle_id}, machine);
    if (one || !result.copies.empty()) answer.push_back(to_json(tool, result));
  }
  return answer;
}

// Only the copy the installer put into the user's folder goes; a copy for all users stays,
// and the answer says so.
CommandResult remove_tool(const json& args, AppHandle& app) {
  auto tool = tool_of(args, app, "remove_tool");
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
    return json{{"removed", false},
                {"folder", ""},
                {"text", tool->name + " is not installed; nothing was removed."}};
  }
  const std::string folder = text::path_utf8((*removed)->folder);
  log::append("remove_tool", tool->name,
              ((*removed)->link ? "removed the link " : "removed ") + folder);
  std::string said = tool->name + " was removed from " + folder + ".";
  if (!for_all.empty()) said += " " + for_all;
  return json{{"removed", true}, {"folder", folder}, {"text", said}};
}

}  // namespace penrift::app
