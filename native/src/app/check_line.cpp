#include "app/check_line.hpp"

#include <iostream>
#include <set>

#include "app/command_line.hpp"
#include "app/headless.hpp"
#include "app/identity.hpp"
#include "text/utf.hpp"

namespace penrift::app {
namespace {

CommandResult call(std::string_view command, const json& args = json::object()) {
  HeadlessApp app;
  return run_to_end(command_table(), command, args, app);
}

int failed(const std::string& message) {
  std::cerr << identity::executable_name << ": " << message << '\n';
  return exit_failed;
}

int check(bool as_json) {
  const CommandResult checks = call("check_tools");
  if (!checks) return failed(checks.error());
  bool all_show = true;
  for (const json& tool : *checks) all_show = all_show && tool.value("shows", false);
  if (as_json) {
    std::cout << checks->dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  } else if (checks->empty()) {
    std::cout << "No Penrift tool is installed.\n";
  } else {
    for (const json& tool : *checks) {
      std::cout << tool.value("name", "") << '\n';
      for (const json& finding : tool.value("findings", json::array()))
        std::cout << "  " << finding.value("text", "") << '\n';
    }
  }
  return all_show ? exit_ok : exit_failed;
}

// Every name is matched before anything is removed.
std::expected<int, std::string> remove(const std::vector<std::string>& names) {
  const CommandResult tools = call("list_tools");
  if (!tools) return failed(tools.error());
  std::vector<std::pair<std::string, std::string>> chosen;  // name, resource
  std::set<std::string> taken;
  for (const std::string& name : names) {
    const auto tool = std::find_if(tools->begin(), tools->end(), [&](const json& t) {
      return text::ascii_lower(t.value("name", "")) == text::ascii_lower(name);
    });
    if (tool == tools->end()) return std::unexpected("no shipped tool is named \"" + name + "\"");
    if (taken.insert(tool->value("resource", "")).second)
      chosen.emplace_back(tool->value("name", ""), tool->value("resource", ""));
  }
  int status = exit_ok;
  for (const auto& [name, resource] : chosen) {
    const CommandResult done = call("remove_tool", {{"resource", resource}});
    if (done) {
      std::cout << done->value("text", "") << '\n';
    } else {
      std::cout << done.error() << '\n';
      status = exit_failed;
    }
  }
  return status;
}

}  // namespace

std::optional<std::expected<int, std::string>> run_check_line(std::span<const std::string> args) {
  if (args.empty() || (args[0] != "--check" && args[0] != "--remove")) {
    const bool named = std::any_of(args.begin(), args.end(), [](const std::string& a) {
      return a == "--check" || a == "--remove";
    });
    if (!named) return std::nullopt;
    return std::unexpected(std::string("--check and --remove go alone (--check may take --json)"));
  }
  if (args[0] == "--check") {
    if (args.size() == 1) return check(false);
    if (args.size() == 2 && args[1] == "--json") return check(true);
    return std::unexpected(std::string("--check takes only --json"));
  }
  if (args.size() != 2)
    return std::unexpected(
        std::string("--remove takes one list of tool names, separated by commas"));
  const auto names = tool_names(args[1]);
  if (!names) return std::unexpected(std::string("--remove needs tool names, separated by commas"));
  return remove(*names);
}

void add_other_copies(json& tools) {
  const CommandResult checks = call("check_tools");
  if (!checks) return;
  for (json& tool : tools) {
    json others = json::array();
    for (const json& checked : *checks) {
      if (checked.value("bundle_id", "") != tool.value("bundle_id", "")) continue;
      for (const json& copy : checked.value("copies", json::array()))
        if (!copy.value("ours", false))
          others.push_back({{"folder", copy.value("folder", "")},
                            {"version", copy.value("version", "")},
                            {"place", copy.value("place", "")},
                            {"loads", copy.value("loads", false)}});
    }
    tool["other_copies"] = std::move(others);
  }
}

}  // namespace penrift::app
