#pragma once
// The log for support: installer.log in the log folder of the user's places (app/places:
// Windows %LOCALAPPDATA%\Penrift; elsewhere $XDG_STATE_HOME/penrift or
// ~/.local/state/penrift).
//
// One line per entry, four fields separated by tabs: the UTC time (2026-12-22T07:12:07.123Z),
// what ran (a command's name, or "silent"), the tool (may be empty) and the text. Controls
// and line or paragraph separators inside a field become spaces, so an entry is always one
// line. Before an entry would take the file past 1 MiB, the file becomes installer.log.1
// (replacing the previous one) and a new one begins.
//
// Processes share the file: each entry is written under a lock on it, and the one that
// moves it aside does so under that lock, so no entry of another process is lost. Only a
// regular file is written; a FIFO, device or socket at the path is never opened for waiting.
//
// Writing the log never fails and never changes what the program does: an entry that cannot
// be written is left out, and the first such failure is kept for the command line to tell.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace penrift::app::log {

inline constexpr std::uintmax_t size_limit = std::uintmax_t{1} << 20;

// Puts the log into `folder` from now on, for every thread; nothing writes no log. Until it
// is called, the log is in the log folder of the process's places (user_places()).
void open_in(std::optional<std::filesystem::path> folder);

// Nothing when the log folder is unknown.
std::optional<std::filesystem::path> path();

// Any thread.
void append(std::string_view what, std::string_view tool, std::string_view text);

// "cannot write the log <path>: <reason>" for the first entry of this process that could
// not be written; nothing while every entry was.
std::optional<std::string> trouble();

}  // namespace penrift::app::log
