// One pass's decision as a table, without a module: the reading, the state the drive
// left and the settings in, the drive, the motor-offs, the letter and the end out.
#include <gtest/gtest.h>

#include <ostream>

#include "passdecision.h"

namespace {

using motinter::DecideDrive;
using motinter::DecideEnd;
using motinter::PassInput;
using motinter::PassSettings;

struct DriveCase {
  const char* name;
  std::int32_t position;
  std::int32_t target;
  bool checkLimits;
  bool stop;
  bool halted;
  bool right;
  bool left;
};

void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.name; }

class DriveTable : public ::testing::TestWithParam<DriveCase> {};

TEST_P(DriveTable, DrivesTowardsTheTargetUnlessStopped) {
  const DriveCase& c = GetParam();
  PassInput in;
  in.position = c.position;
  in.target = c.target;
  in.stopRequested = c.stop;
  in.halted = c.halted;
  PassSettings settings;
  settings.checkLimits = c.checkLimits;
  const auto wish = DecideDrive(in, settings);
  EXPECT_EQ(wish.right, c.right);
  EXPECT_EQ(wish.left, c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Pass, DriveTable,
    ::testing::Values(
        DriveCase{"below", 100, 200, true, false, false, true, false},
        DriveCase{"above", 200, 100, true, false, false, false, true},
        DriveCase{"at", 150, 150, true, false, false, false, false},
        DriveCase{"stop", 100, 200, true, true, false, false, false},
        DriveCase{"halted", 100, 200, true, false, true, false, false},
        // With the limits off a limit position drives on past it, both ways at once when
        // the target lies on the far side.
        DriveCase{"rightLimitOff", 360, 360, false, false, false, true, false},
        DriveCase{"rightLimitOffTargetBelow", 360, 100, false, false, false, true, true},
        DriveCase{"leftLimitOff", 0, 0, false, false, false, false, true},
        DriveCase{"rightLimitOn", 360, 360, true, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct EndCase {
  const char* name;
  std::int32_t position;
  std::int32_t previous;
  std::int32_t target;
  char driven;  // the state the drive left
  bool checkLimits;
  bool stop;
  bool halted;
  std::int64_t stops;
  // Expected:
  int motorOffs;
  char letter;
  bool countsStop;
  bool ends;
  bool tellHalt;
  bool report;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndTable : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndTable, EndsAtLimitsToleranceAndStops) {
  const EndCase& c = GetParam();
  PassInput in;
  in.position = c.position;
  in.previous = c.previous;
  in.target = c.target;
  in.stopRequested = c.stop;
  in.halted = c.halted;
  in.stops = c.stops;
  PassSettings settings;  // limits 0..360, tolerance 3, three stops
  settings.checkLimits = c.checkLimits;
  const auto end = DecideEnd(in, c.driven, settings);
  EXPECT_EQ(end.motorOffs, c.motorOffs);
  EXPECT_EQ(end.letter, c.letter);
  EXPECT_EQ(end.countsStop, c.countsStop);
  EXPECT_EQ(end.ends, c.ends);
  EXPECT_EQ(end.tellHalt, c.tellHalt);
  EXPECT_EQ(end.report, c.report);
}

INSTANTIATE_TEST_SUITE_P(
    Pass, EndTable,
    ::testing::Values(
        // name, pos, prev, target, driven, limits, stop, halted, stops | offs, letter,
        // countsStop, ends, tellHalt, report
        EndCase{"drivingOn", 100, 95, 200, 'R', true, false, false, 0, 0, 0, false, false, false, true},
        EndCase{"drivingNotMoved", 100, 100, 200, 'R', true, false, false, 0, 0, 0, false, false, false, false},
        EndCase{"rightLimit", 360, 350, 400, 'R', true, false, false, 0, 1, 'r', false, true, false, false},
        EndCase{"leftLimit", 0, 5, -10, 'L', true, false, false, 0, 1, 'l', false, true, false, false},
        EndCase{"limitBeatsStop", 360, 350, 400, 'R', true, true, false, 0, 1, 'r', false, true, false, false},
        EndCase{"limitOff", 360, 350, 400, 'R', false, false, false, 0, 0, 0, false, false, false, true},
        EndCase{"toleranceFirst", 148, 140, 150, 'L', true, false, false, 0, 1, 'B', true, false, false, true},
        EndCase{"toleranceEdge", 147, 140, 150, 'R', true, false, false, 0, 1, 'B', true, false, false, true},
        EndCase{"outsideTolerance", 146, 140, 150, 'R', true, false, false, 0, 0, 0, false, false, false, true},
        EndCase{"toleranceLast", 150, 150, 150, 'B', true, false, false, 3, 1, 'B', true, true, false, false},
        EndCase{"toleranceThenStop", 150, 140, 150, 'B', true, true, false, 0, 2, 'S', true, true, false, false},
        EndCase{"stop", 100, 95, 200, 'R', true, true, false, 0, 1, 'S', false, true, false, false},
        EndCase{"halted", 100, 95, 200, 'R', true, false, true, 0, 1, 'S', false, true, true, false},
        // No drive could be switched on (port 1 unread): the move ends as it stands.
        EndCase{"notDriven", 100, 95, 200, 'S', true, false, false, 0, 0, 0, false, true, false, false},
        EndCase{"atTargetLimitsOff", 150, 150, 150, 'S', false, false, false, 0, 0, 0, false, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed reading: the position is made up, so whatever it would have meant (below the
// target, at a limit, within the tolerance, the last tolerance stop) nothing is driven
// and the move ends at once with one motor-off, letter 'S' and the reason told.
struct UnmeasuredCase {
  const char* name;
  std::int32_t target;
  char driven;
  bool checkLimits;
  bool stop;
  bool halted;
  std::int64_t stops;
};

void PrintTo(const UnmeasuredCase& c, std::ostream* os) { *os << c.name; }

class UnmeasuredTable : public ::testing::TestWithParam<UnmeasuredCase> {};

TEST_P(UnmeasuredTable, EndsTheMoveWithTheMotorOff) {
  const UnmeasuredCase& c = GetParam();
  PassInput in;
  in.measured = false;
  in.position = 180;  // kUnreadPosition
  in.previous = 170;
  in.target = c.target;
  in.stopRequested = c.stop;
  in.halted = c.halted;
  in.stops = c.stops;
  PassSettings settings;
  settings.checkLimits = c.checkLimits;
  settings.maxRightPos = c.checkLimits ? 360 : 180;  // limits off: 180 is a limit position
  const auto wish = DecideDrive(in, settings);
  EXPECT_FALSE(wish.right);
  EXPECT_FALSE(wish.left);
  const auto end = DecideEnd(in, c.driven, settings);
  EXPECT_EQ(end.motorOffs, 1);
  EXPECT_EQ(end.letter, 'S');
  EXPECT_FALSE(end.countsStop);
  EXPECT_TRUE(end.ends);
  EXPECT_TRUE(end.tellUnmeasured);
  EXPECT_EQ(end.tellHalt, c.halted);
  EXPECT_FALSE(end.report);
}

INSTANTIATE_TEST_SUITE_P(
    Pass, UnmeasuredTable,
    ::testing::Values(
        // name, target, driven, limits, stop, halted, stops
        UnmeasuredCase{"drivingRight", 300, 'R', true, false, false, 0},
        UnmeasuredCase{"drivingLeftPastTarget", 100, 'L', true, false, false, 0},
        UnmeasuredCase{"withinTolerance", 182, 'S', true, false, false, 0},
        UnmeasuredCase{"lastToleranceStop", 180, 'B', true, false, false, 3},
        UnmeasuredCase{"atLimitLimitsOff", 1000, 'R', false, false, false, 0},
        UnmeasuredCase{"withStop", 300, 'R', true, true, false, 0},
        UnmeasuredCase{"withHalt", 300, 'R', true, false, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
