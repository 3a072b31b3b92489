#pragma once
// The program's commands as C++ functions over the records the modules answer with. The
// pages reach them through the command table (app/command_table.cpp), which binds their JSON
// arguments and gives their answers the JSON form of app/records; the command line calls them
// directly, through `logged`, so that a failure is the same line of the log either way.
//
// The seven commands of the windows; check_tools and remove_tool are in app/check_commands.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"
#include "catalogue/hosts.hpp"
#include "catalogue/listing.hpp"
#include "install/install.hpp"
#include "install/update_pass.hpp"

namespace penrift::app {

template <typename T>
using Answer = std::expected<T, std::string>;

// The shipped tools with their status, sorted by name.
Answer<std::vector<catalogue::ToolInfo>> list_tools(AppHandle& app);
std::string app_version(AppHandle& app);
catalogue::HostPresence detect_hosts(AppHandle& app);
// Installs the package of that file name; it may wait for another installer. A previous
// copy that would not go is logged, and said in the answer's `leftover`. `unless_current`:
// nothing is done when, after that wait, the user's copy is of the package's version.
Answer<install::Installed> install_tool(const std::string& resource, AppHandle& app,
                                        bool unless_current = false);
// Only addresses on the maker's site.
Answer<void> open_external(const std::string& url);
// The hand-over from the splash to the main window. Never fails.
void finish_splash(AppHandle& app);
// The start-up update pass: the tools it replaced, its progress as events.
Answer<std::vector<install::UpdateRecord>> scan_and_update(AppHandle& app);

// The log line of a failed command: what ran, the package it was about (may be empty) and
// the message.
void log_failure(std::string_view command, std::string_view resource, std::string_view message);

// `answer`, its failure logged as the dispatcher logs the pages' calls.
template <typename T>
Answer<T> logged(std::string_view command, std::string_view resource, Answer<T> answer) {
  if (!answer) log_failure(command, resource, answer.error());
  return answer;
}

}  // namespace penrift::app
