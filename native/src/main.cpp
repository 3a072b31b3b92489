// Penrift Installer: the two windows on the platform's web view, the program's commands behind
// them. No command-line options, no settings: everything is compiled in.

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "app/command.hpp"
#include "app/identity.hpp"
#include "app/windows.hpp"
#include "shell/pages.hpp"
#include "shell/shell.hpp"

#if defined(_WIN32)
#include "shell/win32/backend.hpp"
namespace platform_backend = penrift::shell::win32;
#else
#include "shell/gtk/backend.hpp"
namespace platform_backend = penrift::shell::gtk;
#endif

namespace {

int fail(std::string_view description) {
  std::cerr << "error while running " << penrift::app::identity::product_name << ": " << description
            << '\n';
  return EXIT_FAILURE;
}

}  // namespace

int main() {
  using namespace penrift;
  auto backend = platform_backend::create_backend(app::identity::app_identifier);
  if (!backend) return fail(backend.error());
  shell::Shell shell(
      {
          .default_title = app::identity::product_name,
          .version = app::identity::version,
          .windows = app::program_windows(),
          .assets = shell::page_assets(),
          .content_security_policy = app::identity::content_security_policy,
          .commands = app::command_table(),
      },
      std::move(*backend));
  if (auto ran = shell.run(); !ran) return fail(ran.error());
  return EXIT_SUCCESS;
}
