/*
 * Serves standard output and standard error as streams over their descriptors, and prepares the
 * process so that failed writes come back as error codes.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/output_stream.h"
#include "platform/posix_io.h"

namespace subscount {
namespace {

class FdOutputStream final : public OutputStream {
 public:
  explicit FdOutputStream(int fd) : fd_(fd) {}

  // /dev/null is a character device too, so isatty() decides.
  bool IsTerminal() override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode) && ::isatty(fd_);
  }

  bool IsFileOrPipe() override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 &&
           (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) ||
            S_ISSOCK(st.st_mode));
  }

  std::error_code Write(std::string_view bytes) override {
    return posix::WriteAll(fd_, bytes);
  }

 private:
  // Not owned: the destructor leaves it open.
  int fd_;
};

}  // namespace

OutputStream& StandardOutput() {
  static FdOutputStream out(STDOUT_FILENO);
  return out;
}

OutputStream& StandardError() {
  static FdOutputStream err(STDERR_FILENO);
  return err;
}

// The filler is opened read-only, so writing to a descriptor 1 or 2 that was closed still fails
// with EBADF.
void ReserveStandardDescriptors() {
  // Ascending order matters: with 0 and 1 closed, 0 is filled first, so the next open() yields 1.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // open() takes the lowest free number, which is |fd| itself.
    const int opened = ::open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// A write to a pipe without a reader then returns EPIPE instead of killing the process.
void IgnoreBrokenPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace subscount
