#include "unixdriver.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "modsimwire.h"

namespace {

using modsimwire::Deadline;

class UnixDriver final : public DeviceDriver {
 public:
  UnixDriver(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}
  ~UnixDriver() override { Close(); }

  bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize) override {
    if (inSize > modsimwire::kMaxPayload || outSize > modsimwire::kMaxPayload) return false;
    if ((inSize > 0 && in == nullptr) || (outSize > 0 && out == nullptr)) return false;
    std::uint8_t request[modsimwire::kRequestHeader + modsimwire::kMaxPayload];
    for (int i = 0; i < 4; ++i) request[i] = static_cast<std::uint8_t>(code >> (8 * i));
    request[4] = static_cast<std::uint8_t>(inSize);
    request[5] = static_cast<std::uint8_t>(outSize);
    if (inSize > 0) std::memcpy(request + modsimwire::kRequestHeader, in, inSize);
    std::uint8_t answer[1 + modsimwire::kMaxPayload];

    // One request and its answer at a time: the window and motion threads share us.
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return false;
    // The socket blocks in each call for at most the request's timeout (SO_SNDTIMEO and
    // SO_RCVTIMEO), so a request needs no poll of its own; the deadline bounds the pieces.
    const Deadline deadline = std::chrono::steady_clock::now() + timeout_;
    if (!modsimwire::SendAll(fd_, request, modsimwire::kRequestHeader + inSize, deadline) ||
        !modsimwire::ReadExactly(fd_, answer, 1 + outSize, deadline)) {
      // A late answer would be taken for the next request's: the connection is spent.
      DropLocked();
      lost_ = true;
      return false;
    }
    if (answer[0] != modsimwire::kAccepted) return false;
    if (outSize > 0) std::memcpy(out, answer + 1, outSize);
    return true;
  }

  bool Close() override {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return false;
    return DropLocked();
  }

  bool Lost() const override { return lost_.load(); }

 private:
  bool DropLocked() {
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

  std::mutex mutex_;
  int fd_;
  const std::chrono::milliseconds timeout_;
  std::atomic<bool> lost_{false};
};

}  // namespace

std::unique_ptr<DeviceDriver> OpenUnixDriver(const std::string& path,
                                             std::chrono::milliseconds timeout, int* error) {
  auto fail = [error](int code) -> std::unique_ptr<DeviceDriver> {
    if (error != nullptr) *error = code;
    return nullptr;
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty()) return fail(ENOENT);
  if (path.size() >= sizeof address.sun_path) return fail(ENAMETOOLONG);
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(errno);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  timeval limit{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
  if (micros <= 0) limit = {0, 1000};  // 0 would mean no limit at all
  // Set before the connect, which the send limit bounds too: a stalled server with a full
  // backlog would otherwise hold the connect, and whoever reopens the device, for ever.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int code = errno;
    ::close(fd);
    return fail(code);
  }
  return std::make_unique<UnixDriver>(fd, timeout);
}
