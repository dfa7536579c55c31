#pragma once
// How one device-control request travels between the unix driver and modsim.
//   request: control code (4 bytes, little-endian), in size (1), out size (1), in bytes
//   answer:  status (1 = accepted, 0 = refused), then exactly `out size` bytes
// A refused request's answer bytes are zero and are not handed to the caller.
#include <sys/socket.h>  // the wire runs on Unix-domain sockets only

#include <cstddef>
#include <cstdint>

namespace modsimwire {
inline constexpr std::size_t kRequestHeader = 6;
inline constexpr std::size_t kMaxPayload = 255;
inline constexpr std::uint8_t kAccepted = 1;
inline constexpr std::uint8_t kRefused = 0;

// Blocks until `size` bytes have come; false when the peer went first. For the simple
// peers of tests and benchmarks (the driver itself bounds every wait).
inline bool ReadExactly(int fd, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace modsimwire
