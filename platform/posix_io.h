// The loops around read and write system calls that the POSIX layers share.
#ifndef SUBSCOUNT_PLATFORM_POSIX_IO_H_
#define SUBSCOUNT_PLATFORM_POSIX_IO_H_

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace subscount::posix {

/// The error errno holds.
inline std::error_code LastError() { return {errno, std::system_category()}; }

/// Calls |call| until it is not interrupted by a signal; returns its
/// result.
template <typename Call>
inline ssize_t Retrying(Call call) {
  for (;;) {
    const ssize_t n = call();
    if (n >= 0 || errno != EINTR)
      return n;
  }
}

/// Writes all of |bytes| to |fd|, however many calls that takes. A
/// descriptor set non-blocking by whoever handed it over (a pipe whose
/// reader is late) is waited on until it takes more, never given up on.
inline std::error_code WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n =
        Retrying([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      // POLLERR or POLLHUP wakes it as well; the next write then reports.
      if (Retrying([&] { return ::poll(&ready, 1, -1); }) < 0)
        return LastError();
      continue;
    }
    if (n < 0)
      return LastError();
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace subscount::posix

#endif  // SUBSCOUNT_PLATFORM_POSIX_IO_H_
