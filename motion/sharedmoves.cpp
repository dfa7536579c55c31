#include "sharedmoves.h"

#include "motinter.h"

namespace motinter {

StopResult StopAndReport(StopOrder order) {
  StopMotion();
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

}  // namespace motinter
