#pragma once
// The simulated module's physics helpers, shared by the small motor's model and the
// rotator's habits. Internal to simmodule.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace simphysics {

inline constexpr double kFullTravel = 360.0;  // end stops at 0 and 360 degrees

// Bit 3 alone drives towards higher angles, bit 1 alone towards lower ones.
inline int DriveDirection(std::uint8_t latch) {
  switch (latch & 0x0A) {
    case 0x08: return +1;
    case 0x02: return -1;
    default: return 0;
  }
}

inline double ClampAngle(double degrees) {
  if (std::isnan(degrees)) return 0.0;
  return std::clamp(degrees, 0.0, kFullTravel);
}

inline double Seconds(std::chrono::nanoseconds d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace simphysics
