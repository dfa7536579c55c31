#include "motorrotator.h"

#include <cstdlib>

#include "inttext.h"
#include "motinter.h"
#include "moverecord.h"

namespace rotator {

int MotorRotator::GetPosition(std::int32_t& azimuth) {
  if (!motinter::DevicePresent.load()) return kIoError;
  return motinter::ReadPosition(azimuth) ? kOk : kIoError;
}

int MotorRotator::SetPosition(double azimuth, double elevation) {
  if (!(elevation >= 0.0 && elevation <= kMaxElevation)) return kInvalid;
  return Goto(RoundEven(azimuth), "Goto ");
}

int MotorRotator::Park() { return Goto(parkAzimuth_, "Parken "); }

// The move record names the rotator port as the move's source.
void MotorRotator::StartMoveTo(std::int32_t target) {
  const motinter::MoveSourceScope source("rotator");
  motinter::StartMove(target);
}

// A tracking program resends its target while the reading is off (it also compares the
// elevation, which stays 0): the move to it runs on untouched, pulse pauses included. A
// move that ended there is left alone while the shaft still reads within the tolerance a
// new move would stop in (a new move would not drive); turned away by hand, it goes back.
bool MotorRotator::ResendChangesNothing(std::int32_t target) {
  if (motinter::Target.load() != target) return false;
  if (motinter::MoveRunning()) return true;
  if (motinter::MotorState.load() != 'B') return false;
  std::int32_t position = 0;
  return motinter::ReadPosition(position) &&
         std::abs(std::int64_t(position) - target) <= motinter::StoppingTolerance();
}

int MotorRotator::Goto(std::int32_t target, const std::string& action) {
  const AzimuthLimits limits = Limits();
  if (target < limits.min || target > limits.max) return kInvalid;
  if (!motinter::DevicePresent.load()) return kIoError;
  if (ResendChangesNothing(target)) return kOk;
  StartMoveTo(target);
  Tell(action + std::to_string(target));
  return kOk;
}

int MotorRotator::Stop() {
  motinter::StopMotion();
  const bool off = motinter::MotorOff();
  std::int32_t position = 0;
  motinter::ReadPosition(position);
  // As the host's own stop: a report with 'S' for the window and a logged-in client.
  motinter::ReportPosition(position, motinter::Target.load(), 'S');
  Tell("Stopp");
  return off ? kOk : kIoError;
}

int MotorRotator::Move(std::int32_t direction, std::int32_t /*speed*/) {
  if (direction != kMoveLeft && direction != kMoveRight) return kInvalid;
  if (!motinter::DevicePresent.load()) return kIoError;
  if (direction == kMoveLeft) {
    StartMoveTo(motinter::MaxLeftPos.load());
    Tell("Links");
  } else {
    StartMoveTo(motinter::MaxRightPos.load());
    Tell("Rechts");
  }
  return kOk;
}

std::string MotorRotator::Status() {
  switch (motinter::MotorState.load()) {
    case 'R':
      return "MOVING MOVING_AZ MOVING_RIGHT ";
    case 'L':
      return "MOVING MOVING_AZ MOVING_LEFT ";
    default:  // the motor is off
      return "";
  }
}

AzimuthLimits MotorRotator::Limits() {
  return {motinter::MaxLeftPos.load(), motinter::MaxRightPos.load()};
}

}  // namespace rotator
