#include "platform/standard_output.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.hpp"

namespace penrift::platform {
namespace {

// The system's own code of the last failed write: on Windows errno is the C library's
// translation of it.
int system_code(int error_number) {
#if defined(_WIN32)
  return _doserrno != 0 ? static_cast<int>(_doserrno) : error_number;
#else
  return error_number;
#endif
}

bool has_no_stream() {
#if defined(_WIN32)
  return _fileno(stdout) < 0;
#else
  return false;
#endif
}

}  // namespace

void ignore_closed_pipes() {
#if defined(SIGPIPE)
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

std::expected<void, std::string> write_standard_output(std::string_view text) {
  if (has_no_stream()) return {};
  errno = 0;
#if defined(_WIN32)
  _doserrno = 0;
#endif
  const bool written =
      std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (written) return {};
  const int code = errno;
  std::clearerr(stdout);
  if (code == EBADF) return {};
  return std::unexpected(system_error_text(system_code(code)));
}

}  // namespace penrift::platform
