#pragma once
// Coast compensation: a rotator coasts on for degrees after the drive stops, so the drive
// is switched off early by the coast expected in that direction: a configured angle, or
// learned from the coast measured after each motor-off of recent moves. Lives across
// moves. Pure and Qt-free; positions in degrees.
#include <cstdint>
#include <deque>
#include <optional>

#include "motorsettings.h"

namespace motinter {

struct CoastSettings {
  // [MOTOR] CoastAngle, degrees: the coast expected in either direction (and the start of
  // a learned one); 0 with CoastLearn 0: off.
  std::int32_t angle = defaults::CoastAngle;
  // [MOTOR] CoastLearn: the number of recent motor-offs in each direction whose measured
  // coasts, averaged, give the expected one; 0: the configured angle only.
  std::int32_t learnMoves = defaults::CoastLearn;

  static constexpr std::int32_t kMaxAngle = ranges::CoastAngle.highest;
  static constexpr std::int32_t kMaxLearnMoves = ranges::CoastLearn.highest;
  CoastSettings Held() const;
  bool On() const { return angle > 0 || learnMoves > 0; }
};

class CoastCompensation {
 public:
  explicit CoastCompensation(CoastSettings settings);

  // Degrees the shaft is expected to run on after a drive in `direction` (+1, -1) stops.
  double Expected(int direction) const;

  // Whether the drive in `direction` is switched off now: compensation is on, the shaft
  // turns (its reading has moved since the drive came on: during a start lag it does not
  // coast yet) and the target lies within the expected coast ahead (`remaining`: degrees
  // to the target in the drive's direction).
  bool SwitchOffEarly(int direction, double remaining, bool turning) const;

  // With compensation on, no drive starts while a coast is being measured: the shaft is
  // let come to rest first, and the next decision is taken from where it rests.
  bool MayStart() const { return !settings_.On() || !measuring_; }

  // The motor went off after driving in `direction` with the shaft reading `position`.
  void MotorOff(int direction, double position);
  // Each pass's reading; `atRest` from RestWatch. When the shaft has come to rest after a
  // motor-off, the coast is measured (degrees, 0 or more) and returned, once.
  std::optional<double> Reading(double position, bool atRest);
  // The last coast measured, if any (the move record's column).
  std::optional<double> LastMeasured() const { return last_; }

 private:
  std::deque<double>& Learned(int direction) { return direction > 0 ? right_ : left_; }
  const std::deque<double>& Learned(int direction) const { return direction > 0 ? right_ : left_; }

  CoastSettings settings_;
  std::deque<double> right_, left_;  // recent measured coasts, newest last
  bool measuring_ = false;
  int offDirection_ = 0;
  double offPosition_ = 0.0;
  std::optional<double> last_;
};

}  // namespace motinter
