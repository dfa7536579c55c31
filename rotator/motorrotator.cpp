#include "motorrotator.h"

#include <cstdlib>

#include "inttext.h"
#include "motinter.h"
#include "sharedmoves.h"
#include "trackingdeadband.h"

namespace rotator {

namespace {
constexpr std::string_view kMoveSource = "rotator";  // the move record's name for this port
}  // namespace

int MotorRotator::GetPosition(std::int32_t& azimuth) {
  if (!motinter::DevicePresent.load()) return kIoError;
  std::int32_t position = 0;
  if (!motinter::ReadPosition(position)) return kIoError;
  azimuth = motinter::Heading()->ToRotator(position);
  return kOk;
}

int MotorRotator::SetPosition(double azimuth, double elevation) {
  if (!(elevation >= 0.0 && elevation <= kMaxElevation)) return kInvalid;
  return Goto(RoundEven(azimuth), "Goto ", true);
}

int MotorRotator::Park() {
  // In a range of headings ParkAzimuth names a heading, whichever way it is written.
  const auto model = motinter::Heading();
  const bool headings = model->Options().rotatorRange != heading::RotatorRange::kTravel;
  return Goto(headings ? model->ToRotator(parkAzimuth_) : parkAzimuth_, "Parken ");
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

// [ROTATOR] Deadband: a tracker's next target this near the running one, or the shaft
// resting this near it, is taken without a move. A shaft turned away since it came to rest
// (its reading no longer the one it rested at) counts as not resting.
bool MotorRotator::DeadbandHolds(std::int32_t target) {
  const motinter::DeadbandSettings band{motinter::Deadband.load()};
  if (band.Held().degrees == 0) return false;
  std::optional<std::int32_t> running, resting;
  if (motinter::MoveRunning()) {
    running = motinter::Target.load();
  } else if (const auto rested = motinter::RestingPosition()) {
    std::int32_t position = 0;
    if (motinter::ReadPosition(position) && position == *rested) resting = position;
  }
  return !motinter::DeadbandStartsMove(band, target, running, resting);
}

int MotorRotator::Goto(std::int32_t azimuth, const std::string& action, bool tracked) {
  const AzimuthLimits limits = Limits();
  if (azimuth < limits.min || azimuth > limits.max) return kInvalid;
  if (!motinter::DevicePresent.load()) return kIoError;
  const std::optional<std::int32_t> target = motinter::RotatorTarget(source_, azimuth);
  if (!target) return kInvalid;  // a heading that a travel of less than a turn misses
  if (ResendChangesNothing(*target) || (tracked && DeadbandHolds(*target))) return kOk;
  motinter::StartMoveFrom(source_, *target, kMoveSource);
  // Where the heading's shaft position differs from the azimuth (an overlap, a range of
  // headings), the log names both.
  Tell(action + std::to_string(azimuth) +
       (*target == azimuth ? "" : " (Welle " + std::to_string(*target) + ")"));
  return kOk;
}

int MotorRotator::Stop() {
  // As the host's own stop, a report with 'S' for the window and a logged-in client; the
  // motor goes off at once, as a tracking program expects of a stop.
  const bool off = motinter::StopAndReport(motinter::StopOrder::kOffRead).motorOff;
  Tell("Stopp");
  return off ? kOk : kIoError;
}

int MotorRotator::Move(std::int32_t direction, std::int32_t /*speed*/) {
  if (direction != kMoveLeft && direction != kMoveRight) return kInvalid;
  if (!motinter::DevicePresent.load()) return kIoError;
  if (direction == kMoveLeft) {
    motinter::StartLimitMove(motinter::Limit::kLeft, kMoveSource);
    Tell("Links");
  } else {
    motinter::StartLimitMove(motinter::Limit::kRight, kMoveSource);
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
  const auto model = motinter::Heading();
  if (model->Options().rotatorRange == heading::RotatorRange::kTravel)
    return {motinter::MaxLeftPos.load(), motinter::MaxRightPos.load()};
  const heading::HeadingModel::Range range = model->RotatorLimits();
  return {range.min, range.max};
}

}  // namespace rotator
