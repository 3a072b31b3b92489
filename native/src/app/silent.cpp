#include "app/silent.hpp"

#include <algorithm>

#include "app/command_line.hpp"
#include "app/headless.hpp"
#include "app/lock_wait.hpp"
#include "app/log.hpp"
#include "catalogue/packages.hpp"
#include "text/unicode.hpp"
#include "text/utf.hpp"

namespace penrift::app {
namespace {

// The lines of a run, in the log and on the output, and their counts. Each line is logged
// before it is printed, so an output that fails or stops the process loses none of them.
class Report {
 public:
  explicit Report(Output& out) : out_(out) {}

  void installed(const std::string& tool, bool as_update) {
    line(tool, as_update ? "updated" : "installed");
    ++(as_update ? updated_ : installed_);
  }
  void failed(const std::string& tool, const std::string& message) {
    line(tool, "failed: " + message);
    ++failed_;
  }
  // A failure that belongs to no one tool.
  void step_failed(const std::string& step, const std::string& message) {
    line("", step + " failed: " + message);
    ++failed_;
  }
  // A line about the run, counted nowhere.
  void note(const std::string& text) { line("", text); }
  int finish() {
    line("", std::to_string(installed_) + " installed, " + std::to_string(updated_) + " updated, " +
                 std::to_string(failed_) + " failed");
    return failed_ == 0 ? exit_ok : exit_failed;
  }

 private:
  void line(const std::string& tool, const std::string& text) {
    log::append("silent", tool, text);
    out_.write((tool.empty() ? text : tool + " " + text) + "\n");
  }

  Output& out_;
  int installed_ = 0, updated_ = 0, failed_ = 0;
};

std::string name_of(const json& tool) {
  return tool.value("name", "");
}

// Whether `tool` is one of `names`, letter case aside.
bool is_named(const json& tool, std::span<const std::string> names) {
  const std::string name = name_of(tool);
  return std::any_of(names.begin(), names.end(), [&](const std::string& wanted) {
    return text::same_ignoring_case(text::utf8_lossy(wanted), name);
  });
}

// The first of `names` that no tool has.
const std::string* unknown_name(std::span<const std::string> names, const json& tools) {
  for (const std::string& name : names)
    if (std::none_of(tools.begin(), tools.end(), [&](const json& tool) {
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
  const auto call = [&app](std::string_view command, const json& args = json::object()) {
    return run_to_end(command_table(), command, args, app);
  };

  if (!only.empty()) {
    const CommandResult tools = call("list_tools");
    if (!tools) {
      report.step_failed("tool list", tools.error());
      return report.finish();
    }
    if (const std::string* name = unknown_name(only, *tools))
      return std::unexpected("no shipped tool is named \"" + text::escape_controls(*name) + "\"");
  }

  if (const CommandResult updates = call("scan_and_update"); updates) {
    for (const json& record : *updates) {
      const std::string name = record.value("name", "");
      report.installed(name.empty() ? record.value("bundle_id", "") : name, true);
    }
  } else {
    report.step_failed("update pass", updates.error());
  }

  const CommandResult tools = call("list_tools");
  if (!tools) {
    report.step_failed("tool list", tools.error());
    return report.finish();
  }
  for (const json& tool : *tools) {
    const std::string status = tool.value("status", "");
    if (status != "new" && status != "upd") continue;
    if (!only.empty() && !is_named(tool, only)) continue;
    if (const CommandResult done = call("install_tool", {{"resource", tool.value("resource", "")}}))
      report.installed(name_of(tool), status == "upd");
    else
      report.failed(name_of(tool), done.error());
  }
  // A name given with --only is one the list shows, so such a package was not asked for.
  if (only.empty()) report_unreadable(app, report);
  return report.finish();
}

}  // namespace penrift::app
