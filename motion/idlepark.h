#pragma once
// Park when idle: after some minutes with no move and no client of either port connected,
// the shaft is driven to ParkAzimuth (an antenna left pointing anywhere catches the wind).
// Pure and Qt-free; the host asks it now and then, on any clock.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "motorsettings.h"

namespace motinter {

struct ParkSettings {
  // [ROTATOR] ParkAfter, minutes; 0: off.
  std::int32_t afterMinutes = defaults::ParkAfter;
  // [ROTATOR] ParkAzimuth, degrees (the park command's target too).
  std::int32_t azimuth = 0;

  static constexpr std::int32_t kMaxAfterMinutes = ranges::ParkAfter.highest;
  ParkSettings Held() const;
};

class IdlePark {
 public:
  IdlePark(ParkSettings settings, std::chrono::nanoseconds now);

  // Whether to park now: the log line that says why, or none. `position` is the shaft's
  // reading (none when the module does not answer: nothing is started then), `tolerance`
  // the stopping tolerance: a shaft already that near the park azimuth is not moved. A move
  // or a connected client starts the idle time afresh, and so does each park.
  std::optional<std::string> Check(std::chrono::nanoseconds now, bool moveRunning, int clients,
                                   std::optional<std::int32_t> position, std::int32_t tolerance);

 private:
  ParkSettings settings_;
  std::chrono::nanoseconds idleSince_;
};

}  // namespace motinter
