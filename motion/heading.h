#pragma once
// Where the shaft points, computed in one place: converter counts <-> shaft position <->
// compass heading. Plain values, no Qt, no shared state; the motion core, the window, the
// protocol reports and the rotator port all ask one HeadingModel.
//
// Counts are the converter's reading after the complement of invertADC (0..255). The shaft
// position is in degrees along the travel, clockwise; it may lie below 0 or beyond 360
// when the travel spans more than one turn (overlap), so that one heading has two shaft
// positions. Reports carry the shaft position (370 is heading 10 on the second turn); the
// heading is the shaft position taken modulo 360.
//
// Without any of the heading options a position is exactly today's
// RoundEven(counts * Winkel / ADCwert), and so are the limits.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "motorsettings.h"

namespace heading {

// A measured point: at this converter count the shaft stands at this position (degrees of
// the travel, already where north is, e.g. 365 for heading 5 on the second turn).
struct CalibrationPoint {
  std::int32_t counts;
  double degrees;
};
inline constexpr std::size_t kMinCalibrationPoints = 2;
inline constexpr std::size_t kMaxCalibrationPoints = 16;

// Degrees in tenths as the configuration and the log write them ("185.5", "-2", "90"),
// without the locale's decimal comma.
std::string TenthsText(double degrees);
// `degrees` to the nearest tenth, as a table keeps its points (ties to even).
double InTenths(double degrees);

// What the rotator port reports and takes: the travel limits as they are (shaft
// positions, today's), compass headings 0..360, or headings -180..180.
enum class RotatorRange { kTravel, kCompass, kSigned };

// The heading options of the configuration; each default keeps today's behaviour.
struct HeadingOptions {
  // The heading the converter's zero count stands for, added to the two-number scale
  // (a calibration table says itself where north is).
  std::int32_t northOffset = 0;
  // Targets of N are headings: the move goes to the heading's shaft position nearest the
  // shaft (CommandTarget). Off: a target is a shaft position, as it always was. (The
  // rotator port's 0..360 and -180..180 ranges name headings either way.)
  bool overlap = false;
  RotatorRange rotatorRange = RotatorRange::kTravel;
  std::vector<CalibrationPoint> calibration;  // empty: the two-number scale
};
inline constexpr std::int32_t kMaxNorthOffset = 359;  // held within -359..359

// The motor settings the positions follow (tarvex.ini [MOTOR]).
struct ScaleSettings {
  std::int32_t winkel = motinter::defaults::Winkel;
  std::int32_t adcwert = motinter::defaults::ADCwert;  // 0 keeps the default scale
  std::uint8_t maxLeft = motinter::defaults::MaxLeft;  // travel limits in counts
  std::uint8_t maxRight = motinter::defaults::MaxRight;
};

// Context of a pick: the shaft position of the source's previous target, and whether the
// target that is picked now is the first that shows which way the pass turns.
struct PickHint {
  std::optional<std::int32_t> previousTarget;
  bool directionIsNew = false;
};

// A target that continues the previous one within this step follows a pass.
inline constexpr std::int32_t kFollowStep = 90;
// A pass may still turn this far: a satellite seen moving along its track sweeps about
// half a turn of azimuth at most between rising and setting.
inline constexpr std::int32_t kPassSweep = 180;

class HeadingModel {
 public:
  HeadingModel();  // every setting at its default

  // The model for these settings. A calibration table that cannot serve (fewer than 2 or
  // more than 16 points, a count outside 0..255 or given twice, degrees that do not rise
  // with the counts) leaves the two-number scale in charge, and `error` (when given) gets
  // the reason for the log; otherwise it is cleared.
  static HeadingModel Make(const ScaleSettings& scale, const HeadingOptions& options,
                           std::string* error = nullptr);

  const HeadingOptions& Options() const { return options_; }
  bool Calibrated() const { return !table_.empty(); }

  double ShaftDegrees(double counts) const;          // unrounded
  std::int32_t Position(std::uint8_t counts) const;  // rounded, ties to even
  double CountsAt(double position) const;            // the inverse, unrounded
  std::int32_t LeftLimit() const { return leftLimit_; }
  std::int32_t RightLimit() const { return rightLimit_; }

  // The heading of a shaft position, 0..359.
  static std::int32_t HeadingOf(std::int32_t position);
  // The shaft positions of `heading` (any integer, taken modulo 360) within the travel
  // limits, ascending; empty when the travel does not reach it.
  std::vector<std::int32_t> PositionsFor(std::int32_t heading) const;

  // The pick rule: of the shaft positions for `heading`, the one that needs no unwind.
  // 1. Only positions within the travel limits count; none: nullopt (refused).
  // 2. Following a pass (the position nearest the previous target lies within kFollowStep
  //    of it): that position, so a continuing pass never turns the long way. Only when
  //    this target is the first to show which way the pass turns, and that position has
  //    less than kPassSweep of travel left that way while another has kPassSweep, the
  //    other is taken: one turn now, at the start of the pass, instead of running into
  //    the limit in its middle.
  // 3. Otherwise the position nearest the shaft; of two equally near, the one with more
  //    travel left on its nearer side (the upper one when that is the same too).
  std::optional<std::int32_t> Pick(std::int32_t heading, std::int32_t shaft,
                                   const PickHint& hint = {}) const;
  // A target of N (a person at the window or at pelmora, not a tracker): with overlap off
  // the number itself, unrefused, as always; with it on a heading, the position nearest
  // the shaft, never a turn ahead for a pass to come. nullopt: the travel does not reach it.
  std::optional<std::int32_t> CommandTarget(std::int32_t number, std::int32_t shaft) const;

  // The rotator port's range and numbers in its convention (RotatorRange).
  struct Range {
    std::int32_t min, max;
  };
  Range RotatorLimits() const;
  // A shaft position as the port reports it: itself (kTravel), 0..359 (kCompass) or
  // -179..180 (kSigned).
  std::int32_t ToRotator(std::int32_t position) const;

 private:
  // The positions of one heading within the limits: first, and `more` turns above it.
  struct Turns {
    std::int64_t first;
    std::int64_t more;
    std::int32_t At(std::int64_t k) const { return static_cast<std::int32_t>(first + 360 * k); }
  };
  std::optional<Turns> TurnsOf(std::int32_t heading) const;
  struct Uninitialised {};
  explicit HeadingModel(Uninitialised) {}

  HeadingOptions options_;
  double degreesPerCount_ = 0.0;
  std::vector<CalibrationPoint> table_;  // sorted by counts; empty: two-number scale
  std::int32_t leftLimit_ = 0;
  std::int32_t rightLimit_ = 0;
};

// One rotator connection's recent targets, so that the pick can follow a pass: a tracker
// sends a target every few seconds, each a little on from the last.
class PassFollower {
 public:
  // A target of the rotator port: kTravel takes the azimuth as a shaft position (refused
  // outside the travel limits, as always); kCompass and kSigned take a heading within
  // their range (0..360, -180..180), whose shaft position Pick chooses. nullopt: refused.
  std::optional<std::int32_t> RotatorTarget(const HeadingModel& model, std::int32_t azimuth,
                                            std::int32_t shaft);
  // Pick with this source's history, which it then updates.
  std::optional<std::int32_t> Pick(const HeadingModel& model, std::int32_t heading,
                                   std::int32_t shaft);
  void Forget();  // a move that was not this source's, or a stop: the pass is over

 private:
  std::optional<std::int32_t> lastTarget_;
  std::int32_t lastHeading_ = 0;
  bool directionSeen_ = false;
};

}  // namespace heading
