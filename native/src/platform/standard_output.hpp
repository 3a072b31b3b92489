#pragma once
// Writing to the process's standard output so that a failed write is seen: a closed pipe or
// a full device is an error with the system's text, never a silent loss or a signal.

#include <expected>
#include <string>
#include <string_view>

namespace penrift::platform {

// A closed pipe ends the write with an error rather than the process (POSIX: SIGPIPE is
// ignored from then on).
void ignore_closed_pipes();

// Writes `text` to standard output and flushes it. A process that has no standard output at
// all (a windowed program started without a console or a redirection; a closed descriptor)
// writes nowhere, which is not a failure.
std::expected<void, std::string> write_standard_output(std::string_view text);

}  // namespace penrift::platform
