/*
 * Turns the arguments of a windowless run into one job and an exit status. The whole line is
 * parsed before anything starts, the resulting Request is run, and trouble with the log or the
 * output is reported at the end. The jobs table drives both the parsing and the flags named in
 * messages, so a new job needs a row there and a case in run. Wrong arguments end in the usage
 * text, whether the parser finds them or a job does because a name matches no tool.
 */
#include "app/command_line.hpp"

#include <expected>
#include <iostream>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/check_commands.hpp"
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
  // For "A, b" the first comma is at 1, which gives "A" and moves start to 2; the rest, " b", is
  // trimmed to "b". For "A," start reaches the end of the text, the last name is empty, and the
  // whole list is refused.
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    // Without a further comma find gives npos, which min turns into the end of the text, so the
    // last name takes the same path as the others.
    const std::size_t comma = std::min(list.find(',', start), list.size());
    std::string name = list.substr(start, comma - start);
    // For a name of spaces alone npos erases everything here, and in the next line npos + 1 wraps
    // to 0, which erases nothing more from the emptied text.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (name.empty()) return std::nullopt;
    names.push_back(std::move(name));
    if (comma == list.size()) return names;
    start = comma + 1;
  }
}

bool is_called(const catalogue::ToolInfo& tool, const std::string& given) {
  // An argument can hold bytes that are not UTF-8, so it is converted before the comparison.
  return text::same_ignoring_case(text::utf8_lossy(given), tool.name);
}

std::string unknown_tool_text(const std::string& given) {
  // Escaped here because usage_error prints its message as it stands.
  return "no shipped tool is named \"" + text::escape_controls(given) + "\"";
}

void say(const std::string& message) {
  std::cerr << identity::executable_name << ": " << text::escape_controls(message) << '\n';
}

namespace {

enum class Job { silent, list, check, remove, version, help };

// The jobs, in the order the usage messages name them. A job that goes alone comes first and
// takes only what its row allows, and `misuse` says what that is.
struct JobRow {
  std::string_view flag;
  Job job;
  bool takes_json = false;
  bool takes_names = false;  // the argument after it: tool names, separated by commas
  bool alone = false;
  std::string_view misuse = "";
};

// After the job come takes_json, takes_names, alone and misuse, in that order; a row that stops
// early keeps the defaults.
constexpr JobRow jobs[] = {
    {"--silent", Job::silent},
    {"--list", Job::list, true},
    {"--check", Job::check, true, false, true, "--check takes only --json"},
    {"--remove", Job::remove, false, true, true,
     "--remove takes one list of tool names, separated by commas"},
    {"--version", Job::version},
    {"--help", Job::help},
};

constexpr std::string_view alone_text = "--check and --remove go alone (--check may take --json)";

struct Request {
  Job job;
  std::vector<std::string> names;  // --silent --only: the tools to install, empty for all;
                                   // --remove: the tools to remove
  bool json = false;               // --list, --check: as JSON
};

// --only and --json have no row, so null does not yet mean an unknown argument. The pointer leads
// into the static table and stays valid.
const JobRow* row_of(std::string_view arg) {
  for (const JobRow& row : jobs)
    if (row.flag == arg) return &row;
  return nullptr;
}

std::string job_flags() {
  std::string flags;
  for (const JobRow& row : jobs) flags += (flags.empty() ? "" : ", ") + std::string(row.flag);
  return flags;
}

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
  // The line is left out when there is no log path to show.
  if (const auto file = log::path())
    text += "Log (every silent run, every failure): " + text::path_utf8(*file) + "\n";
  return text;
}

std::expected<Request, std::string> parse(std::span<const std::string> args) {
  const JobRow* job = nullptr;
  std::optional<std::vector<std::string>> only;
  std::vector<std::string> names;
  bool json = false;
  // Holds views of the strings in `args`, which outlive the loop. The values after --only and
  // --remove are skipped and never enter it.
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const JobRow* row = row_of(arg);
    // After --check or --remove each further argument is judged here alone. `--check --json`
    // passes, a second --json fails because `json` is already set, and `--remove A B` fails on B
    // because the names must come as one argument.
    if (job && job->alone) {
      if (!(arg == "--json" && job->takes_json && !json))
        return std::unexpected(std::string(job->misuse));
      json = true;
      continue;
    }
    // Refuses `--json --check` and `--silent --remove A`: a job that goes alone must be the first
    // argument.
    if (row && row->alone && i != 0) return std::unexpected(std::string(alone_text));
    if (!row && arg != "--only" && arg != "--json")
      return std::unexpected("unknown argument \"" + text::escape_controls(arg) + "\"");
    if (!seen.insert(arg).second) return std::unexpected(arg + " is given more than once");
    if (arg == "--only") {
      // The next argument is the value whatever it looks like, so `--silent --only --list` asks
      // for a tool named "--list".
      if (i + 1 == args.size() || !(only = tool_names(args[++i])))
        return std::unexpected(std::string("--only needs tool names, separated by commas"));
    } else if (arg == "--json") {
      json = true;
    } else if (job) {
      return std::unexpected("give only one of " + job_flags());
    } else {
      // An argument without a row was refused or handled above, so `row` is not null here.
      job = row;
      if (row->takes_names) {
        if (i + 1 == args.size()) return std::unexpected(std::string(row->misuse));
        auto listed = tool_names(args[++i]);
        if (!listed)
          return std::unexpected(std::string(row->flag) + " needs tool names, separated by commas");
        names = std::move(*listed);
      }
    }
  }
  // Reached without arguments, and when --json or --only stands without a job.
  if (!job) return std::unexpected("give one of " + job_flags());
  // Tested after the loop because the order is free: `--only A --silent` is accepted like
  // `--silent --only A`.
  if (only && job->job != Job::silent)
    return std::unexpected(std::string("--only goes with --silent"));
  if (json && !job->takes_json)
    return std::unexpected(std::string("--json goes with --list or --check"));
  // `only` can be set just for --silent and `names` just for --remove, so neither hides the other.
  // Without --only the list is empty, which stands for all tools.
  return Request{job->job, only ? std::move(*only) : std::move(names), json};
}

int usage_error(const std::string& message) {
  std::cerr << identity::executable_name << ": " << message << "\n\n" << usage_text();
  return exit_usage;
}

// The tools of list_tools with the copies of their bundles other than the installer's, each
// with its folder, version and whether the hosts load it; unknown when the check fails.
std::vector<ListedTool> with_other_copies(std::vector<catalogue::ToolInfo> tools, AppHandle& app) {
  // A failed check does not fail the listing: the tools are still listed, with their other copies
  // unknown.
  const auto reports = logged("check_tools", "", check_tools(std::nullopt, app));
  std::vector<ListedTool> listed;
  for (catalogue::ToolInfo& tool : tools) {
    std::optional<std::vector<OtherCopy>> others;
    if (reports) {
      // From here on an empty list means that no other copy was found. check_tools leaves out
      // tools without a copy, so a tool without a report ends with an empty list too, not with an
      // unknown one.
      others.emplace();
      for (const ToolReport& report : *reports) {
        if (report.tool.bundle_id != tool.bundle_id) continue;
        const check::ToolCheck& result = report.result;
        // `ours` and `loaded` are compared as positions in `copies`. With two copies, ours at 0
        // and loaded at 1, just copy 1 is added, marked as loading.
        for (std::size_t i = 0; i < result.copies.size(); ++i)
          if (result.ours != i)
            others->push_back({.folder = text::path_utf8(result.copies[i].folder),
                               .version = result.copies[i].version,
                               .place = result.copies[i].place,
                               .loads = result.loaded == i});
      }
    }
    // The tool is moved only now, because the loop above still reads its bundle id.
    listed.push_back({std::move(tool), std::move(others)});
  }
  return listed;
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
      const auto status = silent_install(request.names, out);
      return status ? *status : usage_error(status.error());
    }
    case Job::list:
      return list(request.json, out);
    case Job::check:
      return check_job(request.json, out);
    case Job::remove: {
      // An unexpected answer is a name that no tool has. It comes before anything is removed,
      // which keeps the promise of the usage text that wrong arguments change nothing.
      const auto status = remove_job(request.names, out);
      return status ? *status : usage_error(status.error());
    }
    case Job::version:
      out.write(std::string(identity::version) + '\n');
      return exit_ok;
    case Job::help:
      out.write(usage_text());
      return exit_ok;
  }
  // Each job returns above; this line covers a value outside the enumeration.
  return exit_usage;
}

}  // namespace

int run_command_line(std::span<const std::string> args) {
  const auto request = parse(args);
  if (!request) return usage_error(request.error());
  Output out;
  // The log and the output are asked for trouble only after the job, since both are written while
  // it runs.
  int status = run(*request, out);
  // Neither changes what the job did; a lost output fails the job for whoever reads it.
  if (const auto& trouble = log::trouble()) say(*trouble);
  if (const auto& failure = out.failure()) {
    say(*failure);
    // A status that already tells of a failure is kept, so a lost output does not hide the job's
    // own result.
    if (status == exit_ok) status = exit_failed;
  }
  return status;
}

}  // namespace penrift::app
