/*
 * Feeds the shaft's readings and the drive's changes to the rest, reversal and coast trackers, and
 * turns their answers into permissions for a pass. Reading and Drive change the shared state;
 * Prepare leaves it as it is and fills in the PassInput from it.
 */
#include "rotatoroptions.h"

#include "motinter.h"

namespace motinter {

namespace {
int Direction(char state) { return state == 'R' ? 1 : state == 'L' ? -1 : 0; }
}  // namespace

RotatorOptionSettings RotatorOptionSettings::Live() {
  RotatorOptionSettings s;
  s.settleTimeMs = HeldIn(SettleTime.load(), ranges::SettleTime);
  s.endAtRest = EndAtRest.load();
  s.reverseDelayMs = HeldIn(ReverseDelay.load(), ranges::ReverseDelay);
  s.coastAngle = HeldIn(CoastAngle.load(), ranges::CoastAngle);
  s.coastLearn = HeldIn(CoastLearn.load(), ranges::CoastLearn);
  return s;
}

RotatorOptions::RotatorOptions(const RotatorOptionSettings& settings)
    : settings_(settings),
      rest_(std::chrono::milliseconds(settings.settleTimeMs)),
      reversal_(ReversalSettings{settings.reverseDelayMs}),
      coast_(CoastSettings{settings.coastAngle, settings.coastLearn}) {}

std::optional<double> RotatorOptions::Reading(std::chrono::nanoseconds now,
                                              std::int32_t position) {
  // The rest watch takes the reading first, so that the coast is judged with a rest state that
  // includes it.
  rest_.Reading(now, position);
  return coast_.Reading(position, rest_.AtRest(now));
}

void RotatorOptions::Prepare(std::chrono::nanoseconds now, PassInput& in) const {
  in.atRest = rest_.AtRest(now);
  // A start waits for the reversal delay and for a coast being measured; a drive that is
  // on may go on.
  const auto may = [&](int direction) {
    return driving_ == direction ||
           (reversal_.MayStart(now, direction, in.atRest) && coast_.MayStart());
  };
  in.mayRight = may(1);
  in.mayLeft = may(-1);
  if (driving_ != 0) {
    // Counted along the drive, so positive while the target is ahead: driving left (-1) from 100
    // to 90 gives (90 - 100) * -1 = 10.
    const double remaining = double(in.target - in.position) * driving_;
    in.coastReached = coast_.SwitchOffEarly(driving_, remaining, in.position != driveStart_);
  }
}

void RotatorOptions::Drive(std::chrono::nanoseconds now, char state, std::int32_t position) {
  const int direction = Direction(state);
  if (direction == driving_) return;
  // Needs the old driving_, so it comes before the update below; a change straight from 'R' to 'L'
  // counts as a motor-off too.
  if (driving_ != 0) coast_.MotorOff(driving_, position);
  if (direction != 0) driveStart_ = position;
  reversal_.Drive(now, direction);
  driving_ = direction;
}

}  // namespace motinter
