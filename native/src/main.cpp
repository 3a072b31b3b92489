// Penrift Installer: the two windows on the platform's web view, the program's commands behind
// them. With arguments it runs one command-line job instead and exits, before anything of the
// windows exists; no settings: everything is compiled in.

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/account.hpp"
#include "app/command_line.hpp"
#include "app/identity.hpp"

#include "platform/platform.hpp"
#if defined(_WIN32)
#include "platform/console.hpp"
#endif

// A build without a web view (PENRIFT_WITHOUT_WEBVIEW) runs the command-line jobs only.
#if !defined(PENRIFT_WITHOUT_WEBVIEW)
#include "app/command.hpp"
#include "app/log.hpp"
#include "app/places.hpp"
#include "app/windows.hpp"
#include "shell/pages.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"
#if defined(_WIN32)
#include "shell/win32/backend.hpp"
namespace platform_backend = penrift::shell::win32;
#else
#include "shell/gtk/backend.hpp"
namespace platform_backend = penrift::shell::gtk;
#endif
#endif

namespace {

int fail(std::string_view description) {
  std::cerr << "error while running " << penrift::app::identity::product_name << ": " << description
            << '\n';
  return EXIT_FAILURE;
}

#if !defined(PENRIFT_WITHOUT_WEBVIEW)
// A start that ends before a window opened. A windowed program's standard error goes nowhere
// on Windows, so the reason is in the log as well, where support looks.
int fail_start(std::string_view description) {
  penrift::app::log::append("start", "", description);
  return fail(description);
}
#endif

int run_windows() {
#if defined(PENRIFT_WITHOUT_WEBVIEW)
  return fail("this build has no windows; see --help");
#else
  using namespace penrift;
  const auto instance = shell::claim_single_instance(app::identity::app_identifier);
  if (!instance) return EXIT_SUCCESS;  // the running installer came to the front
  auto backend = platform_backend::create_backend(app::identity::app_identifier);
  if (!backend) return fail_start(backend.error());
  shell::Shell shell(
      {
          .default_title = app::identity::product_name,
          .version = app::identity::version,
          .windows = app::program_windows(),
          .assets = shell::page_assets(),
          .content_security_policy = app::identity::content_security_policy,
          .commands = app::command_table(),
          .places = app::user_places(),
      },
      std::move(*backend));
  if (auto ran = shell.run(); !ran) return fail_start(ran.error());
  return EXIT_SUCCESS;
#endif
}

}  // namespace

// No exception leaves: one that escapes ends the program with its text, as any other failure.
int main(int argc, char** argv) {
  penrift::platform::settle_time_zone();
  try {
    const std::vector<std::string> args = penrift::platform::arguments(argc, argv);
#if defined(_WIN32)
    if (!args.empty()) penrift::platform::attach_parent_console();
#endif
    // Before any job or window: what would be installed would reach no designer.
    if (const auto refused = penrift::app::refuse_system_account(penrift::platform::account_sid()))
      return *refused;
    if (!args.empty()) return penrift::app::run_command_line(args);
    return run_windows();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
