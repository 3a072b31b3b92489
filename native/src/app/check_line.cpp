/*
 * Carries out the --check and --remove jobs with check_tools and remove_tool, and prints what they
 * answer. run_check_line is the way in: it answers nothing when the arguments are for another job,
 * a message when they are wrong, and otherwise the job's exit status. with_other_copies runs the
 * same check for the listing and adds what it found to each tool.
 */
#include "app/check_line.hpp"

#include <algorithm>
#include <set>

#include "app/check_commands.hpp"
#include "app/command_line.hpp"
#include "app/headless.hpp"
#include "app/records.hpp"
#include "text/utf.hpp"

namespace penrift::app {
namespace {

int failed(const std::string& message) {
  say(message);
  return exit_failed;
}

int check(bool as_json, Output& out) {
  HeadlessApp app;
  const auto reports = logged("check_tools", "", check_tools(std::nullopt, app));
  if (!reports) return failed(reports.error());
  // True for an empty list as well, so a machine without tools exits with 0.
  const bool all_show = std::all_of(reports->begin(), reports->end(),
                                    [](const ToolReport& report) { return report.result.shows(); });
  // JSON is chosen before the empty case, so a program reading it never gets the plain sentence.
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default one would throw.
  if (as_json) {
    out.write(to_json(*reports).dump(-1, ' ', false, json::error_handler_t::replace) + '\n');
  } else if (reports->empty()) {
    out.write("No Penrift tool is installed.\n");
  } else {
    for (const ToolReport& report : *reports) {
      out.write(report.tool.name + '\n');
      for (const check::Finding& finding : report.result.findings)
        out.write("  " + finding.text + '\n');
    }
  }
  return all_show ? exit_ok : exit_failed;
}

// Every name is matched before anything is removed.
std::expected<int, std::string> remove(const std::vector<std::string>& names, Output& out) {
  HeadlessApp app;
  const auto tools = logged("list_tools", "", list_tools(app));
  if (!tools) return failed(tools.error());
  // These point into the vector held by `tools`, which must stay unchanged until the removals are
  // done.
  std::vector<const catalogue::ToolInfo*> chosen;
  std::set<std::string> taken;  // their packages
  for (const std::string& name : names) {
    const auto tool = std::find_if(tools->begin(), tools->end(),
                                   [&](const auto& t) { return is_called(t, name); });
    // Returned as a message and not a status, so run_command_line prints it with the usage text
    // and exits with 2.
    if (tool == tools->end()) return std::unexpected(unknown_tool_text(name));
    // "Tool,tool" finds the same package twice; the second insert fails, so the tool is removed
    // once and not then reported as missing.
    if (taken.insert(tool->resource).second) chosen.push_back(&*tool);
  }
  int status = exit_ok;
  for (const catalogue::ToolInfo* tool : chosen) {
    const auto done = logged("remove_tool", tool->resource, remove_tool(tool->resource, app));
    if (done) {
      out.write(done->text + '\n');
    } else {
      // One failure does not stop the remaining removals, but it settles the exit status.
      out.write(done.error() + '\n');
      status = exit_failed;
    }
  }
  return status;
}

}  // namespace

std::optional<std::expected<int, std::string>> run_check_line(std::span<const std::string> args,
                                                              Output& out) {
  if (args.empty() || (args[0] != "--check" && args[0] != "--remove")) {
    // Catches a line such as "--list --check", which would otherwise reach the general parser and
    // be called an unknown argument.
    const bool named = std::any_of(args.begin(), args.end(), [](const std::string& a) {
      return a == "--check" || a == "--remove";
    });
    if (!named) return std::nullopt;
    return std::unexpected(std::string("--check and --remove go alone (--check may take --json)"));
  }
  if (args[0] == "--check") {
    if (args.size() == 1) return check(false, out);
    if (args.size() == 2 && args[1] == "--json") return check(true, out);
    return std::unexpected(std::string("--check takes only --json"));
  }
  if (args.size() != 2)
    return std::unexpected(
        std::string("--remove takes one list of tool names, separated by commas"));
  const auto names = tool_names(args[1]);
  if (!names) return std::unexpected(std::string("--remove needs tool names, separated by commas"));
  return remove(*names, out);
}

std::vector<ListedTool> with_other_copies(std::vector<catalogue::ToolInfo> tools, AppHandle& app) {
  const auto reports = logged("check_tools", "", check_tools(std::nullopt, app));
  std::vector<ListedTool> listed;
  for (catalogue::ToolInfo& tool : tools) {
    // Stays empty when the check failed, so the tools are still listed; an empty vector means the
    // check ran and found no other copy.
    std::optional<std::vector<OtherCopy>> others;
    if (reports) {
      others.emplace();
      for (const ToolReport& report : *reports) {
        if (report.tool.bundle_id != tool.bundle_id) continue;
        const check::ToolCheck& result = report.result;
        // `ours` and `loaded` are positions in `copies`. With two copies, ours 0 and loaded 1,
        // only copy 1 is listed, with loads true.
        for (std::size_t i = 0; i < result.copies.size(); ++i)
          if (result.ours != i)
            others->push_back({.folder = text::path_utf8(result.copies[i].folder),
                               .version = result.copies[i].version,
                               .place = result.copies[i].place,
                               .loads = result.loaded == i});
      }
    }
    listed.push_back({std::move(tool), std::move(others)});
  }
  return listed;
}

}  // namespace penrift::app
