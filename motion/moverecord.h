#pragma once
// What one move did, for the move record: the motion loop counts it in a MoveCounter and,
// once the move is over and the motor off, hands it to the motion observer's MoveEnded.
// Plain C++; the counting costs a few integer operations per pass.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clock.h"

namespace motinter {

class MotionObserver;  // motinter.h

struct MoveSummary {
  std::chrono::system_clock::time_point start;  // wall clock, when the move set out
  std::string source;                           // who started it (StartMove's source)
  std::int32_t target = 0;
  std::int32_t finalPosition = 0;        // the position of the final notice
  char finalLetter = 'S';                // 'S', 'r', 'l' or 'B'
  std::chrono::nanoseconds duration{0};  // on the motion clock
  // Counts as wide as the loop's own, so that a long move's never wrap.
  std::int64_t passes = 0;               // loop passes (position reads)
  std::int64_t directionChanges = 0;     // switches from driving right to left or back
  std::int64_t toleranceStops = 0;       // passes that stopped inside the tolerance ('B')
  // The shaft's reading once it rested after the end (none: a new move, a stop or the
  // shutdown came first, the module did not answer, or the motion clock is manual).
  std::optional<std::int32_t> restPosition;
  std::optional<double> coast;           // degrees run on after the move's last motor-off
  std::int64_t motorStarts = 0;          // the drive switched on from off or the other way
  std::string drives;                    // the direction of each start in turn ("RRL")
};

// Starts kept in MoveSummary::drives; beyond them it ends in "+".
inline constexpr std::size_t kMaxDrivesShown = 40;

// Who started a move, as StartMove names it for the record ("client", "window",
// "rotator"); the move just started reads it when it sets out. StartMove only.
void LatchMoveSource(std::string_view source);

// One move's counting; made at the move's set-up on the motion thread.
class MoveCounter {
 public:
  // `clock`: the motion clock, null for real time.
  explicit MoveCounter(std::shared_ptr<ManualClock> clock);
  // Each pass, after the drive decisions, with the state letter they left.
  void Pass(char state) {
    ++passes_;
    if ((state == 'R' || state == 'L') && state != lastDrive_) {
      if (lastDrive_ != 0) ++directionChanges_;
      lastDrive_ = state;
    }
  }
  // Each motor start, with its direction ('R', 'L').
  void Started(char direction) {
    ++motorStarts_;
    if (drives_.size() < kMaxDrivesShown)
      drives_ += direction;
    else if (drives_.size() == kMaxDrivesShown)
      drives_ += '+';
  }
  // A coast measured after a motor-off of this move.
  void Coast(double degrees) { coast_ = degrees; }
  std::optional<double> MeasuredCoast() const { return coast_; }
  // After the final notice: the summary, without the position at rest.
  MoveSummary Summary(std::int32_t position, std::int32_t target, char letter,
                      std::int64_t stops);
  // Hands `summary` to the observer, if one is set.
  void Finish(MoveSummary summary);

 private:
  std::chrono::nanoseconds Now() const;

  std::shared_ptr<ManualClock> clock_;
  MotionObserver* sink_;
  std::chrono::system_clock::time_point startWall_;
  std::chrono::nanoseconds start_{0};
  std::string source_;
  std::int64_t passes_ = 0;
  std::int64_t directionChanges_ = 0;
  char lastDrive_ = 0;
  std::int64_t motorStarts_ = 0;
  std::string drives_;
  std::optional<double> coast_;
};

}  // namespace motinter
