#include "sharedmoves.h"

#include "motinter.h"

namespace motinter {

StopResult StopAndReport(StopOrder order) {
  StopMotion();
  CountStop();
  StopResult result;
  if (order == StopOrder::kSettleReadOff) {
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

std::optional<std::int32_t> ShaftTarget(TargetSource& from, TargetOf kind, std::int32_t number) {
  const std::shared_ptr<const heading::HeadingModel> model = Heading();
  const heading::HeadingOptions& options = model->Options();
  if (kind == TargetOf::kCommand && !options.overlap) return number;
  if (kind == TargetOf::kRotator && options.rotatorRange == heading::RotatorRange::kTravel) {
    if (number < MaxLeftPos.load() || number > MaxRightPos.load()) return std::nullopt;
    return number;
  }
  if (from.lastMove != MovesMade()) from.follower.Forget();
  std::int32_t shaft = 0;
  ReadPosition(shaft);
  return kind == TargetOf::kCommand ? from.follower.CommandTarget(*model, number, shaft)
                                    : from.follower.RotatorTarget(*model, number, shaft);
}

void StartMoveFrom(TargetSource& from, std::int32_t target, std::string_view source) {
  StartMove(target, source);
  from.lastMove = MovesMade();
}

}  // namespace motinter
