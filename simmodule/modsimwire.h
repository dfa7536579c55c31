#pragma once
// How one device-control request travels between the unix driver and modsim.
//   request: control code (4 bytes, little-endian), in size (1), out size (1), in bytes
//   answer:  status (1 = accepted, 0 = refused), then exactly `out size` bytes
// A refused request's answer bytes are zero and are not handed to the caller.
#include <sys/socket.h>  // the wire runs on Unix-domain sockets only

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace modsimwire {
inline constexpr std::size_t kRequestHeader = 6;
inline constexpr std::size_t kMaxPayload = 255;
inline constexpr std::uint8_t kAccepted = 1;
inline constexpr std::uint8_t kRefused = 0;

using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

// Sends all `size` bytes; false when the peer has gone, a call failed (or timed out on a
// socket with SO_SNDTIMEO), or `deadline` passed with bytes still unsent.
inline bool SendAll(int fd, const std::uint8_t* data, std::size_t size,
                    Deadline deadline = kNoDeadline) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      // interrupted: try again
    } else {
      return false;
    }
    if (size > 0 && std::chrono::steady_clock::now() >= deadline) return false;
  }
  return true;
}

// Receives exactly `size` bytes; false when the peer went first, a call failed (or timed
// out on a socket with SO_RCVTIMEO), or `deadline` passed with bytes still to come.
// Without a deadline it blocks as long as the peer does: that serves the simple peers of
// tests and benchmarks, while the driver bounds every wait.
inline bool ReadExactly(int fd, std::uint8_t* data, std::size_t size,
                        Deadline deadline = kNoDeadline) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      // interrupted: try again
    } else {
      return false;  // 0: the peer has gone
    }
    if (size > 0 && std::chrono::steady_clock::now() >= deadline) return false;
  }
  return true;
}
}  // namespace modsimwire
