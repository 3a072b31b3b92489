#include "app/silent.hpp"

#include <set>

#include "app/command_line.hpp"
#include "app/headless.hpp"
#include "app/lock_wait.hpp"
#include "app/log.hpp"
#include "text/utf.hpp"

namespace penrift::app {
namespace {

// The lines of a run, on the output and in the log, and their counts.
class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}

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
    out_ << (tool.empty() ? text : tool + " " + text) << std::endl;
    log::append("silent", tool, text);
  }

  std::ostream& out_;
  int installed_ = 0, updated_ = 0, failed_ = 0;
};

std::string name_of(const json& tool) {
  return tool.value("name", "");
}

// The first of `names` that no tool has.
const std::string* unknown_name(std::span<const std::string> names, const json& tools) {
  std::set<std::string> known;
  for (const json& tool : tools) known.insert(text::ascii_lower(name_of(tool)));
  for (const std::string& name : names)
    if (!known.contains(text::ascii_lower(name))) return &name;
  return nullptr;
}

}  // namespace

std::expected<int, std::string> silent_install(std::span<const std::string> only,
                                               std::ostream& out) {
  Report report(out);
  HeadlessApp app(std::nullopt,
                  {.event = on_first_wait([&report] { report.note(waiting_text()); })});
  const auto call = [&app](std::string_view command, const json& args = json::object()) {
    return run_to_end(command_table(), command, args, app);
  };
  std::set<std::string> wanted;
  for (const std::string& name : only) wanted.insert(text::ascii_lower(name));

  if (!wanted.empty()) {
    const CommandResult tools = call("list_tools");
    if (!tools) {
      report.step_failed("tool list", tools.error());
      return report.finish();
    }
    if (const std::string* name = unknown_name(only, *tools))
      return std::unexpected("no shipped tool is named \"" + *name + "\"");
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
    if (!wanted.empty() && !wanted.contains(text::ascii_lower(name_of(tool)))) continue;
    if (const CommandResult done = call("install_tool", {{"resource", tool.value("resource", "")}}))
      report.installed(name_of(tool), status == "upd");
    else
      report.failed(name_of(tool), done.error());
  }
  return report.finish();
}

}  // namespace penrift::app
