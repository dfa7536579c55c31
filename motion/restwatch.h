#pragma once
// Whether the shaft rests: its reading has not changed for a settling time. A slow
// rotator's reading changes only every few passes while it turns, and it coasts on for a
// second or more after the motor is off, so "the same as last pass" is not rest.
// Pure and Qt-free; the motion loop feeds it one reading per pass on the motion clock.
#include <chrono>
#include <cstdint>

#include "motorsettings.h"

namespace motinter {

struct RestSettings {
  // [MOTOR] SettleTime, ms: a reading unchanged this long is a shaft at rest (0: unchanged
  // since the previous pass). Used only by the options that are on.
  std::int32_t settleTimeMs = defaults::SettleTime;
  // [MOTOR] EndAtRest: the in-tolerance passes that end a move count only while the shaft
  // rests there, so a move never ends 'B' while the shaft still coasts.
  bool endAtRest = defaults::EndAtRest;

  static constexpr std::int32_t kMaxSettleTimeMs = ranges::SettleTime.highest;
  RestSettings Held() const;  // each value held within its range
};

class RestWatch {
 public:
  explicit RestWatch(std::chrono::nanoseconds settle);

  // Each pass's reading (degrees or counts); a pass whose read failed gives none.
  void Reading(std::chrono::nanoseconds now, std::int32_t position);
  // Forgets the readings (the shaft was moved by hand, the module came back).
  void Reset() { passesAtValue_ = 0; }

  // The reading has been the same on at least two passes and for the settling time since
  // the first of them.
  bool AtRest(std::chrono::nanoseconds now) const;
  bool HasReading() const { return passesAtValue_ > 0; }
  std::int32_t Position() const { return value_; }

 private:
  std::chrono::nanoseconds settle_;
  std::int32_t value_ = 0;
  std::int64_t passesAtValue_ = 0;
  std::chrono::nanoseconds since_{0};  // when value_ was first read
};

// Whether an in-tolerance pass counts towards the end of the move.
bool TolerancePassCounts(const RestSettings& settings, const RestWatch& watch,
                         std::chrono::nanoseconds now);

}  // namespace motinter
