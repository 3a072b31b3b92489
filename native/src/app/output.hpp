#pragma once
// Standard output of the command-line jobs and of penrift-invoke. A write that fails (a
// closed pipe, a full device) is remembered and the later ones are skipped: the job goes on
// with its real work and ends as failed, saying so once on standard error.

#include <optional>
#include <string>
#include <string_view>

namespace penrift::app {

class Output {
 public:
  // Made before the job opens any file: it also stops a closed pipe from ending the process
  // (SIGPIPE) and keeps a closed standard stream's number from any file (POSIX).
  Output();

  void write(std::string_view text);
  // One line of text that may hold what the program read from disk or was given (names,
  // versions, folders): its controls, separators and bidirectional controls escaped
  // (text::escape_controls), so that it can neither forge lines nor drive the terminal.
  void line(std::string_view text);
  // "cannot write to standard output: <reason>" after a write failed; nothing before.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  std::optional<std::string> failure_;
};

}  // namespace penrift::app
