#include "motorrotator.h"

#include <chrono>
#include <cmath>

#include "inttext.h"
#include "motinter.h"

namespace rotator {

namespace {

bool MoveRunning() { return !motinter::WaitForMotionEnd(std::chrono::milliseconds(0)); }

}  // namespace

int MotorRotator::GetPosition(std::int32_t& azimuth) {
  if (!motinter::DevicePresent.load()) return kIoError;
  return motinter::ReadPosition(azimuth) ? kOk : kIoError;
}

int MotorRotator::SetPosition(double azimuth, double elevation) {
  if (!(elevation >= 0.0 && elevation <= 90.0) || !std::isfinite(azimuth)) return kInvalid;
  return Goto(RoundEven(azimuth), "Goto ");
}

int MotorRotator::Park() { return Goto(parkAzimuth_, "Parken "); }

int MotorRotator::Goto(std::int32_t target, const std::string& action) {
  const AzimuthLimits limits = Limits();
  if (target < limits.min || target > limits.max) return kInvalid;
  if (!motinter::DevicePresent.load()) return kIoError;
  // A tracking program resends its target while the reading is off (it also compares the
  // elevation, which stays 0): the move to it runs on, or has ended there, untouched.
  const char state = motinter::MotorState.load();
  if (motinter::Target.load() == target && (MoveRunning() || state == 'B')) return kOk;
  motinter::StartMove(target);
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
    motinter::StartMove(motinter::MaxLeftPos.load());
    Tell("Links");
  } else {
    motinter::StartMove(motinter::MaxRightPos.load());
    Tell("Rechts");
  }
  return kOk;
}

std::string MotorRotator::Status() {
  if (!MoveRunning()) return "";
  switch (motinter::MotorState.load()) {
    case 'R':
      return "MOVING MOVING_AZ MOVING_RIGHT ";
    case 'L':
      return "MOVING MOVING_AZ MOVING_LEFT ";
    default:
      return "MOVING MOVING_AZ ";
  }
}

AzimuthLimits MotorRotator::Limits() {
  return {motinter::MaxLeftPos.load(), motinter::MaxRightPos.load()};
}

}  // namespace rotator
