#pragma once
// The program's command line. Started with arguments, the program runs one job and exits,
// showing no window and calling no web view:
//
//   --silent [--only NAME[,NAME...]]   --list [--json]   --check [--json]
//   --remove NAME[,NAME...]   --version   --help

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalogue/listing.hpp"

namespace penrift::app {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;
// An install gave up waiting for another installer: a run to be tried again later, in the
// code deployment tools retry on (Windows: ERROR_INSTALL_ALREADY_RUNNING; POSIX: EX_TEMPFAIL).
#if defined(_WIN32)
inline constexpr int exit_busy = 1618;
#else
inline constexpr int exit_busy = 75;
#endif

// Runs the job the arguments (those after the program's name) ask for, on standard output
// and standard error, and answers the exit status. Wrong arguments print the usage text on
// standard error and answer exit_usage, having changed nothing.
int run_command_line(std::span<const std::string> args);

// "A, b" gives "A" and "b"; nothing when a name is empty.
std::optional<std::vector<std::string>> tool_names(const std::string& list);

// Whether `given`, a name from the command line, is the tool's name, letter case aside.
bool is_called(const catalogue::ToolInfo& tool, const std::string& given);

// The failure for a name that no shipped tool has, its control characters shown escaped.
std::string unknown_tool_text(const std::string& given);

// "<program>: <message>" on standard error, its controls escaped.
void say(const std::string& message);

}  // namespace penrift::app
