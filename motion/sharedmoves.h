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

// The shaft position that N's number sends the shaft to (HeadingModel::CommandTarget);
// nullopt when the travel does not reach its heading. The shaft is read only when a
// heading is picked, so without [HEADING] Overlap the number is all that is looked at.
std::optional<std::int32_t> CommandTarget(std::int32_t number);

// One rotator connection as a source of targets: the pass it follows and the move it
// started last. Another source's move, or a stop, in between ends that pass.
struct TargetSource {
  heading::PassFollower follower;
  std::uint64_t lastMove = 0;  // MovesMade() after this source's last move
};
// The shaft position that the rotator port's azimuth (P, K; in the range of [ROTATOR]
// Range) sends the shaft to, by `from`'s pass; nullopt when it is refused (outside the
// range, or a heading the travel does not reach). The shaft is read only when a heading
// is picked.
std::optional<std::int32_t> RotatorTarget(TargetSource& from, std::int32_t azimuth);
// StartMove(target, source), remembered as `from`'s own move.
void StartMoveFrom(TargetSource& from, std::int32_t target, std::string_view source);

}  // namespace motinter
