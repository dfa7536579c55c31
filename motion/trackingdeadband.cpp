/*
 * Decides by distance in degrees whether a new target is worth a move.
 */
#include "trackingdeadband.h"

#include <algorithm>
#include <cstdlib>

namespace motinter {

DeadbandSettings DeadbandSettings::Held() const {
  return DeadbandSettings{std::clamp(degrees, 0, kMaxDegrees)};
}

bool DeadbandStartsMove(const DeadbandSettings& settings, std::int32_t target,
                        std::optional<std::int32_t> runningTarget,
                        std::optional<std::int32_t> restingPosition) {
  const std::int64_t band = settings.Held().degrees;
  if (band == 0) return true;
  const auto within = [&](std::int32_t other) {
    // The edge counts as within: with a band of 3, a running target of 90 holds 93 and lets 94
    // start. The 64-bit difference cannot overflow.
    return std::llabs(std::int64_t(target) - other) <= band;
  };
  if (runningTarget) return !within(*runningTarget);
  return !(restingPosition && within(*restingPosition));
}

}  // namespace motinter
