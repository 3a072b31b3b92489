#pragma once
// Writing to the process's standard output so that a failed write is seen: a closed pipe or
// a full device is an error with the system's text, never a silent loss or a signal.

#include <expected>
#include <string>
#include <string_view>

namespace penrift::platform {

// Called before the process opens any file. A closed pipe ends the write with an error
// rather than the process (POSIX: SIGPIPE is ignored from then on). POSIX: a standard stream
// that was closed at the start gets /dev/null in its place (standard output read-only, so
// that writing to it still fails), so that no file the program opens takes its number and
// receives what is meant for it.
void prepare_standard_streams();

// Writes `text` to standard output and flushes it. A windowed program started without a
// console or a redirection (Windows) has no standard output at all and writes nowhere, which
// is not a failure; a closed or read-only standard output is.
std::expected<void, std::string> write_standard_output(std::string_view text);

}  // namespace penrift::platform
