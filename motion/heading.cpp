/*
 * Turns converter counts into shaft positions and back, and chooses the turn on which a heading
 * target is reached. Make fixes the scale or table first and then derives the travel limits
 * through the same Position that later readings use, so limits and readings agree. Pick gets its
 * candidates as arithmetic from TurnsOf, without building a list. PassFollower keeps the history
 * of one source and hands it to HeadingModel::Pick as a hint; the model itself holds no history.
 */
#include "heading.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "inttext.h"
#include "motinter.h"

namespace heading {

namespace {

// Takes 64-bit values so that the difference of two 32-bit positions cannot overflow.
std::int64_t Distance(std::int64_t a, std::int64_t b) { return std::llabs(a - b); }

// Division rounding towards minus infinity, where C++ rounds towards zero: -150 / 360 gives -1
// here, not 0. Pick relies on this for places below the first turn.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Why `points` cannot serve as a table, or "" when it can; sorts them by counts.
std::string CheckTable(std::vector<CalibrationPoint>& points) {
  if (points.size() < kMinCalibrationPoints || points.size() > kMaxCalibrationPoints)
    return "2 bis 16 Punkte n\xF6tig, nicht " + std::to_string(points.size());
  for (const CalibrationPoint& p : points) {
    if (p.counts < 0 || p.counts > 255)
      return "Z\xE4hler " + std::to_string(p.counts) + " au\xDF" "erhalb 0 bis 255";
    if (!std::isfinite(p.degrees)) return "Grad nicht endlich";
  }
  // The checks below compare neighbours only, so they need the points in order.
  std::stable_sort(
      points.begin(), points.end(),
      [](const CalibrationPoint& a, const CalibrationPoint& b) { return a.counts < b.counts; });
  // Equal counts would make Interpolate divide by zero, and equal degrees would do the same in the
  // inverse direction. Strictly rising values in both columns let one table serve both ways.
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i].counts == points[i - 1].counts)
      return "Z\xE4hler " + std::to_string(points[i].counts) + " doppelt";
    if (!(points[i].degrees > points[i - 1].degrees))
      return "nicht monoton: Z\xE4hler " + std::to_string(points[i].counts) + " mit " +
             TenthsText(points[i].degrees) + "\xB0 nach Z\xE4hler " +
             std::to_string(points[i - 1].counts) + " mit " + TenthsText(points[i - 1].degrees) +
             "\xB0";
  }
  return "";
}

double Counts(const CalibrationPoint& p) { return p.counts; }
double Degrees(const CalibrationPoint& p) { return p.degrees; }

// Piecewise linear through a sorted table, from x = from(point) to to(point); beyond the
// ends the end segments go on.
double Interpolate(const std::vector<CalibrationPoint>& table, double x,
                   double (*from)(const CalibrationPoint&), double (*to)(const CalibrationPoint&)) {
  // Needs at least two points. The search stops at the last segment, so an x past the end uses
  // that one and an x before the start uses the first. With points (0, 0), (100, 100), (200, 300),
  // x = 150 gives 200 and x = 210 gives 320.
  std::size_t i = 1;
  while (i + 1 < table.size() && x > from(table[i])) ++i;
  const CalibrationPoint& a = table[i - 1];
  const CalibrationPoint& b = table[i];
  return to(a) + (to(b) - to(a)) * (x - from(a)) / (from(b) - from(a));
}

}  // namespace

std::string TenthsText(double degrees) {
  // Rounded once, before splitting, so that 9.96 carries over to "10". The sign is added last
  // because the whole part of -0.5 is 0 and would lose it.
  const std::int32_t tenths = RoundEven(degrees * 10.0);
  std::string text = std::to_string(std::abs(tenths) / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(std::abs(tenths) % 10);
  return tenths < 0 ? "-" + text : text;
}

double InTenths(double degrees) { return RoundEven(degrees * 10.0) / 10.0; }

HeadingModel::HeadingModel() : HeadingModel(Make(ScaleSettings{}, HeadingOptions{})) {}

HeadingModel HeadingModel::Make(const ScaleSettings& scale, const HeadingOptions& options,
                                std::string* error) {
  // The default constructor calls Make itself, so using it here would recurse without end.
  HeadingModel model = HeadingModel(Uninitialised{});
  model.options_ = options;
  model.options_.northOffset = std::clamp(options.northOffset, -kMaxNorthOffset, kMaxNorthOffset);
  // ADCwert 0 would divide by zero; the default scale keeps the usual 0..360 range.
  model.degreesPerCount_ = scale.adcwert == 0 ? motinter::defaults::DegreesPerCount
                                              : double(scale.winkel) / double(scale.adcwert);
  std::string reason;
  if (!options.calibration.empty()) {
    // Sorted in a copy, since the caller's options are const. An empty calibration skips the check
    // and is no error.
    std::vector<CalibrationPoint> points = options.calibration;
    reason = CheckTable(points);
    if (reason.empty()) model.table_ = std::move(points);
  }
  model.options_.calibration = model.table_;  // the table in use, sorted; none when it failed
  if (error) *error = reason;
  // Last, because Position reads the table, the scale and the clamped north offset set above.
  model.leftLimit_ = model.Position(scale.maxLeft);
  model.rightLimit_ = model.Position(scale.maxRight);
  return model;
}

double HeadingModel::ShaftDegrees(double counts) const {
  if (!table_.empty()) return Interpolate(table_, counts, Counts, Degrees);
  // Exactly today's product when the offset is 0 (adding 0.0 changes no double).
  return counts * degreesPerCount_ + double(options_.northOffset);
}

std::int32_t HeadingModel::Position(std::uint8_t counts) const {
  return RoundEven(ShaftDegrees(counts));
}

// Swapping the two accessors inverts the table; the two-number scale takes the offset off before
// dividing.
double HeadingModel::CountsAt(double position) const {
  if (!table_.empty()) return Interpolate(table_, position, Degrees, Counts);
  return (position - double(options_.northOffset)) / degreesPerCount_;
}

std::int32_t HeadingModel::HeadingOf(std::int32_t position) {
  // The remainder keeps the sign of the position: -10 gives -10, which becomes 350.
  const std::int32_t h = position % 360;
  return h < 0 ? h + 360 : h;
}

std::optional<HeadingModel::Turns> HeadingModel::TurnsOf(std::int32_t heading) const {
  if (leftLimit_ > rightLimit_) return std::nullopt;
  // The lowest position of the heading at or above the left limit; adding 360 keeps the dividend
  // positive. With limits -20..400 and heading 10: (10 - 340 + 360) % 360 = 30, so first is 10,
  // and 390 / 360 leaves one more turn, at 370.
  const std::int64_t first =
      std::int64_t(leftLimit_) + (HeadingOf(heading) - HeadingOf(leftLimit_) + 360) % 360;
  if (first > rightLimit_) return std::nullopt;
  return Turns{first, (rightLimit_ - first) / 360};
}

std::vector<std::int32_t> HeadingModel::PositionsFor(std::int32_t heading) const {
  std::vector<std::int32_t> positions;
  if (const std::optional<Turns> turns = TurnsOf(heading))
    for (std::int64_t k = 0; k <= turns->more; ++k) positions.push_back(turns->At(k));
  return positions;
}

// Computed, not searched: a travel of many turns costs no more than one of a single turn.
std::optional<std::int32_t> HeadingModel::Pick(std::int32_t heading, std::int32_t shaft,
                                               const PickHint& hint) const {
  const std::optional<Turns> turns = TurnsOf(heading);
  if (!turns) return std::nullopt;
  const auto room = [this](std::int64_t p) {
    return std::min(p - leftLimit_, rightLimit_ - p);
  };
  const auto nearestTo = [&turns, &room](std::int32_t place) {
    // The nearest turn, a tie (half a turn either way) to the upper one, within the limits.
    std::int64_t k = FloorDiv(std::int64_t(place) - turns->first + 180, 360);
    // A place outside the travel, or a first turn far from it, can put k beyond the turns that
    // exist.
    k = std::clamp<std::int64_t>(k, 0, turns->more);
    // With first = 10 and place = 190, both 10 and 370 are 180 away and k starts at 1. Limits
    // -20..380 leave room 30 at 10 but only 10 at 370, so the lower one wins.
    if (k > 0 && Distance(turns->At(k - 1), place) == Distance(turns->At(k), place) &&
        room(turns->At(k - 1)) > room(turns->At(k)))
      --k;
    return turns->At(k);
  };
  if (hint.previousTarget) {
    const std::int32_t previous = *hint.previousTarget;
    const std::int32_t continuing = nearestTo(previous);
    if (Distance(continuing, previous) <= kFollowStep) {
      if (!hint.directionIsNew || continuing == previous) return continuing;
      // Of the positions with kPassSweep of travel ahead, the one nearest the continuing.
      if (continuing > previous) {
        if (rightLimit_ - std::int64_t(continuing) >= kPassSweep) return continuing;
        // The highest turn with kPassSweep left above it. Limits -20..400, going up to 370: only
        // 30 remain, and (400 - 180 - 10) / 360 = 0 picks 10. It lies below the continuing turn,
        // so k needs no upper check.
        const std::int64_t k = FloorDiv(rightLimit_ - kPassSweep - turns->first, 360);
        if (k >= 0) return turns->At(k);
      } else {
        if (std::int64_t(continuing) - leftLimit_ >= kPassSweep) return continuing;
        // The mirror case, with the negated floor acting as a ceiling. Going down to 10 with left
        // limit -20: -FloorDiv(-150, 360) = 1 picks 370.
        const std::int64_t k = -FloorDiv(turns->first - leftLimit_ - kPassSweep, 360);
        if (k <= turns->more) return turns->At(k);
      }
      return continuing;
    }
  }
  return nearestTo(shaft);
}

HeadingModel::Range HeadingModel::RotatorLimits() const {
  switch (options_.rotatorRange) {
    // Both ends are accepted as targets although they name the same heading; ToRotator reports
    // that heading as 0, and in the signed range as 180.
    case RotatorRange::kCompass: return {0, 360};
    case RotatorRange::kSigned: return {-180, 180};
    case RotatorRange::kTravel: break;
  }
  return {leftLimit_, rightLimit_};
}

std::int32_t HeadingModel::ToRotator(std::int32_t position) const {
  switch (options_.rotatorRange) {
    case RotatorRange::kCompass: return HeadingOf(position);
    case RotatorRange::kSigned: {
      const std::int32_t h = HeadingOf(position);
      return h > 180 ? h - 360 : h;
    }
    case RotatorRange::kTravel: break;
  }
  return position;
}

std::optional<std::int32_t> PassFollower::RotatorTarget(const HeadingModel& model,
                                                        std::int32_t azimuth, std::int32_t shaft) {
  const HeadingModel::Range range = model.RotatorLimits();
  if (azimuth < range.min || azimuth > range.max) return std::nullopt;
  // Returns without touching the history, which only heading targets build up.
  if (model.Options().rotatorRange == RotatorRange::kTravel) return azimuth;
  return Pick(model, azimuth, shaft);
}

std::optional<std::int32_t> HeadingModel::CommandTarget(std::int32_t number,
                                                        std::int32_t shaft) const {
  if (!options_.overlap) return number;
  return Pick(number, shaft);
}

std::optional<std::int32_t> PassFollower::Pick(const HeadingModel& model, std::int32_t heading,
                                               std::int32_t shaft) {
  PickHint hint;
  std::int32_t turn = 0;  // the heading's change since the last target, -179..180
  if (lastTarget_) {
    // The shorter way round, across north too: 350 to 10 gives 20, and 10 to 350 gives 340, then
    // -20.
    turn = HeadingModel::HeadingOf(heading - lastHeading_);
    if (turn > 180) turn -= 360;
    hint.previousTarget = lastTarget_;
    hint.directionIsNew = !directionSeen_ && turn != 0;
  }
  const std::optional<std::int32_t> picked = model.Pick(heading, shaft, hint);
  // A refused target leaves the history alone, so the next one is still compared with the last
  // accepted.
  if (!picked) return picked;
  const bool following = lastTarget_ && std::abs(turn) <= kFollowStep;
  // Repeated headings keep the direction open until the first real turn. A jump beyond kFollowStep
  // starts a new pass, whose direction is unknown again.
  directionSeen_ = following ? directionSeen_ || turn != 0 : false;
  lastTarget_ = picked;
  lastHeading_ = HeadingModel::HeadingOf(heading);
  return picked;
}

void PassFollower::Forget() {
  // lastHeading_ may stay, since it is read only while lastTarget_ is set.
  lastTarget_.reset();
  directionSeen_ = false;
}

}  // namespace heading
