#include "sharedmoves.h"

#include "motinter.h"

namespace motinter {

StopResult StopAndReport(StopOrder order) {
  StopMotion();
  StopResult result;
  if (order == StopOrder::kSettleReadOff) {
    // A device that went away (a link that stalled or broke) has nothing to settle for:
    // the read and the off fail at once, and the off is owed to the module watch, which
    // writes it first when the module answers. Waiting here would only let the watch
    // open the device again meanwhile and hold this thread up behind its requests.
    if (DevicePresent.load()) MotionSleep(kStopSettleMs);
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
