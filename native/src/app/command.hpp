#pragma once
// The command interface between the pages and the native side: the handle a command body
// receives, the command table's row, and the dispatcher that binds and runs one call.

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "catalogue/user_places.hpp"

namespace penrift::app {

using json = nlohmann::ordered_json;
using CommandResult = std::expected<json, std::string>;

// What the shell (or the headless runner) offers a command body instead of globals.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // The folder that holds the executable; relative resource paths resolve against it.
  virtual std::expected<std::filesystem::path, std::string> resource_dir() const = 0;
  virtual std::string version() const = 0;
  // Where the user's extensions, registry values and log are, resolved once.
  virtual const catalogue::UserPlaces& places() const = 0;
  // Delivered to every window. Callable from any thread.
  virtual void emit(const std::string& event, const json& payload) = 0;
  // Window operations by label; each answers whether the window existed.
  virtual bool show(std::string_view label) = 0;
  virtual bool focus(std::string_view label) = 0;
  virtual bool close(std::string_view label) = 0;
  // Stop is requested when the program is closing: a command that waits for something stops
  // waiting.
  virtual std::stop_token closing() const = 0;
};

enum class RunsOn { main_thread, task_runner };

struct Command {
  std::string_view name;
  RunsOn runs_on;
  std::function<CommandResult(const json& args, AppHandle& app)> body;
};

using CommandTable = std::span<const Command>;
using Reply = std::function<void(CommandResult)>;
// Runs a task on the asynchronous task runner (a worker thread).
using Spawn = std::function<void(std::function<void()>)>;

// The program's commands: the seven of the windows, then check_tools and remove_tool.
CommandTable command_table();

// Runs one call. `reply` is called exactly once: at once, on the calling thread, for a
// rejection or a main-thread command; from the task for a task-runner command, which is
// started through `spawn` while dispatch returns.
void dispatch(CommandTable table, std::string_view name, const json& args, AppHandle& app,
              const Spawn& spawn, Reply reply);

// Binds a text argument, with the dispatcher's missing-key and wrong-type messages.
std::expected<std::string, std::string> string_arg(const json& args, std::string_view key,
                                                   std::string_view command);

}  // namespace penrift::app
