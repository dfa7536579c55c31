#pragma once
// The tracking deadband of the rotator port: trackers resend a target every second, and a
// target within a few degrees of the running target, or of a shaft at rest, does not start
// a move, so the motor is not started for every degree of a pass. Pure and Qt-free.
#include <cstdint>
#include <optional>

#include "motorsettings.h"

namespace motinter {

struct DeadbandSettings {
  // [ROTATOR] Deadband, degrees; 0: off (a target starts a move as without it).
  std::int32_t degrees = defaults::Deadband;

  static constexpr std::int32_t kMaxDegrees = ranges::Deadband.highest;
  DeadbandSettings Held() const;
};

// Whether `target` starts a move: `runningTarget` is the target of the move that runs (none
// when none runs), `restingPosition` the shaft's reading when it rests (none while it turns
// or cannot be read).
bool DeadbandStartsMove(const DeadbandSettings& settings, std::int32_t target,
                        std::optional<std::int32_t> runningTarget,
                        std::optional<std::int32_t> restingPosition);

}  // namespace motinter
