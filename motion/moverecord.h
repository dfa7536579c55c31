#pragma once
// What one move did, for the move record: the motion loop counts it in a MoveCounter and,
// once the move is over and the motor off, hands it to the motion observer's MoveEnded.
// Plain C++; the counting costs a few integer operations per pass.
#include <chrono>
#include <cstdint>
#include <memory>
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
};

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
  // After the final notice: hands the summary to the observer, if one is set.
  void Finish(std::int32_t position, std::int32_t target, char letter, std::int64_t stops);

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
};

}  // namespace motinter
