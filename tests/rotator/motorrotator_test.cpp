// The rotator protocol's commands as moves of the motion core, on the embedded simulated
// module: the same moves, limits and notices as the host's own commands.
#include <gtest/gtest.h>

#include "commands.h"
#include "motion_fixture.h"
#include "motorrotator.h"
#include "moverecord.h"

namespace rotatortest {
namespace {

using namespace std::chrono_literals;
using motiontest::MotionTest;
using rotator::MotorRotator;

class MotorRotatorTest : public MotionTest {
 protected:
  // A module on the steady clock, for moves that must still run while the test acts.
  void OpenRealTimeSim(double startAngle = 180) {
    SimModuleConfig config;
    config.startAngle = startAngle;
    sim = std::make_shared<SimModule>(nullptr, config);
    InstallEmbeddedSimModule(sim);
    ASSERT_TRUE(motinter::InitMotor(&sink, {"sim", std::nullopt}));
  }

  rotator::RotatorSettings settings;
  std::vector<std::string> actions;
  MotorRotator Rotator() {
    MotorRotator rotator(settings);
    rotator.SetActionObserver([this](const std::string& a) { actions.push_back(a); });
    return rotator;
  }
};

TEST_F(MotorRotatorTest, SetPositionMovesTheShaftThere) {
  OpenSim();
  MotorRotator rotator = Rotator();
  ASSERT_EQ(rotator.SetPosition(90.4, 0), rotator::kOk);
  ASSERT_TRUE(motinter::WaitForMotionEnd(10s));
  EXPECT_EQ(motinter::Target.load(), 90);
  std::int32_t azimuth = 0;
  ASSERT_EQ(rotator.GetPosition(azimuth), rotator::kOk);
  EXPECT_LE(std::abs(azimuth - 90), 3);
  EXPECT_EQ(actions, std::vector<std::string>{"Goto 90"});
  EXPECT_EQ(LastNotice().letter, 'B');  // the move's own final notice
}

// The move record tells the rotator port's moves from the client's, and a client's move
// after one is the client's again.
// [ROTATOR] Deadband: a tracker's next target within it of the running target, or of the
// shaft resting where the last move left it, starts nothing; beyond it, or turned away by
// hand since, the shaft is driven as without it.
TEST_F(MotorRotatorTest, DeadbandKeepsNearTargetsFromStartingMoves) {
  motinter::Deadband = 3;
  motinter::EndAtRest = true;  // the move ends with the shaft at rest, on the manual clock
  motinter::SettleTime = 0;
  OpenSim();
  MotorRotator rotator = Rotator();
  ASSERT_EQ(rotator.SetPosition(90, 0), rotator::kOk);
  ASSERT_TRUE(motinter::WaitForMotionEnd(10s));
  std::int32_t rest = 0;
  ASSERT_EQ(rotator.GetPosition(rest), rotator::kOk);
  ASSERT_EQ(motinter::RestingPosition(), rest);

  ASSERT_EQ(rotator.SetPosition(rest + 3, 0), rotator::kOk);  // within: nothing
  EXPECT_EQ(motinter::Target.load(), 90);
  ASSERT_EQ(rotator.SetPosition(rest - 4, 0), rotator::kOk);  // beyond: a move
  ASSERT_TRUE(motinter::WaitForMotionEnd(10s));
  EXPECT_EQ(motinter::Target.load(), rest - 4);
  EXPECT_EQ(actions, (std::vector<std::string>{"Goto 90", "Goto " + std::to_string(rest - 4)}));

  // Turned away by hand: the reading is no longer the one it rested at.
  ASSERT_EQ(rotator.GetPosition(rest), rotator::kOk);
  sim->SetShaftAngle(rest + 2.0);
  ASSERT_EQ(rotator.SetPosition(rest, 0), rotator::kOk);
  ASSERT_TRUE(motinter::WaitForMotionEnd(10s));
  EXPECT_EQ(actions.size(), 3u);
}

TEST_F(MotorRotatorTest, DeadbandKeepsTheRunningMoveAndOffChangesTheTarget) {
  for (const std::int32_t band : {0, 3}) {
    motinter::Deadband = band;
    OpenRealTimeSim(180);  // 40 deg/s: the move to 300 runs for three seconds
    MotorRotator rotator = Rotator();
    ASSERT_EQ(rotator.SetPosition(300, 0), rotator::kOk);
    ASSERT_EQ(rotator.SetPosition(302, 0), rotator::kOk);
    EXPECT_EQ(motinter::Target.load(), band == 0 ? 302 : 300) << band;
    ASSERT_EQ(rotator.SetPosition(296, 0), rotator::kOk);  // 4 from the running target
    EXPECT_EQ(motinter::Target.load(), 296) << band;
    EXPECT_TRUE(motinter::MoveRunning());
    ASSERT_EQ(rotator.Stop(), rotator::kOk);
    motinter::CloseMotor();
    actions.clear();
  }
}

TEST_F(MotorRotatorTest, ItsMovesAreRecordedAsTheRotators) {
  std::vector<std::string> seen;  // written by the motion thread, read after it has ended
  sink.onMoveEnded = [&seen](motinter::MoveSummary summary) { seen.push_back(summary.source); };
  OpenSim();
  MotorRotator rotator = Rotator();
  ASSERT_EQ(rotator.SetPosition(90, 0), rotator::kOk);
  ASSERT_TRUE(motinter::WaitForMotionEnd(10s));
  std::string reply;
  motinter::ExecuteCommand("N120", reply, 255);  // as a client's command
  ASSERT_TRUE(motinter::WaitForMotionEnd(10s));
  sink.onMoveEnded = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{"rotator", "client"}));
}

struct RoundCase {
  double azimuth;
  int code;
  std::int32_t target;  // when taken
};

void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.azimuth; }

class RoundingTest : public MotorRotatorTest, public ::testing::WithParamInterface<RoundCase> {};

// Ties to the even neighbour; the rounded target must lie within the travel limits.
TEST_P(RoundingTest, TargetIsTheRoundedAzimuthWithinTheLimits) {
  OpenSim();
  motinter::Target = -99;
  MotorRotator rotator = Rotator();
  EXPECT_EQ(rotator.SetPosition(GetParam().azimuth, 0), GetParam().code);
  motinter::StopMotion();
  EXPECT_EQ(motinter::Target.load(), GetParam().code == rotator::kOk ? GetParam().target : -99);
}

INSTANTIATE_TEST_SUITE_P(Azimuths, RoundingTest,
                         ::testing::Values(RoundCase{90.5, rotator::kOk, 90},
                                           RoundCase{91.5, rotator::kOk, 92},
                                           RoundCase{359.5, rotator::kOk, 360},
                                           RoundCase{360.4, rotator::kOk, 360},
                                           RoundCase{-0.4, rotator::kOk, 0},
                                           RoundCase{360.6, rotator::kInvalid, 0},
                                           RoundCase{-0.6, rotator::kInvalid, 0},
                                           RoundCase{1e9, rotator::kInvalid, 0}));

// Azimuth-only: an elevation a tracking program may send is taken and ignored.
TEST_F(MotorRotatorTest, ElevationWithinZeroToNinetyIsIgnored) {
  OpenSim();
  MotorRotator rotator = Rotator();
  for (double elevation : {0.0, 45.0, 90.0}) {
    EXPECT_EQ(rotator.SetPosition(100, elevation), rotator::kOk) << elevation;
    motinter::StopMotion();
  }
  for (double elevation : {-0.1, 90.1, 180.0}) {
    EXPECT_EQ(rotator.SetPosition(200, elevation), rotator::kInvalid) << elevation;
    EXPECT_EQ(motinter::Target.load(), 100);
  }
}

TEST_F(MotorRotatorTest, LimitsAreTheTravelLimits) {
  motinter::MaxRight = 200;
  motinter::MaxLeft = 10;
  OpenSim();
  MotorRotator rotator = Rotator();
  EXPECT_EQ(rotator.Limits().min, 14);  // 10 counts * 360 / 255, rounded
  EXPECT_EQ(rotator.Limits().max, 282);
  EXPECT_EQ(rotator.SetPosition(290, 0), rotator::kInvalid);
  EXPECT_EQ(rotator.SetPosition(10, 0), rotator::kInvalid);
  EXPECT_TRUE(sim->Port1Writes().empty());
}

TEST_F(MotorRotatorTest, MoveDrivesToALimitAndRefusesOtherDirections) {
  OpenSim();
  MotorRotator rotator = Rotator();
  EXPECT_EQ(rotator.Move(rotator::kMoveLeft, 50), rotator::kOk);
  motinter::StopMotion();
  EXPECT_EQ(motinter::Target.load(), 0);
  EXPECT_EQ(rotator.Move(rotator::kMoveRight, 50), rotator::kOk);
  motinter::StopMotion();
  EXPECT_EQ(motinter::Target.load(), 360);
  for (int direction : {0, 2, 4, 3, 32})
    EXPECT_EQ(rotator.Move(direction, 50), rotator::kInvalid) << direction;
  EXPECT_EQ(actions, (std::vector<std::string>{"Links", "Rechts"}));
}

TEST_F(MotorRotatorTest, ParkGoesToTheParkAzimuth) {
  settings.parkAzimuth = 45;
  OpenSim();
  MotorRotator rotator = Rotator();
  ASSERT_EQ(rotator.Park(), rotator::kOk);
  ASSERT_TRUE(motinter::WaitForMotionEnd(10s));
  EXPECT_EQ(motinter::Target.load(), 45);
  settings.parkAzimuth = 400;
  EXPECT_EQ(Rotator().Park(), rotator::kInvalid);
}

TEST_F(MotorRotatorTest, WithoutAModuleNoAngleIsMadeUp) {
  ASSERT_FALSE(motinter::InitMotor(&sink, {"nosuchdevice", std::nullopt}));
  MotorRotator rotator = Rotator();
  std::int32_t azimuth = 0;
  EXPECT_EQ(rotator.GetPosition(azimuth), rotator::kIoError);
  EXPECT_EQ(rotator.SetPosition(90, 0), rotator::kIoError);
  EXPECT_EQ(rotator.Park(), rotator::kIoError);
  EXPECT_EQ(rotator.Move(rotator::kMoveRight, 50), rotator::kIoError);
  EXPECT_EQ(rotator.Move(2, 50), rotator::kInvalid);
  EXPECT_TRUE(sink.Notices().empty());  // nothing for a tracker's resent target to repeat
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(rotator.Stop(), rotator::kIoError);
}

// A module that goes silent mid-move: replies still come, the stop still ends the move.
TEST_F(MotorRotatorTest, SilentModuleMidMove) {
  OpenRealTimeSim();
  MotorRotator rotator = Rotator();
  ASSERT_EQ(rotator.SetPosition(350, 0), rotator::kOk);
  ASSERT_TRUE(WaitUntil([this] { return !sim->Port1Writes().empty(); }));
  sim->SetAnswering(false);
  std::int32_t azimuth = 0;
  EXPECT_EQ(rotator.GetPosition(azimuth), rotator::kIoError);
  EXPECT_EQ(rotator.Stop(), rotator::kIoError);  // the motor could not be told
  EXPECT_TRUE(motinter::WaitForMotionEnd(0ms));
  sim->SetAnswering(true);
  EXPECT_EQ(rotator.Stop(), rotator::kOk);
  EXPECT_EQ(sim->Latch() & 0x0A, 0x0A);
}

TEST_F(MotorRotatorTest, StopEndsTheMoveWithTheHostsNotices) {
  OpenRealTimeSim();
  MotorRotator rotator = Rotator();
  ASSERT_EQ(rotator.SetPosition(350, 0), rotator::kOk);
  ASSERT_TRUE(WaitUntil([this] { return !sim->Port1Writes().empty(); }));
  EXPECT_EQ(rotator.Stop(), rotator::kOk);
  EXPECT_TRUE(motinter::WaitForMotionEnd(0ms));
  EXPECT_EQ(sim->Latch() & 0x0A, 0x0A);
  EXPECT_EQ(LastNotice().letter, 'S');
  EXPECT_EQ(actions, (std::vector<std::string>{"Goto 350", "Stopp"}));
}

struct ResendCase {
  const char* name;
  std::int32_t pulsePauseMs;  // Stop: 0 drives on, else the motor is off in each pause
};

void PrintTo(const ResendCase& c, std::ostream* os) { *os << c.name; }

class ResendTest : public MotorRotatorTest, public ::testing::WithParamInterface<ResendCase> {};

// A tracking program resends its target while the reading is off: the move runs on
// without a stop and restart of the motor, also when the resend lands in a pulse pause
// (where the motor is off and its letter 'S').
TEST_P(ResendTest, ResentTargetLeavesTheRunningMoveAlone) {
  const ResendCase c = GetParam();
  motinter::Stop = c.pulsePauseMs;
  OpenRealTimeSim();
  MotorRotator rotator = Rotator();
  ASSERT_EQ(rotator.SetPosition(350, 0), rotator::kOk);
  ASSERT_TRUE(WaitUntil([this] { return !sim->Port1Writes().empty(); }));
  const auto writes = sim->Port1Writes().size();
  for (int i = 0; i < 5; ++i) {
    if (c.pulsePauseMs != 0) {  // in the next pause of the running move
      ASSERT_TRUE(WaitUntil([] { return motinter::MotorState.load() == 'R'; })) << i;
      ASSERT_TRUE(WaitUntil([] { return motinter::MotorState.load() == 'S'; })) << i;
    }
    EXPECT_EQ(rotator.SetPosition(350.2, 30), rotator::kOk);
  }
  if (c.pulsePauseMs == 0) {  // with pulses the running move itself writes on and off
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sim->Port1Writes().size(), writes);
  }
  EXPECT_FALSE(motinter::WaitForMotionEnd(0ms));
  EXPECT_EQ(actions, std::vector<std::string>{"Goto 350"});
  ASSERT_EQ(rotator.SetPosition(100, 0), rotator::kOk);  // a new target does restart
  EXPECT_EQ(actions.back(), "Goto 100");
  rotator.Stop();
}

INSTANTIATE_TEST_SUITE_P(Modes, ResendTest,
                         ::testing::Values(ResendCase{"Continuous", 0},
                                           ResendCase{"PulsePauses", 150}),
                         [](const auto& info) { return std::string(info.param.name); });

// After a move has ended at its target, the same target changes nothing while the shaft
// still reads there; a shaft turned away since (by hand) is driven back.
TEST_F(MotorRotatorTest, ResentTargetAfterTheMoveEndedThereDrivesBackOnlyWhenTurnedAway) {
  OpenSim();
  MotorRotator rotator = Rotator();
  ASSERT_EQ(rotator.SetPosition(90, 0), rotator::kOk);
  ASSERT_TRUE(motinter::WaitForMotionEnd(10s));
  ASSERT_EQ(motinter::MotorState.load(), 'B');
  sim->ClearPort1Writes();
  EXPECT_EQ(rotator.SetPosition(90, 0), rotator::kOk);
  EXPECT_TRUE(motinter::WaitForMotionEnd(0ms));
  EXPECT_TRUE(sim->Port1Writes().empty());
  EXPECT_EQ(actions, std::vector<std::string>{"Goto 90"});

  sim->SetShaftAngle(120);
  EXPECT_EQ(rotator.SetPosition(90, 0), rotator::kOk);
  ASSERT_TRUE(motinter::WaitForMotionEnd(10s));
  EXPECT_EQ(actions, (std::vector<std::string>{"Goto 90", "Goto 90"}));
  std::int32_t azimuth = 0;
  ASSERT_EQ(rotator.GetPosition(azimuth), rotator::kOk);
  EXPECT_LE(std::abs(azimuth - 90), 3);
}

TEST_F(MotorRotatorTest, StatusNamesTheDrive) {
  OpenRealTimeSim();
  MotorRotator rotator = Rotator();
  EXPECT_EQ(rotator.Status(), "");
  ASSERT_EQ(rotator.SetPosition(350, 0), rotator::kOk);
  ASSERT_TRUE(WaitUntil([] { return motinter::MotorState.load() == 'R'; }));
  EXPECT_EQ(rotator.Status(), "MOVING MOVING_AZ MOVING_RIGHT ");
  rotator.Stop();
  EXPECT_EQ(rotator.Status(), "");
}

// ---- [ROTATOR] Range: what the port reports and takes ----

struct RangeCase {
  const char* name;
  std::int32_t winkel;
  heading::RotatorRange range;
  double shaft;                // where the shaft stands (degrees of the travel)
  rotator::AzimuthLimits limits;  // the azimuth range of \\dump_state
  std::int32_t reported;       // p
  double sent;                 // P
  std::optional<std::int32_t> target;  // the shaft position it drives to; nullopt: refused
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class RangeTest : public MotorRotatorTest, public ::testing::WithParamInterface<RangeCase> {};

// Both conventions report the heading of the shaft and drive to the same shaft position
// for the same heading; the travel convention is today's.
TEST_P(RangeTest, ReportsAndTakesTheConfiguredRange) {
  const RangeCase& c = GetParam();
  motinter::Winkel = c.winkel;
  heading::HeadingOptions options;
  options.rotatorRange = c.range;
  motinter::SetHeadingOptions(options);
  SimModuleConfig config;
  config.startAngle = c.shaft * 360.0 / c.winkel;
  config.degreesPerSecond = 0;  // the shaft stays put: the target is what is looked at
  OpenSim(config);
  MotorRotator rotator = Rotator();
  const rotator::AzimuthLimits limits = rotator.Limits();
  EXPECT_EQ(limits.min, c.limits.min);
  EXPECT_EQ(limits.max, c.limits.max);
  std::int32_t azimuth = -999;
  ASSERT_EQ(rotator.GetPosition(azimuth), rotator::kOk);
  // The same heading, to the converter's step (one count: 1.4 or 1.8 degrees here).
  const std::int32_t off = ((azimuth - c.reported) % 360 + 540) % 360 - 180;
  EXPECT_LE(std::abs(off), 1) << azimuth;
  EXPECT_GE(azimuth, limits.min);
  EXPECT_LE(azimuth, limits.max);
  motinter::Target = -999;
  EXPECT_EQ(rotator.SetPosition(c.sent, 0), c.target ? rotator::kOk : rotator::kInvalid);
  motinter::StopMotion();
  EXPECT_EQ(motinter::Target.load(), c.target.value_or(-999));
}

// ParkAzimuth names a heading in a range of headings: 270 parks at 270 for a tracker set
// for -180..180 too, which would refuse it as an azimuth.
TEST_F(MotorRotatorTest, ParkAzimuthIsAHeadingInTheSignedRange) {
  heading::HeadingOptions options;
  options.rotatorRange = heading::RotatorRange::kSigned;
  motinter::SetHeadingOptions(options);
  OpenSim();
  settings.parkAzimuth = 270;
  MotorRotator rotator = Rotator();
  ASSERT_EQ(rotator.Park(), rotator::kOk);
  motinter::StopMotion();
  EXPECT_EQ(motinter::Target.load(), 270);
  EXPECT_EQ(actions, std::vector<std::string>{"Parken -90 (Welle 270)"});
}

// Each connection follows its own pass; a move of another source, or a stop, ends it, and
// the next target is the nearest to the shaft again.
TEST_F(MotorRotatorTest, EachConnectionFollowsItsOwnPass) {
  motinter::Winkel = 450;
  heading::HeadingOptions options;
  options.rotatorRange = heading::RotatorRange::kCompass;
  motinter::SetHeadingOptions(options);
  SimModuleConfig config;
  config.startAngle = 80;  // shaft 100 of 0..450
  OpenSim(config);
  MotorRotator tracker = Rotator();
  MotorRotator other = Rotator();
  const auto target = [](MotorRotator& rotator, double azimuth) {
    EXPECT_EQ(rotator.SetPosition(azimuth, 0), rotator::kOk);
    EXPECT_TRUE(motinter::WaitForMotionEnd(10s));
    return motinter::Target.load();
  };
  // Turning left with 70 degrees of travel left: one turn now, not into the limit later.
  EXPECT_EQ(target(tracker, 100), 100);
  EXPECT_EQ(target(tracker, 70), 430);
  EXPECT_EQ(target(tracker, 60), 420);
  // Another connection's move: its own pass, the nearest; the tracker's pass is over.
  EXPECT_EQ(target(other, 100), 100);
  EXPECT_EQ(target(tracker, 90), 90);
  ASSERT_EQ(tracker.Stop(), rotator::kOk);
  EXPECT_EQ(target(tracker, 80), 80);  // the stop ended the pass: no turn ahead
  EXPECT_EQ(target(tracker, 70), 430);  // the next step tells the way: a turn now
}

using heading::RotatorRange;
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeTest,
    ::testing::Values(
        RangeCase{"travelToday", 450, RotatorRange::kTravel, 370, {0, 450}, 370, 10, 10},
        RangeCase{"travelRefusesBeyond", 360, RotatorRange::kTravel, 90, {0, 360}, 90, 361,
                  std::nullopt},
        RangeCase{"compassSecondTurn", 450, RotatorRange::kCompass, 370, {0, 360}, 10, 20, 380},
        RangeCase{"signedSecondTurn", 450, RotatorRange::kSigned, 370, {-180, 180}, 10, 20, 380},
        RangeCase{"compassWest", 360, RotatorRange::kCompass, 270, {0, 360}, 270, 260, 260},
        RangeCase{"signedWest", 360, RotatorRange::kSigned, 270, {-180, 180}, -90, -100, 260},
        RangeCase{"signedSouth", 360, RotatorRange::kSigned, 180, {-180, 180}, 180, -180, 180},
        RangeCase{"compassNorthIsBothEnds", 360, RotatorRange::kCompass, 350, {0, 360}, 350, 0,
                  360},
        RangeCase{"signedBeyondRefused", 450, RotatorRange::kSigned, 90, {-180, 180}, 90, 181,
                  std::nullopt},
        RangeCase{"shortTravelMissesTheHeading", 180, RotatorRange::kCompass, 90, {0, 360}, 90,
                  270, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rotatortest
