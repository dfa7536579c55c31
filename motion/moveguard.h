#pragma once
// The safety options' watch over one move: a stalled shaft and the move time limit.
// Both are read once, when the move starts, and held within their ranges.
#include <chrono>
#include <cstdint>
#include <string>

namespace motinter {

class MoveGuard {
 public:
  // `start`: the motion clock's time when the move starts.
  explicit MoveGuard(std::chrono::nanoseconds start);

  // Once a pass, with the pass's converter reading in counts (`measured`: the read
  // succeeded; a failed read is no reading). The log text saying why the move must end
  // now, or empty.
  std::string Check(std::chrono::nanoseconds now, bool measured, std::uint8_t counts);

  // After each wait of a pass: how long the motor was driven during it.
  void Driven(std::chrono::nanoseconds length);

 private:
  std::string StallCheck(bool measured, std::uint8_t counts);

  std::chrono::nanoseconds start_;
  std::chrono::nanoseconds timeLimit_;  // 0: off
  std::chrono::nanoseconds stallTime_;  // 0: off
  std::int32_t stallCounts_;
  bool haveReference_ = false;
  std::int32_t referenceCounts_ = 0;
  // Driving since the pass before the reading last moved by stallCounts_: the shaft may
  // have stopped anywhere after that pass, so a stall is never seen late by more than
  // one poll period.
  std::chrono::nanoseconds drivenSinceMove_{0};
  std::chrono::nanoseconds drivenLastPass_{0};
};

}  // namespace motinter
