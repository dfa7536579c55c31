/*
 * Learns how far the shaft runs on after the motor stops and decides from that when to switch off
 * early. MotorOff opens a measurement, and the first Reading at rest closes it and stores the
 * coast for that direction, dropping the oldest beyond learnMoves. Expected averages these, or
 * gives the configured angle while there are none.
 */
#include "coastcompensation.h"

#include <algorithm>
#include <numeric>

namespace motinter {

CoastSettings CoastSettings::Held() const {
  return CoastSettings{std::clamp(angle, 0, kMaxAngle), std::clamp(learnMoves, 0, kMaxLearnMoves)};
}

CoastCompensation::CoastCompensation(CoastSettings settings) : settings_(settings.Held()) {}

double CoastCompensation::Expected(int direction) const {
  const std::deque<double>& learned = Learned(direction);
  if (settings_.learnMoves == 0 || learned.empty()) return settings_.angle;
  return std::accumulate(learned.begin(), learned.end(), 0.0) / double(learned.size());
}

bool CoastCompensation::SwitchOffEarly(int direction, double remaining, bool turning) const {
  return settings_.On() && direction != 0 && turning && remaining <= Expected(direction);
}

void CoastCompensation::MotorOff(int direction, double position) {
  if (direction == 0) return;
  measuring_ = true;
  offDirection_ = direction;
  offPosition_ = position;
}

std::optional<double> CoastCompensation::Reading(double position, bool atRest) {
  if (!measuring_ || !atRest) return std::nullopt;
  measuring_ = false;
  // Off at 100 going left (-1), at rest at 96: (96 - 100) * -1 = 4. A shaft pushed back past the
  // switch-off point counts as 0.
  const double coast = std::max(0.0, (position - offPosition_) * offDirection_);
  last_ = coast;
  if (settings_.learnMoves > 0) {
    std::deque<double>& learned = Learned(offDirection_);
    learned.push_back(coast);
    while (learned.size() > static_cast<std::size_t>(settings_.learnMoves)) learned.pop_front();
  }
  return coast;
}

}  // namespace motinter
