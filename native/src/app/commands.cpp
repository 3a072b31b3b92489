// The program's commands, each wired to the module that does its work.

#include "app/check_commands.hpp"
#include "app/command.hpp"
#include "app/identity.hpp"
#include "app/lock_wait.hpp"
#include "app/log.hpp"
#include "app/records.hpp"
#include "catalogue/locations.hpp"
#include "install/install.hpp"
#include "platform/platform.hpp"

namespace penrift::app {
namespace {

// PENRIFT_UNPACK_WORKERS, a whole number from 1 to 8, sets how many threads write a
// package's files (for tests and benchmarks); otherwise one per core, at most 8.
unsigned unpack_workers() {
  const auto setting = platform::env("PENRIFT_UNPACK_WORKERS");
  if (setting && setting->size() == 1 && (*setting)[0] >= '1' && (*setting)[0] <= '8')
    return static_cast<unsigned>((*setting)[0] - '0');
  return install::default_unpack_workers();
}

template <typename T>
CommandResult to_array(const std::vector<T>& items) {
  json array = json::array();
  for (const T& item : items) array.push_back(to_json(item));
  return array;
}

CommandResult list_tools(const json&, AppHandle& app) {
  auto base = app.resource_dir();
  if (!base) return std::unexpected(base.error());
  auto tools = catalogue::list_tools(app.places(), *base);
  if (!tools) return std::unexpected(tools.error());
  return to_array(*tools);
}

CommandResult app_version(const json&, AppHandle& app) {
  return app.version();
}

CommandResult detect_hosts(const json&, AppHandle& app) {
  return to_json(catalogue::detect_hosts(app.places()));
}

CommandResult install_tool(const json& args, AppHandle& app) {
  auto resource = string_arg(args, "resource", "install_tool");
  if (!resource) return std::unexpected(resource.error());
  if (auto checked = install::check_resource_name(*resource); !checked)
    return std::unexpected(checked.error());
  auto base = app.resource_dir();
  if (!base) return std::unexpected(base.error());
  if (auto done = install::install_tool(app.places(), catalogue::package_path(*base, *resource),
                                        lock_wait(app), unpack_workers());
      !done)
    return std::unexpected(done.error());
  return nullptr;
}

// Only addresses on the maker's site, compared byte for byte as received: no trimming,
// no decoding, no parsing.
CommandResult open_external(const json& args, AppHandle&) {
  auto url = string_arg(args, "url", "open_external");
  if (!url) return std::unexpected(url.error());
  if (!url->starts_with(identity::site_prefix)) return std::unexpected(std::string("blocked url"));
  if (auto opened = platform::open_in_browser(*url); !opened)
    return std::unexpected(opened.error());
  return nullptr;
}

// The hand-over: the main window is shown before the splash closes. Never fails.
CommandResult finish_splash(const json&, AppHandle& app) {
  if (app.show("main")) app.focus("main");
  app.close("splash");
  return nullptr;
}

CommandResult scan_and_update(const json&, AppHandle& app) {
  auto base = app.resource_dir();
  if (!base) return std::unexpected(base.error());
  auto updates = install::scan_and_update(
      app.places(), *base,
      [&app](const install::SplashProgress& progress) {
        app.emit("splash:progress", to_json(progress));
      },
      lock_wait(app), unpack_workers());
  if (!updates) return std::unexpected(updates.error());
  for (const install::UpdateRecord& r : *updates)
    log::append("scan_and_update", r.name,
                "updated " + r.bundle_id + " from " + r.from_version + " to " + r.to_version);
  return to_array(*updates);
}

const Command table[] = {
    {"list_tools", RunsOn::main_thread, list_tools},
    {"app_version", RunsOn::main_thread, app_version},
    {"detect_hosts", RunsOn::main_thread, detect_hosts},
    // It may wait for another installer: never on the thread the windows run on.
    {"install_tool", RunsOn::task_runner, install_tool},
    {"open_external", RunsOn::main_thread, open_external},
    {"finish_splash", RunsOn::main_thread, finish_splash},
    {"scan_and_update", RunsOn::task_runner, scan_and_update},
    {"check_tools", RunsOn::main_thread, check_tools},
    // It waits for the install lock like install_tool.
    {"remove_tool", RunsOn::task_runner, remove_tool},
};

}  // namespace

CommandTable command_table() {
  return table;
}

}  // namespace penrift::app
