#pragma once
// What the client protocol (commands.h) and the rotator port (rotator/motorrotator.h)
// both do to the motion core: the stop, and the move to a travel limit.
#include <cstdint>
#include <string_view>

namespace motinter {

// The client protocol's stop waits this long after the move has ended, so that the shaft
// has come to rest before it is read.
inline constexpr std::int32_t kStopSettleMs = 100;

enum class StopOrder {
  kSettleReadOff,  // the client protocol: settle pause, read, then switch the motor off
  kOffRead,        // the rotator port: switch the motor off at once, then read
};

struct StopResult {
  bool motorOff = false;    // the module took the motor-off
  std::int32_t position = 0;  // the shaft's position as read (degrees)
};

// Ends the running move (if any), switches the motor off and reads the position in the
// given order, then reports the position with 'S' to the window and a logged-in client.
StopResult StopAndReport(StopOrder order);

enum class Limit { kLeft, kRight };

// Starts a move to the travel limit (MaxLeftPos or MaxRightPos) for `source` (StartMove).
void StartLimitMove(Limit limit, std::string_view source);

}  // namespace motinter
