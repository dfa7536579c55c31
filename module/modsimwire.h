#pragma once
// How one device-control request travels between the unix driver and modsim.
//   request: control code (4 bytes, little-endian), in size (1), out size (1), in bytes
//   answer:  status (1 = accepted, 0 = refused), then exactly `out size` bytes
// A refused request's answer bytes are zero and are not handed to the caller.
#include <cstddef>
#include <cstdint>

namespace modsimwire {
inline constexpr std::size_t kRequestHeader = 6;
inline constexpr std::size_t kMaxPayload = 255;
inline constexpr std::uint8_t kAccepted = 1;
inline constexpr std::uint8_t kRefused = 0;
}  // namespace modsimwire
