// The program's commands, each wired to the module that does its work.

#include "app/commands.hpp"

#include "app/identity.hpp"
#include "app/lock_wait.hpp"
#include "app/log.hpp"
#include "app/records.hpp"
#include "app/windows.hpp"
#include "catalogue/locations.hpp"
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

}  // namespace

Answer<std::vector<catalogue::ToolInfo>> list_tools(AppHandle& app) {
  auto base = app.resource_dir();
  if (!base) return std::unexpected(base.error());
  return catalogue::list_tools(app.places(), *base);
}

std::string app_version(AppHandle& app) {
  return app.version();
}

catalogue::HostPresence detect_hosts(AppHandle& app) {
  return catalogue::detect_hosts(app.places());
}

Answer<install::Installed> install_tool(const std::string& resource, AppHandle& app,
                                        bool unless_current) {
  if (auto checked = install::check_resource_name(resource); !checked)
    return std::unexpected(checked.error());
  auto base = app.resource_dir();
  if (!base) return std::unexpected(base.error());
  auto installed = install::install_tool(app.places(), catalogue::package_path(*base, resource),
                                         lock_wait(app), unpack_workers(), unless_current);
  if (installed && installed->leftover) log::append("install_tool", resource, *installed->leftover);
  return installed;
}

// Compared byte for byte as received: no trimming, no decoding, no parsing.
Answer<void> open_external(const std::string& url) {
  if (!url.starts_with(identity::site_prefix)) return std::unexpected(std::string("blocked url"));
  return platform::open_in_browser(url);
}

// The main window is shown before the splash closes.
void finish_splash(AppHandle& app) {
  if (app.show(window_label::main)) app.focus(window_label::main);
  app.close(window_label::splash);
}

Answer<std::vector<install::UpdateRecord>> scan_and_update(AppHandle& app) {
  auto base = app.resource_dir();
  if (!base) return std::unexpected(base.error());
  auto updates = install::scan_and_update(
      app.places(), *base,
      [&app](const install::SplashProgress& progress) {
        app.emit("splash:progress", to_json(progress));
      },
      lock_wait(app), unpack_workers());
  if (!updates) return std::unexpected(updates.error());
  for (const install::UpdateRecord& r : *updates) {
    log::append("scan_and_update", r.name,
                "updated " + r.bundle_id + " from " + r.from_version + " to " + r.to_version);
    if (r.leftover) log::append("scan_and_update", r.name, *r.leftover);
  }
  return updates;
}

void log_failure(std::string_view command, std::string_view resource, std::string_view message) {
  log::append(command, resource, "failed: " + std::string(message));
}

}  // namespace penrift::app
