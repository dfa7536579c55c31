/*
 * Tells rest from how long the reading has stayed the same; a changed reading starts both the
 * count and the time again.
 */
#include "restwatch.h"

#include <algorithm>

namespace motinter {

RestSettings RestSettings::Held() const {
  RestSettings held = *this;
  held.settleTimeMs = std::clamp(settleTimeMs, 0, kMaxSettleTimeMs);
  return held;
}

RestWatch::RestWatch(std::chrono::nanoseconds settle)
    : settle_(std::max(settle, std::chrono::nanoseconds(0))) {}

void RestWatch::Reading(std::chrono::nanoseconds now, std::int32_t position) {
  if (passesAtValue_ > 0 && position == value_) {
    ++passesAtValue_;
    return;
  }
  value_ = position;
  passesAtValue_ = 1;
  since_ = now;
}

bool RestWatch::AtRest(std::chrono::nanoseconds now) const {
  // With a settling time of 500 ms, equal readings at 0, 400 and 500 ms give rest at 500. At 0 ms
  // a second equal reading is still needed.
  return passesAtValue_ >= 2 && now - since_ >= settle_;
}

bool TolerancePassCounts(const RestSettings& settings, const RestWatch& watch,
                         std::chrono::nanoseconds now) {
  return !settings.endAtRest || watch.AtRest(now);
}

}  // namespace motinter
