#pragma once
// What the client protocol (commands.h) and the rotator port (rotator/motorrotator.h)
// both do to the motion core: the stop, and the move to a travel limit.
#include <cstdint>
#include <optional>
#include <string_view>

#include "heading.h"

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

// One source of targets (the window, the client, each rotator connection): the pass it
// follows and the move it started last. Another source's move, or a stop, in between
// ends that pass.
struct TargetSource {
  heading::PassFollower follower;
  std::uint64_t lastMove = 0;  // MovesMade() after this source's last move
};

enum class TargetOf {
  kCommand,  // N: a shaft position, or with [HEADING] Overlap a heading
  kRotator,  // the rotator port's P and K: an azimuth in its range ([ROTATOR] Range)
};

// The shaft position that `number` sends the shaft to, by the heading model's pick
// (heading.h); nullopt when it is refused (beyond the travel, or outside the rotator
// port's range). The shaft is read only when a heading is picked, so without the heading
// options nothing but the number itself is looked at.
std::optional<std::int32_t> ShaftTarget(TargetSource& from, TargetOf kind, std::int32_t number);
// StartMove(target, source), remembered as `from`'s own move.
void StartMoveFrom(TargetSource& from, std::int32_t target, std::string_view source);

}  // namespace motinter
