#include "app/silent.hpp"

#include <algorithm>

#include "app/command_line.hpp"
#include "app/commands.hpp"
#include "app/headless.hpp"
#include "app/lock_wait.hpp"
#include "app/log.hpp"
#include "catalogue/packages.hpp"

namespace penrift::app {
namespace {

// The lines of a run, in the log and on the output, and their counts. Each line is logged
// before it is printed, so an output that fails or stops the process loses none of them.
class Report {
 public:
  explicit Report(Output& out) : out_(out) {}

  // A previous copy that would not go is said on the same line: the tool is installed.
  void installed(const std::string& tool, bool as_update,
                 const std::optional<std::string>& leftover) {
    const std::string done = as_update ? "updated" : "installed";
    line(tool, leftover ? done + "; " + *leftover : done);
    ++(as_update ? updated_ : installed_);
  }
  void failed(const std::string& tool, const std::string& message) {
    line(tool, "failed: " + message);
    count_failure(message);
  }
  // A failure that belongs to no one tool.
  void step_failed(const std::string& step, const std::string& message) {
    line("", step + " failed: " + message);
    count_failure(message);
  }
  // A line about the run, counted nowhere.
  void note(const std::string& text) { line("", text); }
  int finish() {
    line("", std::to_string(installed_) + " installed, " + std::to_string(updated_) + " updated, " +
                 std::to_string(failed_) + " failed");
    if (failed_ == 0) return exit_ok;
    // Deployment tools retry a run that another installer kept waiting.
    return gave_up_waiting_ ? exit_busy : exit_failed;
  }

 private:
  void count_failure(const std::string& message) {
    ++failed_;
    if (message == busy_text()) gave_up_waiting_ = true;
  }
  void line(const std::string& tool, const std::string& text) {
    log::append("silent", tool, text);
    out_.line(tool.empty() ? text : tool + " " + text);
  }

  Output& out_;
  int installed_ = 0, updated_ = 0, failed_ = 0;
  bool gave_up_waiting_ = false;
};

// Whether `tool` is one of `names`, letter case aside.
bool is_named(const catalogue::ToolInfo& tool, std::span<const std::string> names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& wanted) { return is_called(tool, wanted); });
}

// The first of `names` that no tool has.
const std::string* unknown_name(std::span<const std::string> names,
                                const std::vector<catalogue::ToolInfo>& tools) {
  for (const std::string& name : names)
    if (std::none_of(tools.begin(), tools.end(), [&](const catalogue::ToolInfo& tool) {
          return is_named(tool, {&name, 1});
        }))
      return &name;
  return nullptr;
}

// The shipped packages that the tool list leaves out because they cannot be read, by file
// name: each is a tool that was not installed.
void report_unreadable(HeadlessApp& app, Report& report) {
  const auto resource_dir = app.resource_dir();
  if (!resource_dir) return;  // the tool list failed on it already
  auto packages = catalogue::unreadable_packages(*resource_dir)
                      .value_or(std::vector<catalogue::UnreadablePackage>{});
  std::sort(packages.begin(), packages.end(),
            [](const auto& a, const auto& b) { return a.resource < b.resource; });
  for (const catalogue::UnreadablePackage& package : packages)
    report.failed(package.resource, package.reason);
}

}  // namespace

std::expected<int, std::string> silent_install(std::span<const std::string> only, Output& out) {
  Report report(out);
  HeadlessApp app(std::nullopt, {.event = on_first_wait([&report] { report.note(waiting_text()); }),
                                 .window = {}});

  if (!only.empty()) {
    const auto tools = logged("list_tools", "", list_tools(app));
    if (!tools) {
      report.step_failed("tool list", tools.error());
      return report.finish();
    }
    if (const std::string* name = unknown_name(only, *tools))
      return std::unexpected(unknown_tool_text(*name));
  }

  if (const auto updates = logged("scan_and_update", "", scan_and_update(app)); updates) {
    for (const install::UpdateRecord& record : *updates)
      report.installed(record.name.empty() ? record.bundle_id : record.name, true, record.leftover);
  } else {
    report.step_failed("update pass", updates.error());
  }

  const auto tools = logged("list_tools", "", list_tools(app));
  if (!tools) {
    report.step_failed("tool list", tools.error());
    return report.finish();
  }
  for (const catalogue::ToolInfo& tool : *tools) {
    if (tool.status == catalogue::ToolStatus::up_to_date) continue;
    if (!only.empty() && !is_named(tool, only)) continue;
    const bool as_update = tool.status == catalogue::ToolStatus::update_available;
    // Decided again under the install lock: a run of another installer that held it may have
    // installed this very package, which then counts as up to date.
    const auto done = logged("install_tool", tool.resource, install_tool(tool.resource, app, true));
    if (!done)
      report.failed(tool.name, done.error());
    else if (!done->done_meanwhile)
      report.installed(tool.name, as_update, done->leftover);
  }
  // A name given with --only is one the list shows, so such a package was not asked for.
  if (only.empty()) report_unreadable(app, report);
  return report.finish();
}

}  // namespace penrift::app
