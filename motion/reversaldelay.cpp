/*
 * Remembers which way the motor last drove and when it went off, and answers from that whether a
 * start in a given direction has to wait.
 */
#include "reversaldelay.h"

#include <algorithm>

namespace motinter {

ReversalSettings ReversalSettings::Held() const {
  return ReversalSettings{std::clamp(delayMs, 0, kMaxDelayMs)};
}

ReversalDelay::ReversalDelay(ReversalSettings settings)
    : delay_(std::chrono::milliseconds(settings.Held().delayMs)) {}

void ReversalDelay::Drive(std::chrono::nanoseconds now, int direction) {
  if (direction == driving_) return;
  if (driving_ != 0) offAt_ = now;
  // An off leaves last_ alone, so that MayStart still recognises a reversal after the motor has
  // stopped.
  if (direction != 0) last_ = direction;
  driving_ = direction;
}

bool ReversalDelay::MayStart(std::chrono::nanoseconds now, int direction, bool atRest) const {
  if (delay_.count() == 0 || direction == 0 || direction == driving_) return true;
  if (last_ == 0 || direction == last_) return true;
  if (driving_ != 0) return false;
  return now - offAt_ >= delay_ && atRest;
}

}  // namespace motinter
