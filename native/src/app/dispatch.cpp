#include <algorithm>

#include "app/command.hpp"

namespace penrift::app {

void dispatch(CommandTable table, std::string_view name, const json& args, AppHandle& app,
              const Spawn& spawn, Reply reply) {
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
  spawn([body = command->body, args, &app, reply = std::move(reply)] { reply(body(args, app)); });
}

std::expected<std::string, std::string> string_arg(const json& args, std::string_view key,
                                                   std::string_view command) {
  const std::string k(key), c(command);
  const std::string prefix = "invalid args `" + k + "` for command `" + c + "`: ";
  if (!args.is_object() || !args.contains(k))
    return std::unexpected(prefix + "command " + c + " missing required key " + k);
  const json& value = args[k];
  if (!value.is_string())
    return std::unexpected(prefix + "type must be string, but is " + value.type_name());
  return value.get<std::string>();
}

}  // namespace penrift::app
