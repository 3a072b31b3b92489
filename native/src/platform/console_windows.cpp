#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console.hpp"

namespace penrift::platform {
namespace {

// A handle the process was given at its start: a file, a pipe or a console of its own. A
// windowed program started from a console without redirection has none.
bool given(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void attach_parent_console() {
  const bool output_given = given(STD_OUTPUT_HANDLE);
  const bool error_given = given(STD_ERROR_HANDLE);
  if (output_given && error_given) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started without a console
  if (!output_given) std::freopen("CONOUT$", "w", stdout);
  if (!error_given) std::freopen("CONOUT$", "w", stderr);
  // The program writes UTF-8. The console belongs to the starter, so its code page is put
  // back when the program ends.
  static const UINT starters_code_page = GetConsoleOutputCP();
  if (SetConsoleOutputCP(CP_UTF8)) std::atexit([] { SetConsoleOutputCP(starters_code_page); });
}

}  // namespace penrift::platform
