#pragma once
// The reversal delay: after the motor was switched off, the opposite direction is not
// driven before a delay has passed and the shaft has come to rest, so the gear is never
// reversed while it turns. Lives across moves (a tracker's next target starts a new move
// a moment after the last one switched off). Pure and Qt-free, on the motion clock.
#include <chrono>
#include <cstdint>

#include "motorsettings.h"

namespace motinter {

struct ReversalSettings {
  // [MOTOR] ReverseDelay, ms; 0: off (a reversal may come on the next pass).
  std::int32_t delayMs = defaults::ReverseDelay;

  static constexpr std::int32_t kMaxDelayMs = ranges::ReverseDelay.highest;
  ReversalSettings Held() const;
};

class ReversalDelay {
 public:
  explicit ReversalDelay(ReversalSettings settings);

  // The drive in effect after each pass: +1 right (up), -1 left (down), 0 off.
  void Drive(std::chrono::nanoseconds now, int direction);

  // Whether the drive may be switched to `direction` now; `atRest`: the reading has come
  // to rest (RestWatch). Keeping a drive on, switching off and the same direction as the
  // last drive are always allowed; a reversal straight from one drive to the other never
  // is (the motor goes off first).
  bool MayStart(std::chrono::nanoseconds now, int direction, bool atRest) const;

 private:
  std::chrono::nanoseconds delay_;
  int driving_ = 0;
  int last_ = 0;  // the direction last driven, 0 before any
  std::chrono::nanoseconds offAt_{0};
};

}  // namespace motinter
