// The heading model: today's positions without the options, then offset x overlap x range
// x calibration as tables of positions, picks and refusals, and passes followed target by
// target as a tracker sends them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "heading.h"
#include "inttext.h"
#include "motinter.h"
#include "motinter_testing.h"

namespace {

using heading::CalibrationPoint;
using heading::HeadingModel;
using heading::HeadingOptions;
using heading::PassFollower;
using heading::RotatorRange;
using heading::ScaleSettings;

// ---- Without the options: exactly what InitMotor and ReadPosition give today ----

class TodaysScaleTest : public ::testing::TestWithParam<ScaleSettings> {
 protected:
  void TearDown() override { motinter::ResetMotorSettings(); }
};

void CheckAgainstMotionCore(const HeadingModel& model) {
  const double scale = motinter::DegreesPerCount.load();
  for (int counts = 0; counts <= 255; ++counts) {
    ASSERT_EQ(model.Position(static_cast<std::uint8_t>(counts)), RoundEven(counts * scale))
        << "count " << counts;
    const std::int32_t position = RoundEven(counts * scale);
    ASSERT_EQ(RoundEven(model.CountsAt(position)), RoundEven(position / scale)) << "count " << counts;
  }
  EXPECT_EQ(model.LeftLimit(), motinter::MaxLeftPos.load());
  EXPECT_EQ(model.RightLimit(), motinter::MaxRightPos.load());
}

TEST_P(TodaysScaleTest, EveryCountAndLimitAsTheMotionCoreDerivesThem) {
  const ScaleSettings s = GetParam();
  motinter::Winkel = s.winkel;
  motinter::ADCwert = s.adcwert;
  motinter::MaxLeft = s.maxLeft;
  motinter::MaxRight = s.maxRight;
  motinter::InitMotor(nullptr);  // derives the scale and limits; no device opens here
  std::string error = "stale";
  CheckAgainstMotionCore(HeadingModel::Make(s, HeadingOptions{}, &error));
  EXPECT_EQ(error, "");
  // A table that cannot serve leaves exactly the same two-number scale.
  HeadingOptions bad;
  bad.calibration = {{0, 10.0}, {100, 5.0}};
  CheckAgainstMotionCore(HeadingModel::Make(s, bad, &error));
  EXPECT_NE(error, "");
}

// The settings the motion core's own tests and the README's examples use.
INSTANTIATE_TEST_SUITE_P(Settings, TodaysScaleTest,
                         ::testing::Values(ScaleSettings{360, 255, 0, 255},
                                           ScaleSettings{100, 200, 1, 255},
                                           ScaleSettings{100, 200, 3, 253},
                                           ScaleSettings{360, 0, 0, 255},
                                           ScaleSettings{100, 0, 64, 128},
                                           ScaleSettings{450, 255, 0, 255},
                                           ScaleSettings{540, 255, 10, 200},
                                           ScaleSettings{-360, 255, 0, 255}));

TEST(HeadingModelTest, DefaultModelIsTheDefaultSettings) {
  const HeadingModel model;
  EXPECT_EQ(model.Position(0), 0);
  EXPECT_EQ(model.Position(127), 179);
  EXPECT_EQ(model.Position(255), 360);
  EXPECT_EQ(model.LeftLimit(), 0);
  EXPECT_EQ(model.RightLimit(), 360);
  EXPECT_EQ(model.ToRotator(360), 360);  // the travel range: positions as they are
  EXPECT_FALSE(model.Calibrated());
}

// ---- Positions: offset x scale x calibration ----

struct PositionCase {
  const char* name;
  ScaleSettings scale;
  std::int32_t offset;
  std::vector<CalibrationPoint> table;
  std::vector<std::pair<int, std::int32_t>> positions;  // counts -> shaft position
  std::int32_t left, right;
};

class PositionTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PositionTest, CountsGiveShaftPositionsAndLimits) {
  const PositionCase& c = GetParam();
  HeadingOptions options;
  options.northOffset = c.offset;
  options.calibration = c.table;
  std::string error;
  const HeadingModel model = HeadingModel::Make(c.scale, options, &error);
  EXPECT_EQ(error, "");
  for (const auto& [counts, position] : c.positions) {
    EXPECT_EQ(model.Position(static_cast<std::uint8_t>(counts)), position) << "count " << counts;
    EXPECT_NEAR(model.CountsAt(model.ShaftDegrees(counts)), counts, 1e-9) << "count " << counts;
  }
  EXPECT_EQ(model.LeftLimit(), c.left);
  EXPECT_EQ(model.RightLimit(), c.right);
}

const std::vector<CalibrationPoint> kBowedPot = {{0, -2.0}, {64, 95.0}, {128, 185.5}, {255, 362.0}};

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionTest,
    ::testing::Values(
        PositionCase{"offset90", {}, 90, {}, {{0, 90}, {128, 271}, {255, 450}}, 90, 450},
        PositionCase{"offsetMinus90", {}, -90, {}, {{0, -90}, {64, 0}, {255, 270}}, -90, 270},
        // 0..450: 450 degrees over the whole converter, the second turn from count 204.
        PositionCase{"overlap450", {450, 255, 0, 255}, 0, {}, {{0, 0}, {204, 360}, {255, 450}}, 0, 450},
        // -90..450: 540 degrees and north at a quarter of the travel.
        PositionCase{"overlap540offset", {540, 255, 0, 255}, -90, {},
                     {{0, -90}, {43, 1}, {213, 361}, {255, 450}}, -90, 450},
        PositionCase{"limitsInside", {450, 255, 20, 240}, -45, {}, {{20, -10}, {240, 379}}, -10, 379},
        // A table: points exact, between them linear, beyond the ends the end segments on;
        // the offset does not apply (the table says where north is).
        PositionCase{"table", {}, 90, kBowedPot,
                     {{0, -2}, {32, 46}, {64, 95}, {96, 140}, {128, 186}, {200, 286}, {255, 362}},
                     -2, 362},
        PositionCase{"tableShortEnds", {360, 255, 0, 255}, 0, {{50, 70.0}, {150, 210.0}},
                     {{0, 0}, {50, 70}, {100, 140}, {255, 357}}, 0, 357},
        PositionCase{"tableUnsorted", {}, 0, {{255, 360.0}, {0, 0.0}, {128, 200.0}},
                     {{64, 100}, {128, 200}, {192, 281}}, 0, 360}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Tables that cannot serve: the two-number scale, and the reason for the log ----

struct BadTableCase {
  const char* name;
  std::vector<CalibrationPoint> table;
  const char* reason;
};

class BadTableTest : public ::testing::TestWithParam<BadTableCase> {};

TEST_P(BadTableTest, TwoNumberScaleServesAndTheLogHearsWhy) {
  HeadingOptions options;
  options.northOffset = 10;
  options.calibration = GetParam().table;
  std::string error;
  const HeadingModel model = HeadingModel::Make({}, options, &error);
  EXPECT_EQ(error, GetParam().reason);
  EXPECT_FALSE(model.Calibrated());
  EXPECT_EQ(model.Position(255), 370);  // the offset scale, not the table
}

std::vector<CalibrationPoint> Points(int n) {
  std::vector<CalibrationPoint> points;
  for (int i = 0; i < n; ++i) points.push_back({i * 10, i * 14.0});
  return points;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadTableTest,
    ::testing::Values(
        BadTableCase{"onePoint", {{10, 10.0}}, "2 bis 16 Punkte n\xF6tig, nicht 1"},
        BadTableCase{"seventeen", Points(17), "2 bis 16 Punkte n\xF6tig, nicht 17"},
        BadTableCase{"falling", {{0, 0.0}, {100, 180.0}, {200, 170.5}},
                     "nicht monoton: Z\xE4hler 200 mit 170.5\xB0 nach Z\xE4hler 100 mit 180\xB0"},
        BadTableCase{"flat", {{0, 0.0}, {100, 90.0}, {200, 90.0}},
                     "nicht monoton: Z\xE4hler 200 mit 90\xB0 nach Z\xE4hler 100 mit 90\xB0"},
        BadTableCase{"twice", {{0, 0.0}, {100, 90.0}, {100, 95.0}}, "Z\xE4hler 100 doppelt"},
        BadTableCase{"countTooHigh", {{0, 0.0}, {256, 360.0}}, "Z\xE4hler 256 au\xDF" "erhalb 0 bis 255"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeadingModelTest, SixteenPointsServe) {
  HeadingOptions options;
  options.calibration = Points(16);
  std::string error;
  EXPECT_TRUE(HeadingModel::Make({}, options, &error).Calibrated());
  EXPECT_EQ(error, "");
}

// ---- Headings and the pick ----

HeadingModel Travel(std::int32_t winkel, std::int32_t offset, bool overlap = true,
                    RotatorRange range = RotatorRange::kTravel) {
  HeadingOptions options;
  options.northOffset = offset;
  options.overlap = overlap;
  options.rotatorRange = range;
  return HeadingModel::Make({winkel, 255, 0, 255}, options);
}

TEST(HeadingModelTest, PositionsForAHeadingWithinTheTravel) {
  EXPECT_EQ(Travel(360, 0).PositionsFor(10), (std::vector<std::int32_t>{10}));
  EXPECT_EQ(Travel(360, 0).PositionsFor(0), (std::vector<std::int32_t>{0, 360}));
  EXPECT_EQ(Travel(360, 0).PositionsFor(-350), (std::vector<std::int32_t>{10}));
  EXPECT_EQ(Travel(450, 0).PositionsFor(10), (std::vector<std::int32_t>{10, 370}));
  EXPECT_EQ(Travel(450, 0).PositionsFor(100), (std::vector<std::int32_t>{100}));
  EXPECT_EQ(Travel(540, -90).PositionsFor(300), (std::vector<std::int32_t>{-60, 300}));
  EXPECT_EQ(Travel(300, 0).PositionsFor(330), (std::vector<std::int32_t>{}));
}

struct PickCase {
  const char* name;
  HeadingModel model;
  std::int32_t heading, shaft;
  heading::PickHint hint;
  std::optional<std::int32_t> pick;
};

class PickTest : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickTest, PicksThePositionThatNeedsNoUnwind) {
  const PickCase& c = GetParam();
  EXPECT_EQ(c.model.Pick(c.heading, c.shaft, c.hint), c.pick);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PickTest,
    ::testing::Values(
        PickCase{"single", Travel(360, 0), 10, 300, {}, 10},
        PickCase{"northNearTheShaftHigh", Travel(360, 0), 0, 350, {}, 360},
        PickCase{"northNearTheShaftLow", Travel(360, 0), 0, 10, {}, 0},
        PickCase{"outsideTheTravel", Travel(300, 0), 330, 100, {}, std::nullopt},
        PickCase{"secondTurnNearer", Travel(450, 0), 10, 370, {}, 370},
        PickCase{"firstTurnNearer", Travel(450, 0), 10, 180, {}, 10},
        // Half a turn from both: the one with more travel left on its nearer side (90
        // against 0), the upper one when that is the same too.
        PickCase{"tieMoreRoom", Travel(450, 0), 0, 180, {}, 360},
        PickCase{"tieMoreRoomBelow", Travel(540, -90), 90, 270, {}, 90},
        PickCase{"tieSameRoom", Travel(540, -90), 0, 180, {}, 360},
        // Three turns (-90..990): the nearest of them, and a far shaft the nearest end.
        PickCase{"threeTurnsNearest", Travel(1080, -90), 10, 600, {}, 730},
        PickCase{"threeTurnsBeyond", Travel(1080, -90), 10, 5000, {}, 730},
        PickCase{"threeTurnsBelow", Travel(1080, -90), 300, -5000, {}, -60},
        PickCase{"offsetTravel", Travel(540, -90), 300, 10, {}, -60},
        // Following a pass: the continuing position, though the shaft still lags behind.
        PickCase{"followingContinues", Travel(450, 0), 20, 200, {370, false}, 380},
        // The first target that shows the pass turning right from 370: 80 degrees of
        // travel left there, 440 from 15: turn now rather than mid-pass.
        PickCase{"passStartTurnsEarly", Travel(450, 0), 15, 370, {370, true}, 15},
        PickCase{"passStartEnoughRoom", Travel(450, 0), 5, 370, {370, true}, 365},
        PickCase{"passStartLeftEnoughRoom", Travel(450, 0), 355, 10, {10, true}, 355},
        // Three turns (-90..990), 170 and 70 degrees left ahead: the nearest position
        // with half a turn ahead.
        PickCase{"passStartThreeTurns", Travel(1080, -90), 100, 810, {810, true}, 460},
        PickCase{"passStartThreeTurnsLeft", Travel(1080, -90), 340, -10, {-10, true}, 340},
        // Neither has half a turn left: keep following.
        PickCase{"passStartNoBetter", Travel(360, 0), 355, 350, {350, true}, 355},
        // A jump of more than kFollowStep is a new target: nearest the shaft.
        PickCase{"jumpIsNewTarget", Travel(450, 0), 200, 30, {30, false}, 200}),
    [](const auto& info) { return std::string(info.param.name); });

// Millions of turns (a scale nobody means, but one the file allows): the pick is computed,
// not searched, and still the nearest within the limits.
TEST(HeadingModelTest, PickOnAVastTravelIsTheNearest) {
  const HeadingModel vast = HeadingModel::Make({2147483647, 1, 0, 255}, HeadingOptions{});
  EXPECT_EQ(vast.LeftLimit(), 0);
  EXPECT_EQ(vast.RightLimit(), 2147483647);
  EXPECT_EQ(vast.Pick(10, 1000000), 1000090);
  EXPECT_EQ(vast.Pick(0, 2147483647), 2147483520);  // the last north within the limit
}

// ---- The rotator port's conventions ----

struct RotatorCase {
  const char* name;
  HeadingModel model;
  std::int32_t minimum, maximum;
  std::vector<std::pair<std::int32_t, std::int32_t>> reports;  // shaft position -> reported
  std::vector<std::pair<std::int32_t, std::optional<std::int32_t>>> targets;  // azimuth -> shaft target
};

class RotatorRangeTest : public ::testing::TestWithParam<RotatorCase> {};

TEST_P(RotatorRangeTest, ReportsAndTargetsInTheConvention) {
  const RotatorCase& c = GetParam();
  EXPECT_EQ(c.model.RotatorLimits().min, c.minimum);
  EXPECT_EQ(c.model.RotatorLimits().max, c.maximum);
  for (const auto& [position, reported] : c.reports)
    EXPECT_EQ(c.model.ToRotator(position), reported) << "position " << position;
  for (const auto& [azimuth, target] : c.targets) {
    PassFollower fresh;  // each target a new one, with the shaft at 200
    EXPECT_EQ(fresh.RotatorTarget(c.model, azimuth, 200), target) << "azimuth " << azimuth;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RotatorRangeTest,
    ::testing::Values(
        RotatorCase{"travelToday", Travel(360, 0, false), 0, 360, {{0, 0}, {360, 360}},
                    {{0, 0}, {360, 360}, {361, std::nullopt}, {-1, std::nullopt}}},
        RotatorCase{"travelOverlap", Travel(540, -90, false), -90, 450, {{-60, -60}, {400, 400}},
                    {{-90, -90}, {450, 450}, {451, std::nullopt}}},
        RotatorCase{"compass360", Travel(360, 0, false, RotatorRange::kCompass), 0, 360,
                    {{0, 0}, {360, 0}, {359, 359}}, {{0, 360}, {360, 360}, {10, 10}, {361, std::nullopt}}},
        RotatorCase{"signed360", Travel(360, 0, false, RotatorRange::kSigned), -180, 180,
                    {{0, 0}, {180, 180}, {181, -179}, {350, -10}},
                    {{-10, 350}, {-180, 180}, {180, 180}, {-181, std::nullopt}}},
        RotatorCase{"compass450", Travel(450, 0, false, RotatorRange::kCompass), 0, 360,
                    {{370, 10}, {450, 90}}, {{10, 370}, {80, 80}, {0, 360}}},
        RotatorCase{"signedOffset", Travel(540, -90, false, RotatorRange::kSigned), -180, 180,
                    {{-90, -90}, {270, -90}, {450, 90}}, {{-90, 270}, {90, 90}, {-180, 180}}},
        // Travel 0..300: the compass headings past it are refused.
        RotatorCase{"compassShortTravel", Travel(300, 0, false, RotatorRange::kCompass), 0, 360,
                    {{300, 300}}, {{300, 300}, {330, std::nullopt}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeadingModelTest, CommandTargetsAreHeadingsOnlyWithOverlap) {
  EXPECT_EQ(Travel(450, 0, false).CommandTarget(400, 10), 400);  // as always: unrefused
  EXPECT_EQ(Travel(450, 0, false).CommandTarget(-30, 10), -30);
  EXPECT_EQ(Travel(450, 0, true).CommandTarget(400, 10), 40);
  EXPECT_EQ(Travel(450, 0, true).CommandTarget(10, 350), 370);
  EXPECT_EQ(Travel(300, 0, true).CommandTarget(330, 10), std::nullopt);
  // A small step toward the left limit is taken as it is: no turn ahead as for a pass.
  EXPECT_EQ(Travel(450, 0, true).CommandTarget(50, 60), 50);
}

// ---- Passes, target by target: no unwind that the next target did not need ----

struct PassCase {
  const char* name;
  HeadingModel model;
  std::int32_t shaft;                  // where the shaft stands before the pass
  std::vector<std::int32_t> azimuths;  // the tracker's targets, in its convention
  std::vector<std::int32_t> targets;   // the shaft targets picked
};

class PassTest : public ::testing::TestWithParam<PassCase> {};

// The shaft reaches each target before the next comes (a tracker's steps are small).
TEST_P(PassTest, FollowsThePassWithoutNeedlessUnwinds) {
  const PassCase& c = GetParam();
  PassFollower follower;
  std::int32_t shaft = c.shaft;
  std::vector<std::int32_t> targets;
  for (const std::int32_t azimuth : c.azimuths) {
    const std::optional<std::int32_t> target = follower.RotatorTarget(c.model, azimuth, shaft);
    ASSERT_TRUE(target) << "azimuth " << azimuth;
    targets.push_back(*target);
    shaft = *target;
  }
  EXPECT_EQ(targets, c.targets);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassTest,
    ::testing::Values(
        // 450 degrees: a pass rising in the north-west that crosses north turning right.
        PassCase{"north450compass", Travel(450, 0, false, RotatorRange::kCompass), 180,
                 {300, 310, 330, 350, 10, 30, 60}, {300, 310, 330, 350, 370, 390, 420}},
        // The same pass told in -180..180 drives the shaft the same way.
        PassCase{"north450signed", Travel(450, 0, false, RotatorRange::kSigned), 180,
                 {-60, -50, -30, -10, 10, 30, 60}, {300, 310, 330, 350, 370, 390, 420}},
        // On 360 degrees the turn through north cannot be helped: once, where it crosses.
        PassCase{"north360compass", Travel(360, 0, false, RotatorRange::kCompass), 180,
                 {330, 350, 0, 10, 30}, {330, 350, 360, 10, 30}},
        // Rising at 10 degrees with the shaft on the second turn, turning right: the first
        // step tells, and the shaft turns back to the first turn at once, not at 450.
        PassCase{"riseOnSecondTurn450", Travel(450, 0, false, RotatorRange::kCompass), 380,
                 {10, 15, 40, 90, 150}, {370, 15, 40, 90, 150}},
        // Passes that cross south, right and left: no turn needed at all.
        PassCase{"south450signed", Travel(450, 0, false, RotatorRange::kSigned), 100,
                 {150, 170, -170, -150, -120}, {150, 170, 190, 210, 240}},
        PassCase{"south360compass", Travel(360, 0, false, RotatorRange::kCompass), 100,
                 {240, 200, 180, 160, 120}, {240, 200, 180, 160, 120}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
