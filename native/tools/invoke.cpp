// penrift-invoke: runs one command through the program's command table and dispatcher,
// without windows. A development and test tool.
//
//   penrift-invoke [--resource-dir DIR] COMMAND [ARGS_JSON]
//
// Prints one JSON document per line: each event, each window operation, and last the
// outcome. Exit status 0 for ok, 1 for err or when the output cannot be written, 2 for bad
// usage.

#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/headless.hpp"
#include "app/output.hpp"
#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace {
using penrift::app::json;

std::mutex output_mutex;

penrift::app::Output& output() {
  static penrift::app::Output out;
  return out;
}

void print_line(const json& document) {
  std::lock_guard lock(output_mutex);
  output().write(document.dump(-1, ' ', false, json::error_handler_t::replace) + '\n');
}

// The outcome's status, or 1 when a line was lost: a caller must not take a missing
// answer for one.
int finish(int status) {
  std::lock_guard lock(output_mutex);
  if (!output().failure()) return status;
  std::cerr << "penrift-invoke: " << *output().failure() << '\n';
  return 1;
}

void print_event(const std::string& event, const json& payload) {
  print_line({{"event", event}, {"payload", payload}});
}

void print_window_op(std::string_view op, std::string_view label) {
  print_line({{"window", op}, {"label", label}});
}

int usage() {
  std::cerr << "usage: penrift-invoke [--resource-dir DIR] COMMAND [ARGS_JSON]\n";
  return 2;
}

int run(const std::vector<std::string>& args) {
  std::optional<std::filesystem::path> resource_dir;
  std::size_t next = 0;
  if (next < args.size() && args[next] == "--resource-dir") {
    if (next + 1 >= args.size()) return usage();
    resource_dir = penrift::text::path_from_utf8(args[next + 1]);
    next += 2;
  }
  if (next >= args.size() || args.size() - next > 2) return usage();
  const std::string& command = args[next];
  json arguments = json::object();
  if (next + 1 < args.size()) {
    arguments = json::parse(args[next + 1], nullptr, false);
    if (arguments.is_discarded()) {
      std::cerr << "penrift-invoke: ARGS_JSON is not valid JSON\n";
      return 2;
    }
  }

  penrift::app::HeadlessApp app(resource_dir, {.event = print_event, .window = print_window_op});
  const penrift::app::CommandResult outcome =
      penrift::app::run_to_end(penrift::app::command_table(), command, arguments, app);

  if (outcome) {
    print_line({{"ok", *outcome}});
    return finish(0);
  }
  print_line({{"err", outcome.error()}});
  return finish(1);
}

}  // namespace

// No exception leaves: one that escapes a command still ends in an outcome line.
int main(int argc, char** argv) {
  penrift::platform::settle_time_zone();
  (void)output();  // before any file is opened
  try {
    return run(penrift::platform::arguments(argc, argv));
  } catch (const std::exception& e) {
    print_line({{"err", std::string("penrift-invoke: ") + e.what()}});
    return finish(1);
  }
}
