// The command table of the pages: each row binds a command's JSON arguments, calls its
// function (app/commands.hpp, app/check_commands.hpp) and gives the answer its JSON form.

#include <optional>
#include <type_traits>

#include "app/check_commands.hpp"
#include "app/command.hpp"
#include "app/commands.hpp"
#include "app/records.hpp"

namespace penrift::app {
namespace {

template <typename T>
CommandResult wire(const Answer<T>& answer) {
  if (!answer) return std::unexpected(answer.error());
  if constexpr (std::is_void_v<T>)
    return nullptr;
  else
    return to_json(*answer);
}

CommandResult list_tools_row(const json&, AppHandle& app) {
  return wire(list_tools(app));
}

CommandResult app_version_row(const json&, AppHandle& app) {
  return app_version(app);
}

CommandResult detect_hosts_row(const json&, AppHandle& app) {
  return to_json(detect_hosts(app));
}

CommandResult install_tool_row(const json& args, AppHandle& app) {
  auto resource = string_arg(args, "resource", "install_tool");
  if (!resource) return std::unexpected(resource.error());
  // The page is answered null: the tool is installed, and a previous copy that would not go
  // is in the log.
  auto installed = install_tool(*resource, app);
  if (!installed) return std::unexpected(installed.error());
  return nullptr;
}

CommandResult open_external_row(const json& args, AppHandle&) {
  auto url = string_arg(args, "url", "open_external");
  if (!url) return std::unexpected(url.error());
  return wire(open_external(*url));
}

CommandResult finish_splash_row(const json&, AppHandle& app) {
  finish_splash(app);
  return nullptr;
}

CommandResult scan_and_update_row(const json&, AppHandle& app) {
  return wire(scan_and_update(app));
}

// Without the key `resource`, every tool with a copy.
CommandResult check_tools_row(const json& args, AppHandle& app) {
  std::optional<std::string> resource;
  if (args.is_object() && args.contains("resource")) {
    auto named = string_arg(args, "resource", "check_tools");
    if (!named) return std::unexpected(named.error());
    resource = std::move(*named);
  }
  return wire(check_tools(resource, app));
}

CommandResult remove_tool_row(const json& args, AppHandle& app) {
  auto resource = string_arg(args, "resource", "remove_tool");
  if (!resource) return std::unexpected(resource.error());
  return wire(remove_tool(*resource, app));
}

const Command table[] = {
    {"list_tools", RunsOn::main_thread, list_tools_row},
    {"app_version", RunsOn::main_thread, app_version_row},
    {"detect_hosts", RunsOn::main_thread, detect_hosts_row},
    // It may wait for another installer: never on the thread the windows run on.
    {"install_tool", RunsOn::task_runner, install_tool_row},
    {"open_external", RunsOn::main_thread, open_external_row},
    {"finish_splash", RunsOn::main_thread, finish_splash_row},
    {"scan_and_update", RunsOn::task_runner, scan_and_update_row},
    // It opens every package and installed manifest and lists the processes: not on the
    // windows' thread.
    {"check_tools", RunsOn::task_runner, check_tools_row},
    // It waits for the install lock like install_tool.
    {"remove_tool", RunsOn::task_runner, remove_tool_row},
};

}  // namespace

CommandTable command_table() {
  return table;
}

}  // namespace penrift::app
