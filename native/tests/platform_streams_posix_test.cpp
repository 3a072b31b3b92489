// The standard streams of a program started with some of them closed.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/standard_output.hpp"

namespace penrift::platform {
namespace {

// In a process of its own: `stream` closed, then prepared as a job prepares them. The exit
// status: 0 when the stream is open and stays open in the programs this one starts, 2 when it
// is closed, 3 when it closes on exec.
int prepared_stream_status(int stream) {
  const pid_t child = fork();
  if (child == 0) {
    close(stream);
    prepare_standard_streams();
    const int flags = fcntl(stream, F_GETFD);
    _exit(flags == -1 ? 2 : (flags & FD_CLOEXEC) != 0 ? 3 : 0);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreams, AClosedStreamIsOpenedOnNothingAndPassedOnToStartedPrograms) {
  for (int stream = 0; stream <= 2; ++stream)
    EXPECT_EQ(prepared_stream_status(stream), 0) << "stream " << stream;
}

}  // namespace
}  // namespace penrift::platform
