#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/output_stream.h"
#include "platform/posix_io.h"

namespace subscount {
namespace {

// A pipe the parent made non-blocking, whose reader takes the bytes a few
// at a time: every write that finds it full waits for room instead of
// failing with EAGAIN, and the reader gets every byte in order.
TEST(PosixIoTest, WriteAllWaitsOnAFullNonBlockingPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The smallest pipe the system allows, so that it is full at once.
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  std::string bytes;
  for (int i = 0; bytes.size() < (1 << 20); ++i)
    bytes.append("#" + std::to_string(i) + ":line\r\n");
  std::error_code error;
  std::thread writer([&] {
    error = posix::WriteAll(fds[1], bytes);
    ::close(fds[1]);
  });
  std::string got;
  char buffer[97];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  writer.join();
  ::close(fds[0]);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(got, bytes);
}

// A pipe whose reader is gone still fails at once, non-blocking or not.
TEST(PosixIoTest, WriteAllStillFailsOnAClosedPipe) {
  IgnoreBrokenPipeSignal();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  ::close(fds[0]);
  std::error_code error = posix::WriteAll(fds[1], "line\r\n");
  ::close(fds[1]);
  EXPECT_EQ(error.value(), EPIPE);
}

// A process started with its standard output closed: the number stays
// taken, so the next file opened gets another, and a write to standard
// output fails as it would have. Run in a child, which owns its
// descriptors.
TEST(OutputStreamTest, AClosedStandardOutputStaysTakenAndFailsItsWrites) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(STDOUT_FILENO);
    ReserveStandardDescriptors();
    const int next = ::open("/dev/null", O_RDONLY);
    const std::error_code error = StandardOutput().Write("x\n");
    ::_exit(next != STDOUT_FILENO && ::fcntl(STDOUT_FILENO, F_GETFD) != -1 &&
                    error.value() == EBADF
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace subscount
