#include "sharedmoves.h"

#include "modulewatch.h"
#include "motinter.h"
#include "usb.h"

namespace motinter {

StopResult StopAndReport(StopOrder order) {
  StopMotion();
  CountStop();
  StopResult result;
  if (MotorDeviceLost()) {
    // The device went away: nothing can be asked of it. The off is owed to the module
    // watch, which writes it first when the module answers; the report carries what a
    // failed read gives.
    modulewatch::NoteMotorOff(false);
    result.position = FailedReadPosition();
  } else if (modulewatch::OffPending()) {
    // The watch is retrying an off: each of its tries may wait a request's time-out on a
    // link it has just opened again, and this thread would wait behind every one. One
    // try of the off, first, and the read (after the settle pause) only once it is done.
    result.motorOff = MotorOff();
    result.position = FailedReadPosition();
    if (result.motorOff) {
      if (order == StopOrder::kSettleReadOff) MotionSleep(kStopSettleMs);
      ReadPosition(result.position);
    }
  } else if (order == StopOrder::kSettleReadOff) {
    MotionSleep(kStopSettleMs);
    ReadPosition(result.position);
    result.motorOff = MotorOff();
  } else {
    result.motorOff = MotorOff();
    ReadPosition(result.position);
  }
  ReportPosition(result.position, Target.load(), 'S');
  return result;
}

void StartLimitMove(Limit limit, std::string_view source) {
  StartMove(limit == Limit::kLeft ? MaxLeftPos.load() : MaxRightPos.load(), source);
}

std::optional<std::int32_t> CommandTarget(std::int32_t number) {
  const std::shared_ptr<const heading::HeadingModel> model = Heading();
  if (!model->Options().overlap) return number;
  std::int32_t shaft = 0;
  ReadPosition(shaft);
  return model->CommandTarget(number, shaft);
}

std::optional<std::int32_t> RotatorTarget(TargetSource& from, std::int32_t azimuth) {
  const std::shared_ptr<const heading::HeadingModel> model = Heading();
  if (model->Options().rotatorRange == heading::RotatorRange::kTravel) {
    if (azimuth < MaxLeftPos.load() || azimuth > MaxRightPos.load()) return std::nullopt;
    return azimuth;
  }
  if (from.lastMove != MovesMade()) from.follower.Forget();
  std::int32_t shaft = 0;
  ReadPosition(shaft);
  return from.follower.RotatorTarget(*model, azimuth, shaft);
}

void StartMoveFrom(TargetSource& from, std::int32_t target, std::string_view source) {
  StartMove(target, source);
  from.lastMove = MovesMade();
}

}  // namespace motinter
