// The simulated module's rotator habits: a start lag, a coast that slows down, gear play
// on a reversal (SimRotatorHabits). The small motor's model stays in simmodule.cpp; with
// every habit off, nothing here runs but ShaftSpeed and the habit setters.
#include <algorithm>

#include "simmodule.h"
#include "simphysics.h"

using namespace simphysics;

double SimModule::SpeedLocked() const {
  return blocked_ ? 0.0 : std::max(0.0, config_.degreesPerSecond);
}

void SimModule::AdvanceRotatorLocked(std::chrono::nanoseconds now) const {
  auto t = updated_;
  const int drive = DriveDirection(latch_);
  if (drive != 0) {
    // During the start lag the motor does not turn; a shaft still coasting coasts on.
    const auto turnsFrom = driveSince_ + config_.habits.startLag;
    if (t < turnsFrom) {
      const auto lagEnd = std::min(now, turnsFrom);
      CoastRotatorLocked(t, lagEnd);
      t = lagEnd;
    }
    if (t < now) {
      coastDirection_ = 0;  // the motor has the shaft now
      double distance = SpeedLocked() * Seconds(now - t);
      // The gear's play is taken up before the shaft turns: towards `backlash` when driven
      // up, towards 0 when driven down. A gear not yet driven is engaged either way.
      const double backlash = std::max(0.0, config_.habits.backlash);
      if (play_ < 0.0) play_ = drive > 0 ? backlash : 0.0;
      const double slack = drive > 0 ? backlash - play_ : play_;
      const double taken = std::min(distance, std::max(0.0, slack));
      play_ += drive * taken;
      distance -= taken;
      angle_ = ClampAngle(angle_ + drive * distance);
    }
  } else {
    CoastRotatorLocked(t, now);
  }
  updated_ = now;
}

void SimModule::CoastRotatorLocked(std::chrono::nanoseconds from,
                                   std::chrono::nanoseconds to) const {
  if (coastDirection_ == 0) return;
  const auto end = std::min(to, coastUntil_);
  if (end > from) {
    const auto length = config_.habits.coast;
    if (length.count() > 0) {
      // Slowing evenly from coastSpeed_ to rest: the distance covered since the coast began.
      const double total = Seconds(length);
      const auto covered = [&](std::chrono::nanoseconds at) {
        const double s = Seconds(at - coastStart_);
        return coastSpeed_ * (s - s * s / (2.0 * total));
      };
      angle_ = ClampAngle(angle_ + coastDirection_ * (covered(end) - covered(from)));
    } else {
      angle_ = ClampAngle(angle_ + coastDirection_ * coastSpeed_ * Seconds(end - from));
    }
  }
  if (to >= coastUntil_ || angle_ <= 0.0 || angle_ >= kFullTravel) coastDirection_ = 0;
}

void SimModule::RotatorDriveChangedLocked(int before, int after, std::chrono::nanoseconds now) {
  if (after == before) return;
  if (before != 0) {
    // The shaft coasts only when it turned: not during the start lag (where an earlier
    // coast goes on as it was), nor while the motor was still taking up the play.
    const bool motorTurned = now >= driveSince_ + config_.habits.startLag;
    const double speed = ShaftSpeedLocked(now);
    if (motorTurned && speed != 0.0) {
      coastDirection_ = before;
      coastSpeed_ = std::abs(speed);
      coastStart_ = now;
      coastUntil_ = now + (config_.habits.coast.count() > 0 ? config_.habits.coast : config_.runOn);
    } else if (motorTurned) {
      coastDirection_ = 0;
    }
  }
  if (after != 0) driveSince_ = now;
}

double SimModule::ShaftSpeedLocked(std::chrono::nanoseconds now) const {
  const int drive = DriveDirection(latch_);
  const auto againstStop = [this](int direction) {
    return (direction > 0 && angle_ >= kFullTravel) || (direction < 0 && angle_ <= 0.0);
  };
  const bool habits = config_.habits.Any();
  if (drive != 0 && (!habits || now >= driveSince_ + config_.habits.startLag)) {
    const double backlash = std::max(0.0, config_.habits.backlash);
    const bool playTaken =
        !habits || play_ < 0.0 || (drive > 0 ? play_ >= backlash : play_ <= 0.0);
    return playTaken && !againstStop(drive) ? drive * SpeedLocked() : 0.0;
  }
  if (coastDirection_ == 0 || now >= coastUntil_ || againstStop(coastDirection_)) return 0.0;
  if (!habits) return coastDirection_ * SpeedLocked();
  const auto length = config_.habits.coast;
  if (length.count() <= 0) return coastDirection_ * coastSpeed_;
  return coastDirection_ * coastSpeed_ * (1.0 - Seconds(now - coastStart_) / Seconds(length));
}

double SimModule::ShaftSpeed() const {
  std::lock_guard lock(mutex_);
  const auto now = clock_->Now();
  AdvanceLocked(now);
  return ShaftSpeedLocked(now);
}

void SimModule::SetHabits(SimRotatorHabits habits) {
  std::lock_guard lock(mutex_);
  AdvanceLocked(clock_->Now());
  config_.habits = habits;
}

SimRotatorHabits SimModule::Habits() const {
  std::lock_guard lock(mutex_);
  return config_.habits;
}
