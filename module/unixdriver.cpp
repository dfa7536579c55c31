/*
 * Carries device-control requests over a Unix stream socket and waits for each answer within one
 * deadline. OpenUnixDriver connects and hands the socket to a UnixDriver, whose IoControl builds
 * the request, sends it and reads an answer of known length. Requests and answers carry no number,
 * so they match by order alone; a mutex keeps each exchange whole, and a failed one closes the
 * socket for good.
 */
#include "unixdriver.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "modsimwire.h"

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// Milliseconds left until `deadline`, at least 0, rounded up so that poll never spins.
int MillisLeft(Deadline deadline) {
  // With 0.3 ms left this gives 1; a 0 would make poll return at once and WaitFor report a timeout
  // too early.
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::nanoseconds::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool WaitFor(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // The time left is worked out anew on each turn, so repeated signals do not prolong the wait.
    const int n = ::poll(&p, 1, MillisLeft(deadline));
    if (n > 0) return true;  // ready, or an error that the next call reports
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool SendAll(int fd, const std::uint8_t* data, std::size_t size, Deadline deadline) {
  while (size > 0) {
    // Tries first and polls only when the socket buffer is full. MSG_NOSIGNAL turns a vanished
    // peer into an error return instead of a SIGPIPE, which would end the process.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// A stream may deliver the answer in pieces, so it reads on until `size` bytes are there.
bool ReceiveAll(int fd, std::uint8_t* data, std::size_t size, Deadline deadline) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n == 0) {
      return false;  // the peer has gone
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(fd, POLLIN, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

class UnixDriver final : public DeviceDriver {
 public:
  UnixDriver(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}
  ~UnixDriver() override { Close(); }

  bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize) override {
    // Both sizes travel as one byte, where 256 would turn into 0; the limit also keeps the copies
    // within the two buffers.
    if (inSize > modsimwire::kMaxPayload || outSize > modsimwire::kMaxPayload) return false;
    if ((inSize > 0 && in == nullptr) || (outSize > 0 && out == nullptr)) return false;
    std::uint8_t request[modsimwire::kRequestHeader + modsimwire::kMaxPayload];
    // Lowest byte first: code 0x12345678 goes out as 78 56 34 12.
    for (int i = 0; i < 4; ++i) request[i] = static_cast<std::uint8_t>(code >> (8 * i));
    request[4] = static_cast<std::uint8_t>(inSize);
    request[5] = static_cast<std::uint8_t>(outSize);
    if (inSize > 0) std::memcpy(request + modsimwire::kRequestHeader, in, inSize);
    std::uint8_t answer[1 + modsimwire::kMaxPayload];

    // One request and its answer at a time: the window and motion threads share us.
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return false;
    // Taken after the lock, so waiting for another thread's request does not use up this one's
    // time. Sending and receiving share it.
    const Deadline deadline = std::chrono::steady_clock::now() + timeout_;
    if (!SendAll(fd_, request, modsimwire::kRequestHeader + inSize, deadline) ||
        !ReceiveAll(fd_, answer, 1 + outSize, deadline)) {
      // A late answer would be taken for the next request's: the connection is spent.
      DropLocked();
      return false;
    }
    // A refusal leaves `out` untouched and the connection usable, since its padding bytes have
    // been read too.
    if (answer[0] != modsimwire::kAccepted) return false;
    if (outSize > 0) std::memcpy(out, answer + 1, outSize);
    return true;
  }

  bool Close() override {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return false;
    return DropLocked();
  }

 private:
  bool DropLocked() {
    const bool ok = ::close(fd_) == 0;
    // Cleared even when close fails: the number may soon belong to another file, which a second
    // close would hit.
    fd_ = -1;
    return ok;
  }

  std::mutex mutex_;
  int fd_;
  const std::chrono::milliseconds timeout_;
};

}  // namespace

std::unique_ptr<DeviceDriver> OpenUnixDriver(const std::string& path,
                                             std::chrono::milliseconds timeout) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte must remain for the terminating zero, which the zeroed address supplies.
  if (path.empty() || path.size() >= sizeof address.sun_path) return nullptr;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<UnixDriver>(fd, timeout);
}
