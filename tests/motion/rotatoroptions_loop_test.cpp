// The rotator options in the motion loop, on the simulated typical rotator (6 deg/s, a
// 300 ms start lag, a 1.5 s coast slowing down evenly, 1 degree of gear play) and on the
// manual clock: what each option changes, and that with all off nothing does.
#include <gtest/gtest.h>

#include <cmath>

#include "motion_fixture.h"
#include "parkwhenidle.h"

namespace motiontest {
namespace {

using namespace std::chrono_literals;

SimModuleConfig TypicalRotator(double startAngle = 180) {
  SimModuleConfig config;
  config.degreesPerSecond = 6;
  config.startAngle = startAngle;
  config.habits = SimRotatorHabits{300ms, 1500ms, 1.0};
  return config;
}

int DriveOf(std::uint8_t value) {
  const std::uint8_t bits = value & 0x0A;
  return bits == 0x08 ? +1 : bits == 0x02 ? -1 : 0;
}

class RotatorOptionsLoopTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    // Handed over on the motion thread, read once the move has ended.
    sink.onMoveEnded = [this](motinter::MoveSummary s) { summaries.push_back(std::move(s)); };
  }
  void TearDown() override {
    motinter::StopMotion();
    sink.onMoveEnded = nullptr;
    MotionTest::TearDown();
  }
  std::vector<motinter::MoveSummary> summaries;

  // Runs a move and lets the clock run on until the shaft rests; the shaft's angle then.
  double MoveAndRest(std::int32_t target) {
    RunMove(target);
    endedTurning = sim->ShaftSpeed() != 0.0;
    for (int i = 0; i < 1000 && sim->ShaftSpeed() != 0.0; ++i) clock->Advance(10ms);
    return sim->ShaftAngle();
  }
  // Reversals of the drive in the writes so far, and those while the shaft still turned
  // (the write's shaft speed against its direction).
  void CountReversals(int& reversals, int& whileTurning, std::chrono::nanoseconds& shortestPause) {
    int last = 0, lastOn = 0;
    std::chrono::nanoseconds offAt{0};
    shortestPause = std::chrono::hours(1);
    for (const PortWrite& w : sim->Port1Writes()) {
      const int drive = DriveOf(w.value);
      if (drive != 0 && drive != last && lastOn != 0 && drive != lastOn) {
        ++reversals;
        whileTurning += w.shaftSpeed * drive < 0;
        shortestPause = std::min(shortestPause, last == 0 ? w.time - offAt : 0ns);
      }
      if (drive == 0 && last != 0) offAt = w.time;
      if (drive != 0) lastOn = drive;
      last = drive;
    }
  }
  bool endedTurning = false;
};

// What a move shows outside: its notices (letters and texts), its port writes with their
// times, its record and the clock at its end.
struct Trace {
  std::vector<std::string> notices;
  std::vector<std::pair<long long, int>> writes;
  std::vector<std::string> records;
  bool operator==(const Trace&) const = default;
};

// Every option off (their keys at the defaults, SettleTime at either end of its range,
// since it only serves options that are on): each pass, text, write and time is the same.
TEST_F(RotatorOptionsLoopTest, WithEveryOptionOffNothingChanges) {
  const auto run = [this](std::int32_t settle) {
    motinter::ResetMotorSettings();
    motinter::NotifyWindow = &sink;
    motinter::SetMotionPassObserver(&RunPassScript);
    sink.Clear();
    clock = std::make_shared<ManualClock>();
    motinter::SettleTime = settle;
    OpenSim();
    std::vector<motinter::MoveSummary> moves;
    sink.onMoveEnded = [&moves](motinter::MoveSummary s) { moves.push_back(std::move(s)); };
    for (const std::int32_t target : {90, 92, 300, 299, 400, 180}) RunMove(target);
    motinter::Stop = 10;  // pulse mode
    RunMove(150);
    sink.onMoveEnded = [this](motinter::MoveSummary s) { summaries.push_back(std::move(s)); };
    Trace trace;
    for (const motinter::MotorNotice& n : sink.Notices())
      trace.notices.push_back(std::string(1, n.letter) + n.text);
    for (const PortWrite& w : sim->Port1Writes())
      trace.writes.emplace_back(std::chrono::duration_cast<std::chrono::microseconds>(w.time).count(),
                                w.value);
    for (const motinter::MoveSummary& m : moves)
      trace.records.push_back(std::to_string(m.passes) + " " + std::to_string(m.duration.count()) +
                              " " + m.finalLetter + " " + std::to_string(m.toleranceStops));
    return trace;
  };
  const Trace defaults = run(motinter::defaults::SettleTime);
  ASSERT_GT(defaults.writes.size(), 10u);
  ASSERT_EQ(defaults.records.size(), 7u);
  EXPECT_EQ(run(0), defaults);
  EXPECT_EQ(run(10000), defaults);
}

// The plain loop ends 'B' while the rotator still coasts; with EndAtRest the final 'B'
// comes only once the shaft rests, inside the tolerance, and its notice shows where.
TEST_F(RotatorOptionsLoopTest, EndAtRestEndsOnlyWithTheShaftAtRestInTheTolerance) {
  OpenSim(TypicalRotator());
  MoveAndRest(150);
  EXPECT_EQ(LastNotice().letter, 'B');
  EXPECT_TRUE(endedTurning) << "the reference: a final B while the shaft turns";

  motinter::EndAtRest = true;
  for (const std::int32_t target : {120, 160, 157, 200}) {
    const double rest = MoveAndRest(target);
    EXPECT_FALSE(endedTurning) << target;
    EXPECT_EQ(LastNotice().letter, 'B') << target;
    std::int32_t reading = 0;
    ASSERT_TRUE(motinter::ReadPosition(reading));
    EXPECT_EQ(LastNotice().text, "#" + std::to_string(reading) + "," + std::to_string(target));
    EXPECT_LE(std::abs(rest - target), 3.5) << target;  // the converter's count beyond 3
    EXPECT_EQ(summaries.back().restPosition, reading) << target;
  }
}

// A shaft that coasts out of the tolerance is driven back, after the reversal delay and
// only once it rests; it never ends 'B' while the shaft turns.
TEST_F(RotatorOptionsLoopTest, ACoastOutOfTheToleranceIsDrivenBackAfterTheReversalDelay) {
  motinter::MaxBremsWeg = 1;  // the 4.5 degree coast runs out of it, each way
  motinter::EndAtRest = true;
  motinter::ReverseDelay = 700;
  motinter::MoveTimeLimit = 30000;  // without coast compensation it may hunt for long
  OpenSim(TypicalRotator());
  MoveAndRest(150);
  const motinter::MoveSummary m = summaries.back();
  EXPECT_GE(m.directionChanges, 1);
  ASSERT_FALSE(m.drives.empty());
  EXPECT_EQ(m.drives.substr(0, 2), "LR") << m.drives;  // driven back right after going left
  int reversals = 0, whileTurning = 0;
  std::chrono::nanoseconds pause{0};
  CountReversals(reversals, whileTurning, pause);
  EXPECT_GE(reversals, 1);
  EXPECT_EQ(whileTurning, 0);
  EXPECT_GE(pause, 700ms);
}

// A tracker's next target the other way, sent as the last move ends: without the delay
// the gear is reversed while the shaft still coasts; with it (it lives across moves) the
// next move waits for the delay and the rest.
TEST_F(RotatorOptionsLoopTest, TheReversalDelayHoldsTheNextMoveUntilTheShaftRests) {
  for (const std::int32_t delay : {0, 700}) {
    motinter::CloseMotor();
    motinter::ReverseDelay = delay;
    OpenSim(TypicalRotator());
    RunMove(150);
    RunMove(156);
    int reversals = 0, whileTurning = 0;
    std::chrono::nanoseconds pause{0};
    CountReversals(reversals, whileTurning, pause);
    EXPECT_EQ(reversals, 1) << delay;
    if (delay == 0) {
      EXPECT_EQ(whileTurning, 1);
    } else {
      EXPECT_EQ(whileTurning, 0);
      EXPECT_GE(pause, 700ms);
      EXPECT_EQ(LastNotice().letter, 'B');
    }
  }
}

// Coast compensation switches the drive off early by the coast expected; learned, the
// expectation comes near the coast the shaft really has (4.5 degrees at full speed).
TEST_F(RotatorOptionsLoopTest, CoastCompensationLearnsTheCoastAndStopsNearerTheTarget) {
  motinter::EndAtRest = true;
  motinter::CoastLearn = 3;
  OpenSim(TypicalRotator());
  EXPECT_EQ(motinter::ExpectedCoastForTesting(-1), 0.0);  // nothing learned, no angle set
  for (const std::int32_t target : {150, 120, 90}) MoveAndRest(target);
  const double learned = motinter::ExpectedCoastForTesting(-1);
  EXPECT_NEAR(learned, 4.5, 1.5);
  EXPECT_EQ(motinter::ExpectedCoastForTesting(+1), 0.0);  // each direction its own
  ASSERT_TRUE(summaries.back().coast.has_value());
  EXPECT_NEAR(*summaries.back().coast, 4.5, 1.5);
  const double rest = MoveAndRest(60);
  EXPECT_LE(std::abs(rest - 60), 1.5);  // switched off about 4.5 degrees early
  EXPECT_EQ(summaries.back().motorStarts, 1);
}

TEST_F(RotatorOptionsLoopTest, ACoastAngleSwitchesOffThatFarAhead) {
  motinter::CoastAngle = 4;
  motinter::EndAtRest = true;
  OpenSim(TypicalRotator());
  const double rest = MoveAndRest(230);
  EXPECT_LE(std::abs(rest - 230), 1.5);
  EXPECT_EQ(motinter::ExpectedCoastForTesting(+1), 4.0);
  EXPECT_EQ(summaries.back().motorStarts, 1);
  EXPECT_EQ(summaries.back().directionChanges, 0);
}

// ParkAfter minutes with no move and no client connected: the shaft is driven to the park
// azimuth, the log says why, the record names the source "park". A client or a move starts
// the idle time afresh; a shaft already there stays; 0 parks never.
TEST_F(RotatorOptionsLoopTest, ParkWhenIdleAfterTheMinutesWithNoMoveAndNoClient) {
  motinter::ParkAfter = 1;
  OpenSim();  // the shaft at 180
  EXPECT_FALSE(motinter::ParkIfIdle(0, 20));
  clock->Advance(59s);
  EXPECT_FALSE(motinter::ParkIfIdle(0, 20));
  clock->Advance(2s);
  EXPECT_FALSE(motinter::ParkIfIdle(1, 20));  // a client is connected: the minute starts again
  clock->Advance(59s);
  EXPECT_FALSE(motinter::ParkIfIdle(0, 20));
  EXPECT_EQ(hostLog.Count("Parken"), 0);
  clock->Advance(2s);
  ASSERT_TRUE(motinter::ParkIfIdle(0, 20));
  ASSERT_TRUE(motinter::WaitForMotionEnd(10s));
  ASSERT_EQ(hostLog.Lines().size(), 1u);
  EXPECT_EQ(hostLog.Lines()[0].text,
            "Parken: 1 min ohne Fahrt und ohne verbundenen Client - fahre auf ParkAzimuth 20");
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].source, "park");
  EXPECT_EQ(summaries[0].target, 20);
  EXPECT_EQ(summaries[0].finalLetter, 'B');

  clock->Advance(120s);  // parked: it stays
  EXPECT_FALSE(motinter::ParkIfIdle(0, 20));
  sim->SetShaftAngle(90);
  clock->Advance(61s);
  motinter::ParkAfter = 0;
  EXPECT_FALSE(motinter::ParkIfIdle(0, 20));
  EXPECT_EQ(summaries.size(), 1u);
}

}  // namespace
}  // namespace motiontest
