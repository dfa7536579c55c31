#include "motorrotator.h"

#include <cmath>

#include "inttext.h"
#include "motinter.h"
#include "moverecord.h"

namespace rotator {

namespace {

// The letters of a move on its way: driving, or inside the target's tolerance. A move that
// has ended leaves 'S', 'r', 'l' or 'B'; 'B' is then at its target, which is all a resent
// target asks for. (In pulse mode a running move also shows 'S' in each pause.)
bool OnItsWayOrThere(char state) { return state == 'R' || state == 'L' || state == 'B'; }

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

// The move record names the rotator port as the move's source; the commands after it are
// the client's again, as the window's are after its own.
void MotorRotator::StartMoveTo(std::int32_t target) {
  motinter::SetMoveSource("rotator");
  motinter::StartMove(target);
  motinter::SetMoveSource("client");
}

int MotorRotator::Goto(std::int32_t target, const std::string& action) {
  const AzimuthLimits limits = Limits();
  if (target < limits.min || target > limits.max) return kInvalid;
  if (!motinter::DevicePresent.load()) return kIoError;
  // A tracking program resends its target while the reading is off (it also compares the
  // elevation, which stays 0): the move to it runs on, or has ended there, untouched.
  if (motinter::Target.load() == target && OnItsWayOrThere(motinter::MotorState.load()))
    return kOk;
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
