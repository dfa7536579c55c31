// The safety options: a stalled shaft, the move time limit and a logged-in client that
// leaves. Each ends a move as a stop does and says why; off, nothing changes; none ends a
// healthy move. On the simulated module with its faults and a manual clock.
#include <gtest/gtest.h>

#include <string>

#include "motion_fixture.h"

namespace motiontest {
namespace {

using namespace motinter;
using std::chrono::milliseconds;

constexpr std::uint8_t kOff = 0x0A;

class SafetyTest : public MotionTest {
 protected:
  // The motor is off, the move ended as a stop, and the log said why, once, to the client too.
  void ExpectEndedAsAStop(const std::string& why) {
    EXPECT_EQ(MotorState.load(), 'S');
    EXPECT_EQ(LastNotice().letter, 'S');
    EXPECT_EQ(sim->Latch() & 0x0A, kOff);
    const auto lines = hostLog.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find(why), std::string::npos) << lines[0].text;
    EXPECT_TRUE(lines[0].toClient);
  }

  // The time of the last motor-off write.
  std::chrono::nanoseconds OffTime() const {
    const auto writes = sim->Port1Writes();
    return writes.empty() ? std::chrono::nanoseconds(-1) : writes.back().time;
  }
};

struct StallCase {
  const char* name;
  bool stuck;  // the reading sticks instead of the shaft
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StallTest : public SafetyTest, public ::testing::WithParamInterface<StallCase> {};

// The shaft turns freely for a while, then stops turning while it is driven.
TEST_P(StallTest, EndsWithinTheStallTimeAndOnePollPeriod) {
  StallTime = 500;
  OpenSim();
  std::chrono::nanoseconds stalledAt{-1};
  PassScript = [this, &stalledAt](int pass) {
    if (pass != 6) return;
    // Between passes, as a real fault would come: half a poll period after this one.
    clock->Advance(milliseconds(25));
    stalledAt = clock->Now();
    if (GetParam().stuck) {
      sim->SetReadingStuck(true);
    } else {
      sim->SetBlocked(true);
    }
  };
  RunMove(350);
  ExpectEndedAsAStop("blockiert");
  ASSERT_GE(stalledAt.count(), 0);
  EXPECT_LE(OffTime() - stalledAt, milliseconds(500 + 50));
  EXPECT_GE(OffTime() - stalledAt, milliseconds(500 - 50));
}

INSTANTIATE_TEST_SUITE_P(Faults, StallTest,
                         ::testing::Values(StallCase{"BlockedShaft", false},
                                           StallCase{"StuckReading", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SafetyTest, OptionsOffLetABlockedShaftBeDrivenOnAsBefore) {
  OpenSim();
  sim->SetBlocked(true);
  PassScript = [](int pass) {
    if (pass == 200) StopRequest = true;  // 10 s of driving a blocked shaft
  };
  RunMove(350);
  EXPECT_EQ(PassCount.load(), 200);
  EXPECT_EQ(sim->Port1Writes().size(), 2u);  // on once, off at the stop
  EXPECT_TRUE(hostLog.Lines().empty());
}

// Pulse mode at a slow speed: the shaft moves a count only every few passes, and in wall
// time far slower than the stall's counts per stall time; only the driven time counts.
TEST_F(SafetyTest, ASlowShaftInPulseModeIsNoStall) {
  StallTime = 1000;
  StallCounts = 2;
  Stop = 200;
  SimModuleConfig slow;
  slow.degreesPerSecond = 4;
  OpenSim(slow);
  RunMove(199);
  EXPECT_EQ(MotorState.load(), 'B');
  EXPECT_GT(clock->Now(), milliseconds(10 * 1000));  // the stall time passed many times over
  EXPECT_TRUE(hostLog.Lines().empty());
}

// Below a degree per count several readings show the same whole degree: the stall is
// counted in converter counts, so a shaft that moves two counts per stall time without
// leaving its degree is no stall.
TEST_F(SafetyTest, TheStallIsCountedInCountsWhereACountIsBelowADegree) {
  Winkel = 90;  // 0.35 degrees per count
  StallTime = 300;
  StallCounts = 2;
  SimModuleConfig slow;
  slow.degreesPerSecond = 12;  // a count of the converter every 118 ms
  OpenSim(slow);
  RunMove(60);
  EXPECT_EQ(MotorState.load(), 'B');
  EXPECT_TRUE(hostLog.Lines().empty());
}

// A noisy converter and no tolerance: the target (never a reading of its own) is never
// met, so the move corrects back and forth until its time limit.
TEST_F(SafetyTest, ANoisyConverterWithATightToleranceEndsAtTheTimeLimit) {
  MoveTimeLimit = 2000;
  MaxBremsWeg = 0;
  OpenSim();
  sim->SetConverterNoise(3);
  RunMove(187);
  ExpectEndedAsAStop("Zeitgrenze");
  EXPECT_GE(OffTime(), milliseconds(2000));
  EXPECT_LE(OffTime(), milliseconds(2000 + 50));
  // It did correct in both directions.
  bool left = false, right = false;
  for (const auto& w : sim->Port1Writes()) {
    left |= (w.value & 0x0A) == 0x02;
    right |= (w.value & 0x0A) == 0x08;
  }
  EXPECT_TRUE(left && right);
}

TEST_F(SafetyTest, HealthyMovesEndAsBeforeWithEveryOptionOn) {
  StallTime = 200;
  MoveTimeLimit = 20000;
  StopOnDisconnect = true;
  OpenSim();
  RunMove(90);
  EXPECT_EQ(LastNotice().letter, 'B');
  RunMove(400);
  EXPECT_EQ(LastNotice().letter, 'r');
  EXPECT_TRUE(hostLog.Lines().empty());
}

TEST_F(SafetyTest, ALoggedInClientLeavingMidMoveEndsIt) {
  StopOnDisconnect = true;
  ASSERT_NO_FATAL_FAILURE(StartEndlessMove(5));
  LoggedInClientLeft();
  ASSERT_TRUE(WaitForMotionEnd(5s));
  ExpectEndedAsAStop("Verbindung getrennt");
  StopMotion();

  // With no move running, a client leaving changes nothing.
  LoggedInClientLeft();
  EXPECT_EQ(hostLog.Lines().size(), 1u);
}

TEST_F(SafetyTest, ALeavingClientDoesNotEndTheMoveWhenTheOptionIsOff) {
  ASSERT_NO_FATAL_FAILURE(StartEndlessMove(5));
  LoggedInClientLeft();
  const int at = PassCount.load();
  EXPECT_TRUE(WaitUntil([at] { return PassCount.load() >= at + 20; }));
  EXPECT_FALSE(WaitForMotionEnd(0ms));
  StopMotion();
  EXPECT_TRUE(hostLog.Lines().empty());
}

struct BoundCase {
  std::int32_t stallTime;
  std::int32_t stallCounts;
  std::int32_t timeLimit;
  const char* name;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class SafetyBoundTest : public SafetyTest, public ::testing::WithParamInterface<BoundCase> {};

// Values out of range are held within it: negative ones count as off, huge ones as the
// longest time, so a blocked shaft still runs on under them as with the option off.
TEST_P(SafetyBoundTest, OutOfRangeValuesAreHeldWithinTheirBounds) {
  const BoundCase c = GetParam();
  StallTime = c.stallTime;
  StallCounts = c.stallCounts;
  MoveTimeLimit = c.timeLimit;
  OpenSim();
  sim->SetBlocked(true);
  PassScript = [](int pass) {
    if (pass == 100) StopRequest = true;
  };
  RunMove(350);
  EXPECT_EQ(PassCount.load(), 100);
  EXPECT_TRUE(hostLog.Lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Values, SafetyBoundTest,
    ::testing::Values(BoundCase{-1, 2, -5, "NegativeTimesAreOff"},
                      BoundCase{INT32_MAX, 2, INT32_MAX, "HugeTimesAreTheLongest"},
                      BoundCase{0, -7, 0, "CountsWithTheOptionOff"}),
    [](const auto& info) { return std::string(info.param.name); });

// A count threshold below one is held at one: a shaft that does not move at all stalls.
TEST_F(SafetyTest, ACountThresholdBelowOneCountsAsOne) {
  StallTime = 300;
  StallCounts = 0;
  OpenSim();
  sim->SetBlocked(true);
  RunMove(350);
  ExpectEndedAsAStop("blockiert");
  EXPECT_LE(OffTime(), milliseconds(300 + 50));
}

}  // namespace
}  // namespace motiontest
