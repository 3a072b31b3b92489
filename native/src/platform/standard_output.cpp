#include "platform/standard_output.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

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

// A windowed program started without a console or a redirection: no descriptor, or one the
// C runtime holds no handle for (-2) or an invalid one.
bool has_no_stream() {
#if defined(_WIN32)
  const int descriptor = _fileno(stdout);
  if (descriptor < 0) return true;
  const intptr_t handle = _get_osfhandle(descriptor);
  return handle == -1 || handle == -2;
#else
  return false;
#endif
}

}  // namespace

void prepare_standard_streams() {
#if defined(SIGPIPE)
  std::signal(SIGPIPE, SIG_IGN);
#endif
#if !defined(_WIN32)
  for (int stream = 0; stream <= 2; ++stream) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: `stream` itself, as the ones below it are open by now.
    // Not closed on exec: a standard stream is for the programs this one starts, too.
    const int null = open("/dev/null", stream == 2 ? O_WRONLY : O_RDONLY);
    if (null != -1 && null != stream) {
      dup2(null, stream);
      close(null);
    }
  }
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
  return std::unexpected(system_error_text(system_code(code)));
}

}  // namespace penrift::platform
