#pragma once
// The motion core's settings, each written once in the table below: its type, its name
// (also its key in tarvex.ini), its default, the range it is held within where it is
// used, and its section. A new setting is one line here and its use where it acts;
// hostconfig reads every line, the core holds and resets every line.
#include <cstdint>
#include <limits>

namespace motinter {

// Waits use Run and Stop bounded to this range, so a stop never waits unboundedly.
inline constexpr std::int32_t kMaxWaitMs = 10000;
inline constexpr std::int32_t kMaxStallTimeMs = 600000;
inline constexpr std::int32_t kMaxMoveTimeLimitMs = 86400000;
inline constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

// X(type, name, default, lowest, highest, section)
#define MOTION_SETTINGS(X)                                                                 \
  /* port 1 patterns: the motor off, driving left, driving right */                        \
  X(std::uint8_t, MOTOR_OFF, 0x0A, 0, 255, "MOTOR")                                        \
  X(std::uint8_t, MOTOR_Left, 0x02, 0, 255, "MOTOR")                                       \
  X(std::uint8_t, MOTOR_Right, 0x08, 0, 255, "MOTOR")                                      \
  /* travel limits in converter counts */                                                  \
  X(std::uint8_t, MaxRight, 255, 0, 255, "MOTOR")                                          \
  X(std::uint8_t, MaxLeft, 0, 0, 255, "MOTOR")                                             \
  X(bool, checklimits, true, false, true, "MOTOR")                                         \
  /* the two inversions may change during a move */                                        \
  X(bool, invertADC, true, false, true, "MOTOR")                                           \
  X(bool, invertDir, false, false, true, "MOTOR")                                          \
  /* poll period in ms; the pulse pause in ms, read on every pass */                       \
  X(std::int32_t, Run, 50, 0, kMaxWaitMs, "MOTOR")                                         \
  X(std::int32_t, Stop, 0, kIntMin, kIntMax, "MOTOR")                                      \
  X(bool, WithPulses, true, false, true, "MOTOR")                                          \
  /* the scale: Winkel degrees per ADCwert converter counts */                             \
  X(std::int32_t, Winkel, 360, kIntMin, kIntMax, "MOTOR")                                  \
  X(std::int32_t, ADCwert, 255, kIntMin, kIntMax, "MOTOR")                                 \
  /* stopping tolerance in degrees, and the stops inside it that end a move */             \
  X(std::int32_t, MaxBremsWeg, 3, kIntMin, kIntMax, "MOTOR")                               \
  X(std::int32_t, MinStops, 3, kIntMin, kIntMax, "MOTOR")                                  \
  /* safety options, each off by default (see motinter.h) */                               \
  X(std::int32_t, StallTime, 0, 0, kMaxStallTimeMs, "SAFETY")                              \
  X(std::int32_t, StallCounts, 2, 1, 255, "SAFETY")                                        \
  X(std::int32_t, MoveTimeLimit, 0, 0, kMaxMoveTimeLimitMs, "SAFETY")                      \
  X(bool, StopOnDisconnect, false, false, true, "SAFETY")                                  \
  ROTATOR_OPTION_SETTINGS(X)

// The options for a real rotator (a shaft that lags, coasts and has gear play), each off
// by default: with all off every move runs as without them. A value outside its range
// gives the default (hostconfig), as a value that is no number does.
#define ROTATOR_OPTION_SETTINGS(X)                                                         \
  /* ms the reading must stay unchanged for the shaft to count as at rest (0: unchanged */ \
  /* since the previous pass); used by the options that are on */                          \
  X(std::int32_t, SettleTime, 500, 0, 10000, "MOTOR")                                      \
  /* the passes that end a move count only with the shaft at rest in the tolerance */      \
  X(bool, EndAtRest, false, false, true, "MOTOR")                                          \
  /* ms after a motor-off before the other direction is driven, at rest only; 0: off */    \
  X(std::int32_t, ReverseDelay, 0, 0, 60000, "MOTOR")                                      \
  /* coast compensation: the expected coast in degrees, or learned from the last N */      \
  /* motor-offs in that direction; both 0: off */                                          \
  X(std::int32_t, CoastAngle, 0, 0, 90, "MOTOR")                                           \
  X(std::int32_t, CoastLearn, 0, 0, 20, "MOTOR")                                           \
  /* degrees: a rotator-port target this near the running target or a resting shaft */     \
  /* starts no move; 0: off */                                                             \
  X(std::int32_t, Deadband, 0, 0, 30, "ROTATOR")                                           \
  /* minutes with no move and no client of either port before parking; 0: off */           \
  X(std::int32_t, ParkAfter, 0, 0, 1440, "ROTATOR")

// Every setting as one value, at its default.
struct MotorSettings {
#define MOTION_SETTING_FIELD(type, name, def, lo, hi, section) type name = def;
  MOTION_SETTINGS(MOTION_SETTING_FIELD)
#undef MOTION_SETTING_FIELD
};

namespace defaults {
#define MOTION_SETTING_DEFAULT(type, name, def, lo, hi, section) inline constexpr type name = def;
MOTION_SETTINGS(MOTION_SETTING_DEFAULT)
#undef MOTION_SETTING_DEFAULT
}  // namespace defaults

template <typename T>
struct SettingRange {
  T lowest;
  T highest;
};
namespace ranges {
#define MOTION_SETTING_RANGE(type, name, def, lo, hi, section) \
  inline constexpr SettingRange<type> name{lo, hi};
MOTION_SETTINGS(MOTION_SETTING_RANGE)
#undef MOTION_SETTING_RANGE
}  // namespace ranges

// `value` held within `range`.
template <typename T>
constexpr T HeldIn(T value, SettingRange<T> range) {
  return value < range.lowest ? range.lowest : value > range.highest ? range.highest : value;
}

}  // namespace motinter
