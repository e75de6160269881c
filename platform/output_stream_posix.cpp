#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/output_stream.h"

namespace subscount {
namespace {

class FdOutputStream final : public OutputStream {
 public:
  explicit FdOutputStream(int fd) : fd_(fd) {}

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
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR)
          continue;
        return {errno, std::system_category()};
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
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

void IgnoreBrokenPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace subscount
