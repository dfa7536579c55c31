#pragma once
// What the rotator options keep across moves, held by the motion core and fed by its loop:
// whether the reading rests (RestWatch), when the motor last went off and which way it
// drove (ReversalDelay), and the coasts measured after each motor-off (CoastCompensation).
// With every option off it only watches: the measured coast and the position at rest go
// into the move record, and no pass decides otherwise.
#include <chrono>
#include <cstdint>
#include <optional>

#include "coastcompensation.h"
#include "passdecision.h"
#include "restwatch.h"
#include "reversaldelay.h"

namespace motinter {

struct RotatorOptionSettings {
  std::int32_t settleTimeMs = defaults::SettleTime;
  bool endAtRest = defaults::EndAtRest;
  std::int32_t reverseDelayMs = defaults::ReverseDelay;
  std::int32_t coastAngle = defaults::CoastAngle;
  std::int32_t coastLearn = defaults::CoastLearn;

  // The live settings (motorsettings.h), held within their ranges.
  static RotatorOptionSettings Live();
  bool On() const { return endAtRest || reverseDelayMs > 0 || coastAngle > 0 || coastLearn > 0; }
  bool operator==(const RotatorOptionSettings&) const = default;
};

class RotatorOptions {
 public:
  RotatorOptions() : RotatorOptions(RotatorOptionSettings{}) {}
  explicit RotatorOptions(const RotatorOptionSettings& settings);
  const RotatorOptionSettings& Settings() const { return settings_; }

  // Each reading of the shaft, in a move or while the core waits for it to rest after
  // one; the coast in degrees when one was measured with this reading.
  std::optional<double> Reading(std::chrono::nanoseconds now, std::int32_t position);
  // Before a pass's decision: what the options allow it (PassInput's rotator fields).
  void Prepare(std::chrono::nanoseconds now, PassInput& in) const;
  // The drive in effect now ('R', 'L', anything else: off), with the shaft's reading.
  void Drive(std::chrono::nanoseconds now, char state, std::int32_t position);

  bool AtRest(std::chrono::nanoseconds now) const { return rest_.AtRest(now); }
  double ExpectedCoast(int direction) const { return coast_.Expected(direction); }

 private:
  RotatorOptionSettings settings_;
  RestWatch rest_;
  ReversalDelay reversal_;
  CoastCompensation coast_;
  int driving_ = 0;             // +1 right, -1 left, 0 off
  std::int32_t driveStart_ = 0;  // the reading when the drive came on
};

}  // namespace motinter
