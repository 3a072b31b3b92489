/*
 * Runs the check and the removals without a window, turning the answers of the commands into lines
 * and an exit status. Removing takes two passes: every name is first resolved to a package, then
 * the packages go one by one. A removal that fails does not stop the next ones, but its failed
 * status stays to the end.
 */
#include "app/check_line.hpp"

#include <algorithm>
#include <set>

#include "app/check_commands.hpp"
#include "app/command_line.hpp"
#include "app/headless.hpp"
#include "app/lock_wait.hpp"
#include "app/log.hpp"
#include "app/records.hpp"
#include "catalogue/packages.hpp"

namespace penrift::app {
namespace {

int failed(const std::string& message) {
  say(message);
  return exit_failed;
}

// The package of the tool `name` names: a shipped tool's, or that of a package that cannot be
// read whose file name gives that name (its installed copy can still be removed).
std::optional<std::string> package_named(const std::string& name,
                                         const std::vector<catalogue::ToolInfo>& tools,
                                         HeadlessApp& app) {
  const auto tool =
      std::find_if(tools.begin(), tools.end(), [&](const auto& t) { return is_called(t, name); });
  if (tool != tools.end()) return tool->resource;
  const auto dir = app.resource_dir();
  if (!dir) return std::nullopt;
  // A folder whose packages cannot be read counts as one without damaged packages, so the name
  // ends up unknown.
  for (const auto& package :
       catalogue::unreadable_packages(*dir).value_or(std::vector<catalogue::UnreadablePackage>{}))
    if (is_called({.name = catalogue::display_name(package.resource)}, name))
      return package.resource;
  return std::nullopt;
}

}  // namespace

int check_job(bool as_json, Output& out) {
  HeadlessApp app;
  const auto reports = logged("check_tools", "", check_tools(std::nullopt, app));
  if (!reports) return failed(reports.error());
  // With no reports all_of is true, so a machine without a tool exits with exit_ok.
  const bool all_show = std::all_of(reports->begin(), reports->end(),
                                    [](const ToolReport& report) { return report.result.shows(); });
  if (as_json) {
    // Bytes that are not valid UTF-8 are replaced; the library's default handler would throw.
    out.write(to_json(*reports).dump(-1, ' ', false, json::error_handler_t::replace) + '\n');
  } else if (reports->empty()) {
    out.write("No Penrift tool is installed.\n");
  } else {
    for (const ToolReport& report : *reports) {
      out.line(report.tool.name);
      for (const check::Finding& finding : report.result.findings) out.line("  " + finding.text);
    }
  }
  return all_show ? exit_ok : exit_failed;
}

std::expected<int, std::string> remove_job(const std::vector<std::string>& names, Output& out) {
  // The handler keeps a reference to `out`, which therefore has to outlive `app`.
  HeadlessApp app(std::nullopt, {.event = on_first_wait([&out] {
                                   log::append("remove_tool", "", waiting_text());
                                   out.line(waiting_text());
                                 }),
                                 .window = {}});
  const auto tools = logged("list_tools", "", list_tools(app));
  if (!tools) return failed(tools.error());
  std::vector<std::string> chosen;  // their packages
  std::set<std::string> taken;
  for (const std::string& name : names) {
    const auto package = package_named(name, *tools, app);
    if (!package) return std::unexpected(unknown_tool_text(name));
    // "Tool,tool" leads to one package twice: the second insert fails, and the package is removed
    // once, in the place of its first mention.
    if (taken.insert(*package).second) chosen.push_back(*package);
  }
  int status = exit_ok;
  for (const std::string& package : chosen) {
    const auto done = logged("remove_tool", package, remove_user_copy(package, app));
    if (!done) {
      out.line(done.error());
      status = exit_failed;
    } else if (done->removed) {
      // Said before anything else is read: whatever follows cannot take it back.
      out.line(removed_text(*done));
      if (const std::string left = copies_left_text(*done, app); !left.empty()) out.line(left);
    } else if (const auto answer = logged("remove_tool", package, removal_answer(*done, app))) {
      // No copy was there to remove, and no other copy stays either; if one does, the branch below
      // reports it as a failure.
      out.line(answer->text);
    } else {
      out.line(answer.error());
      status = exit_failed;
    }
  }
  return status;
}

}  // namespace penrift::app
