#pragma once
// Windows only (console_windows.cpp): the program is a windowed executable and starts without
// a console of its own.

namespace penrift::platform {

// Sends standard output and standard error to the console of the process that started this
// one (a command prompt, a script), when it has one. A stream the starter already redirected
// (to a file, or a deployment tool's pipe) stays as it is.
void attach_parent_console();

}  // namespace penrift::platform
