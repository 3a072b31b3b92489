/*
 * Finds a command by name, runs its body and passes the result to the reply. A main-thread command
 * answers before dispatch returns, while any other is packed into a task for the caller's spawn.
 * Command bodies use string_arg to turn a missing or mistyped argument into an error.
 */
#include <algorithm>

#include "app/command.hpp"
#include "app/commands.hpp"

namespace penrift::app {
namespace {

// The tool a call is about, for the log: its `resource` argument when it has one.
std::string tool_of(const json& args) {
  if (!args.is_object()) return "";
  const auto resource = args.find("resource");
  return resource != args.end() && resource->is_string() ? resource->get<std::string>() : "";
}

// Every failure is logged before it is answered, whichever thread answers.
Reply logging_failures(std::string_view name, const json& args, Reply reply) {
  // The closure owns the name and tool, since it may run after the caller's views are gone.
  return [name = std::string(name), tool = tool_of(args),
          reply = std::move(reply)](CommandResult result) {
    if (!result) log_failure(name, tool, result.error());
    reply(std::move(result));
  };
}

}  // namespace

void dispatch(CommandTable table, std::string_view name, const json& args, AppHandle& app,
              const Spawn& spawn, Reply reply) {
  // Wrapped before the lookup, so that an unknown name is logged too.
  reply = logging_failures(name, args, std::move(reply));
  const auto command =
      std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
  if (command == table.end()) {
    reply(std::unexpected("Command " + std::string(name) + " not found"));
    return;
  }
  if (command->runs_on == RunsOn::main_thread) {
    reply(command->body(args, app));
    return;
  }
  // The task may outlive this call, so it copies the arguments; app is only referenced and must
  // outlive the task.
  spawn([body = command->body, args, &app, reply = std::move(reply)] { reply(body(args, app)); });
}

std::expected<std::string, std::string> string_arg(const json& args, std::string_view key,
                                                   std::string_view command) {
  const std::string k(key), c(command);
  const std::string prefix = "invalid args `" + k + "` for command `" + c + "`: ";
  if (!args.is_object() || !args.contains(k))
    return std::unexpected(prefix + "command " + c + " missing required key " + k);
  // Indexing a const json by a missing key is undefined, so the contains test must come first.
  const json& value = args[k];
  if (!value.is_string())
    return std::unexpected(prefix + "type must be string, but is " + value.type_name());
  return value.get<std::string>();
}

}  // namespace penrift::app
