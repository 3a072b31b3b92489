#include "app/command_line.hpp"

#include <expected>
#include <iostream>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/check_line.hpp"
#include "app/commands.hpp"
#include "app/headless.hpp"
#include "app/identity.hpp"
#include "app/log.hpp"
#include "app/output.hpp"
#include "app/records.hpp"
#include "app/silent.hpp"
#include "app/tool_table.hpp"
#include "text/unicode.hpp"
#include "text/utf.hpp"

namespace penrift::app {

// "A, b" gives "A" and "b"; an empty name is refused.
std::optional<std::vector<std::string>> tool_names(const std::string& list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    std::string name = list.substr(start, comma - start);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (name.empty()) return std::nullopt;
    names.push_back(std::move(name));
    if (comma == list.size()) return names;
    start = comma + 1;
  }
}

bool is_called(const catalogue::ToolInfo& tool, const std::string& given) {
  return text::same_ignoring_case(text::utf8_lossy(given), tool.name);
}

std::string unknown_tool_text(const std::string& given) {
  return "no shipped tool is named \"" + text::escape_controls(given) + "\"";
}

void say(const std::string& message) {
  std::cerr << identity::executable_name << ": " << message << '\n';
}

namespace {

enum class Job { silent, list, version, help };

struct Request {
  Job job;
  std::vector<std::string> only;  // --silent: the tools to install, empty for all
  bool json = false;              // --list: as JSON
};

std::string usage_text() {
  std::string text =
      "Usage: penrift-installer [--silent [--only NAME[,NAME...]] | --list [--json] |\n"
      "                          --check [--json] | --remove NAME[,NAME...] |\n"
      "                          --version | --help]\n"
      "\n"
      "Without arguments Penrift Installer opens its window. With one of these it shows no\n"
      "window, asks nothing, runs one job and exits:\n"
      "\n"
      "  --silent                update the installed tools as every start does, then install\n"
      "                          every tool that is new or has an update, one after another\n"
      "  --only NAME[,NAME...]   with --silent: only the tools named, as --list shows them\n"
      "                          (letter case does not matter)\n"
      "  --list                  list the tools: name, version, hosts, status\n"
      "  --json                  with --list or --check: as JSON\n"
      "  --check                 say for every installed tool whether Illustrator and InDesign\n"
      "                          will show it, and if not, why and what to do\n"
      "  --remove NAME[,NAME...] remove these tools from your own extensions folder (a copy\n"
      "                          installed for all users stays: an administrator removes it)\n"
      "  --version               print the version\n"
      "  --help                  print this text\n"
      "\n"
      "It installs for the user who runs it, into that user's own folders, and needs no\n"
      "administrator rights: run by an administrator, it installs for that administrator\n"
      "only. To install for a user, run it as that user.\n"
      "\n"
      "Exit status: 0 done; 1 a tool failed or a package is damaged (the others are\n"
      "installed), the tools could not be read, --check found a tool that will not show, a\n"
      "removal failed, or the output could not be written; 2 wrong arguments (nothing was\n"
      "changed); " +
      std::to_string(exit_busy) +
      " another Penrift Installer kept the install waiting (try\n"
      "again later).\n";
  if (const auto file = log::path())
    text += "Log (every silent run, every failure): " + text::path_utf8(*file) + "\n";
  return text;
}

constexpr std::pair<std::string_view, Job> jobs[] = {
    {"--silent", Job::silent},
    {"--list", Job::list},
    {"--version", Job::version},
    {"--help", Job::help},
};

std::optional<Job> job_of(std::string_view arg) {
  for (const auto& [name, job] : jobs)
    if (name == arg) return job;
  return std::nullopt;
}

std::expected<Request, std::string> parse(std::span<const std::string> args) {
  std::optional<Job> job;
  std::optional<std::vector<std::string>> only;
  bool json = false;
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::optional<Job> named_job = job_of(arg);
    if (!named_job && arg != "--only" && arg != "--json")
      return std::unexpected("unknown argument \"" + text::escape_controls(arg) + "\"");
    if (!seen.insert(arg).second) return std::unexpected(arg + " is given more than once");
    if (arg == "--only") {
      if (i + 1 == args.size() || !(only = tool_names(args[++i])))
        return std::unexpected(std::string("--only needs tool names, separated by commas"));
    } else if (arg == "--json") {
      json = true;
    } else if (job) {
      return std::unexpected(std::string("give only one of --silent, --list, --version, --help"));
    } else {
      job = named_job;
    }
  }
  if (!job) return std::unexpected(std::string("give one of --silent, --list, --version, --help"));
  if (only && job != Job::silent) return std::unexpected(std::string("--only goes with --silent"));
  if (json && job != Job::list) return std::unexpected(std::string("--json goes with --list"));
  return Request{*job, only.value_or(std::vector<std::string>{}), json};
}

int usage_error(const std::string& message) {
  std::cerr << identity::executable_name << ": " << message << "\n\n" << usage_text();
  return exit_usage;
}

int list(bool as_json, Output& out) {
  HeadlessApp app;
  auto tools = logged("list_tools", "", list_tools(app));
  if (!tools) {
    say(tools.error());
    return exit_failed;
  }
  const std::vector<ListedTool> listed = with_other_copies(std::move(*tools), app);
  if (as_json)
    out.write(to_json(listed).dump(-1, ' ', false, json::error_handler_t::replace) + '\n');
  else
    out.write(tool_table(listed));
  return exit_ok;
}

int run(const Request& request, Output& out) {
  switch (request.job) {
    case Job::silent: {
      const auto status = silent_install(request.only, out);
      return status ? *status : usage_error(status.error());
    }
    case Job::list:
      return list(request.json, out);
    case Job::version:
      out.write(std::string(identity::version) + '\n');
      return exit_ok;
    case Job::help:
      out.write(usage_text());
      return exit_ok;
  }
  return exit_usage;
}

}  // namespace

int run_command_line(std::span<const std::string> args) {
  Output out;
  int status;
  if (const auto check_line = run_check_line(args, out)) {
    if (!*check_line) return usage_error(check_line->error());
    status = **check_line;
  } else {
    const auto request = parse(args);
    if (!request) return usage_error(request.error());
    status = run(*request, out);
  }
  // Neither changes what the job did; a lost output fails the job for whoever reads it.
  if (const auto& trouble = log::trouble()) say(*trouble);
  if (const auto& failure = out.failure()) {
    say(*failure);
    if (status == exit_ok) status = exit_failed;
  }
  return status;
}

}  // namespace penrift::app
