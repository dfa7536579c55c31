// The motion loop: how moves end, tolerance, pulse mode, a silent module, stopping,
// shutdown and the notices, on the simulated module with a manual clock.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "motion_fixture.h"

namespace motiontest {
namespace {

using namespace motinter;

constexpr std::uint8_t kOff = 0x0A;

class LoopTest : public MotionTest {
 protected:
  // Holds the shaft at angles[pass - 1] at the start of each pass (the last one from then
  // on), and requests a stop at the start of pass `stopAtPass` (0: never).
  void Script(std::vector<double> angles, int stopAtPass = 0) {
    PassScript = [this, angles, stopAtPass](int pass) {
      if (!angles.empty())
        sim->SetShaftAngle(angles[std::min<std::size_t>(pass, angles.size()) - 1]);
      if (pass == stopAtPass) StopRequest = true;
    };
  }

  std::int32_t PositionNow() {
    std::int32_t position = 0;
    EXPECT_TRUE(ReadPosition(position));
    return position;
  }

  bool AnyDriveWrite(std::size_t from = 0) const {
    const auto writes = sim->Port1Writes();
    for (std::size_t i = from; i < writes.size(); ++i)
      if (IsDrive(writes[i].value)) return true;
    return false;
  }
};

TEST_F(LoopTest, AtTargetWithLimitsEndsAfterMinStopsPlusOnePassesWithOneBNotice) {
  OpenSim();
  const std::int32_t here = PositionNow();
  RunMove(here);
  EXPECT_EQ(PassCount.load(), 4);
  EXPECT_FALSE(AnyDriveWrite());
  const auto notices = sink.Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].letter, 'B');
  EXPECT_EQ(notices[0].text, ReportText(here, here));
}

// MinStops at either end of its range: the top never ends the move by itself (a stop
// does; the stop counter is wider than MinStops, so it cannot wrap), the bottom ends it at
// the first pass inside the tolerance.
TEST_F(LoopTest, MinStopsAtTheEndsOfItsRange) {
  OpenSim();
  const std::int32_t here = PositionNow();
  MinStops = INT_MAX;
  Script({}, 5000);
  RunMove(here);
  EXPECT_EQ(PassCount.load(), 5000);
  EXPECT_EQ(LastNotice().letter, 'S');

  PassCount = 0;
  Script({});
  MinStops = INT_MIN;
  RunMove(here);
  EXPECT_EQ(PassCount.load(), 1);
  EXPECT_EQ(LastNotice().letter, 'B');
}

TEST_F(LoopTest, AtTargetWithoutLimitsEndsAfterOnePassWithOneSNotice) {
  checklimits = false;
  OpenSim();
  const std::int32_t here = PositionNow();
  RunMove(here);
  EXPECT_EQ(PassCount.load(), 1);
  EXPECT_TRUE(sim->Port1Writes().empty());
  const auto notices = sink.Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].letter, 'S');
  EXPECT_EQ(notices[0].text, ReportText(here, here));
}

TEST_F(LoopTest, MoveToTargetComesToRestWithinTolerance) {
  OpenSim();
  RunMove(90);
  EXPECT_EQ(MotorState.load(), 'B');
  const auto last = LastNotice();
  EXPECT_EQ(last.letter, 'B');
  EXPECT_LE(std::abs(PositionNow() - 90), 3);
  EXPECT_EQ(sim->Latch() & 0x0A, kOff);
  // The position notices on the way report the target and a falling position.
  const auto notices = sink.Notices();
  ASSERT_GT(notices.size(), 3u);
  EXPECT_EQ(notices.front().letter, 'L');
  const auto first = LastReport(notices.front().text);
  ASSERT_TRUE(first) << notices.front().text;
  EXPECT_EQ(first->target, 90);
}

// Run directly, the loop clears a stale stop request and runs the move on this thread.
TEST_F(LoopTest, MotionLoopRunsAWholeMoveOnTheCallingThread) {
  OpenSim();
  Target = PositionNow();
  StopRequest = true;
  EXPECT_EQ(MotionLoop(), 0);
  EXPECT_FALSE(StopRequest.load());
  EXPECT_EQ(PassCount.load(), 4);
  EXPECT_EQ(LastNotice().letter, 'B');
}

struct LimitCase {
  const char* name;
  std::int32_t target;
  char letter;
  std::int32_t position;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class LimitTest : public LoopTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitTest, MoveBeyondALimitEndsThereWithTheMotorOff) {
  const LimitCase c = GetParam();
  OpenSim();
  RunMove(c.target);
  const auto last = LastNotice();
  EXPECT_EQ(last.letter, c.letter);
  EXPECT_EQ(last.text, ReportText(c.position, c.target));
  EXPECT_EQ(sim->Latch() & 0x0A, kOff);
  EXPECT_EQ(sim->Port1Writes().back().value & 0x0A, kOff);
}

INSTANTIATE_TEST_SUITE_P(Limits, LimitTest,
                         ::testing::Values(LimitCase{"Right", 400, 'r', 360},
                                           LimitCase{"Left", -50, 'l', 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ScriptCase {
  const char* name;
  std::vector<double> angles;  // shaft angle at the start of each pass
  std::int32_t target;
  char letter;
  int passes;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptedMoveTest : public LoopTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptedMoveTest, EndsWithLetterAfterPasses) {
  const ScriptCase c = GetParam();
  OpenSim();
  Script(c.angles);
  RunMove(c.target);
  EXPECT_EQ(MotorState.load(), c.letter);
  EXPECT_EQ(LastNotice().letter, c.letter);
  EXPECT_EQ(PassCount.load(), c.passes);
  EXPECT_EQ(sim->Latch() & 0x0A, kOff);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ScriptedMoveTest,
    ::testing::Values(
        // Limits are tested before the tolerance: 360 lies within 3 of 360 but ends 'r'.
        ScriptCase{"JumpToRightLimitEndsR", {356, 360}, 360, 'r', 2},
        ScriptCase{"JumpToLeftLimitEndsL", {4, 0}, 0, 'l', 2},
        ScriptCase{"NearRightLimitCountsStops", {356, 358}, 360, 'B', 5},
        // The stop counter is never reset: two in, two out, two in ends at the sixth pass.
        ScriptCase{"StopsCountedOverTheWholeMove", {100, 100, 150, 150, 100}, 100, 'B', 6},
        ScriptCase{"StopsNeedNotBeConsecutive", {100, 150, 100, 150, 100, 150, 100}, 100, 'B', 7}),
    [](const auto& info) { return std::string(info.param.name); });

struct ToleranceCase {
  std::int32_t stop;
  std::int32_t maxBremsWeg;
  std::int32_t tolerance;
};

void PrintTo(const ToleranceCase& c, std::ostream* os) {
  *os << "Stop" << c.stop << "_MaxBremsWeg" << c.maxBremsWeg;
}

class ToleranceTest : public LoopTest, public ::testing::WithParamInterface<ToleranceCase> {};

// The shaft is held at 100: a target at the tolerance ends the move with 'B', one degree
// further never does (the script stops that move at its twelfth pass).
TEST_P(ToleranceTest, ToleranceFollowsThePulsePauseAtTheStart) {
  const ToleranceCase c = GetParam();
  Stop = c.stop;
  MaxBremsWeg = c.maxBremsWeg;
  OpenSim();
  Script({100});
  RunMove(100 + c.tolerance);
  EXPECT_EQ(MotorState.load(), 'B');
  EXPECT_EQ(PassCount.load(), 4);

  PassCount = 0;
  Script({100}, 12);
  RunMove(100 + c.tolerance + 1);
  EXPECT_EQ(MotorState.load(), 'S');
  EXPECT_EQ(PassCount.load(), 12);
}

INSTANTIATE_TEST_SUITE_P(Pauses, ToleranceTest,
                         ::testing::Values(ToleranceCase{10, 3, 2}, ToleranceCase{5, 3, 1},
                                           ToleranceCase{7, 3, 1}, ToleranceCase{0, 3, 3},
                                           ToleranceCase{0, 6, 6}));

TEST_F(LoopTest, PulsePauseChangedDuringAMoveKeepsItsTolerance) {
  OpenSim();
  PassScript = [this](int pass) {
    sim->SetShaftAngle(100);
    if (pass == 1) SetPulsePause(2);  // 10 ms would mean a tolerance of 2
  };
  RunMove(103);
  EXPECT_EQ(Stop.load(), 10);
  EXPECT_EQ(MotorState.load(), 'B');
  EXPECT_EQ(PassCount.load(), 4);
}

TEST_F(LoopTest, PulseModeRunsForOnePollPeriodThenRests) {
  SetPulsePause(4);  // 20 ms
  OpenSim();
  Script({}, 5);
  RunMove(300);
  const auto writes = sim->Port1Writes();
  // Four passes of drive, 50 ms, off, 20 ms; then the stop's off.
  ASSERT_EQ(writes.size(), 9u);
  for (std::size_t i = 0; i < 8; i += 2) {
    EXPECT_EQ(writes[i].value & 0x0A, 0x08) << i;
    EXPECT_EQ(writes[i + 1].value & 0x0A, kOff) << i;
    EXPECT_EQ(writes[i + 1].time - writes[i].time, std::chrono::milliseconds(50)) << i;
    if (i > 0) {
      EXPECT_EQ(writes[i].time - writes[i - 2].time, std::chrono::milliseconds(70)) << i;
    }
  }
  EXPECT_EQ(writes[8].value & 0x0A, kOff);
}

TEST_F(LoopTest, WithoutPulsesTheMotorIsSwitchedOnOnce) {
  OpenSim();
  Script({}, 5);
  RunMove(300);
  const auto writes = sim->Port1Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].value & 0x0A, 0x08);
  EXPECT_EQ(writes[1].value & 0x0A, kOff);
}

TEST_F(LoopTest, LimitsOffAtLeftLimitSwitchesRightThenLeftInOnePass) {
  checklimits = false;
  OpenSim();
  Script({0}, 2);
  RunMove(100);
  const auto writes = sim->Port1Writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].value & 0x0A, 0x08);
  EXPECT_EQ(writes[1].value & 0x0A, 0x02);
  EXPECT_EQ(writes[2].value & 0x0A, kOff);
}

TEST_F(LoopTest, StopRequestEndsAMoveWithS) {
  ASSERT_NO_FATAL_FAILURE(StartEndlessMove(5));
  StopMotion();
  EXPECT_TRUE(WaitForMotionEnd(0ms));
  EXPECT_EQ(MotorState.load(), 'S');
  EXPECT_EQ(LastNotice().letter, 'S');
  EXPECT_EQ(sim->Port1Writes().back().value & 0x0A, kOff);
}

// A stop requested before a pass must not switch the motor on in that pass, although
// the pulse pause has left the state at 'S'.
TEST_F(LoopTest, StopRequestNeverSwitchesTheMotorOn) {
  Stop = 50;
  OpenSim();
  std::size_t writesAtStop = 0;
  PassScript = [this, &writesAtStop](int pass) {
    if (pass == 3) {
      writesAtStop = sim->Port1Writes().size();
      StopRequest = true;
    }
  };
  RunMove(300);
  ASSERT_GT(writesAtStop, 0u);
  EXPECT_TRUE(AnyDriveWrite(0));
  EXPECT_FALSE(AnyDriveWrite(writesAtStop));
  EXPECT_EQ(MotorState.load(), 'S');
}

struct SilentCase {
  std::int32_t target;
  char letter;
  int passes;
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << "target" << c.target; }

class SilentFromStartTest : public LoopTest, public ::testing::WithParamInterface<SilentCase> {};

// Every position counts as 180 and nothing can be switched. The move ends at its first
// pass, also where 180 lies within the tolerance of the target: a made-up position never
// counts as the target reached.
TEST_P(SilentFromStartTest, SilentModuleEndsTheMove) {
  const SilentCase c = GetParam();
  OpenSim();
  sim->SetAnswering(false);
  RunMove(c.target);
  EXPECT_EQ(PassCount.load(), c.passes);
  const auto last = LastNotice();
  EXPECT_EQ(last.letter, c.letter);
  EXPECT_EQ(last.text, ReportText(180, c.target));
  EXPECT_TRUE(sim->Port1Writes().empty());
}

INSTANTIATE_TEST_SUITE_P(Targets, SilentFromStartTest,
                         ::testing::Values(SilentCase{90, 'S', 1}, SilentCase{182, 'S', 1},
                                           SilentCase{177, 'S', 1}));

// A module that goes silent mid-move ends the move at the first failed read, as a stopped
// one: nothing more is driven, and the log and the client hear why.
TEST_F(LoopTest, ModuleGoingSilentDuringAMoveEndsIt) {
  OpenSim();
  std::atomic<std::size_t> writesAtSilence{0};
  PassScript = [this, &writesAtSilence](int pass) {
    if (pass == 3) {
      writesAtSilence = sim->Port1Writes().size();
      sim->SetAnswering(false);
    }
  };
  RunMove(90);
  EXPECT_EQ(PassCount.load(), 3);
  EXPECT_EQ(MotorState.load(), 'S');
  const auto last = LastNotice();
  EXPECT_EQ(last.letter, 'S');
  EXPECT_EQ(last.text, ReportText(180, 90));
  EXPECT_EQ(sim->Port1Writes().size(), writesAtSilence.load());
  EXPECT_EQ(hostLog.Count("Motor aus: Modul antwortet nicht - Fahrt beendet"), 1);
}

TEST_F(LoopTest, StopMotionWithoutAMoveChangesNothing) {
  OpenSim();
  StopMotion();
  EXPECT_EQ(MotorState.load(), 'S');
  EXPECT_TRUE(sink.Notices().empty());
  EXPECT_TRUE(sim->Port1Writes().empty());

  // After a move that ended by itself, too.
  RunMove(PositionNow());
  const auto notices = sink.Notices().size();
  const auto writes = sim->Port1Writes().size();
  StopMotion();
  EXPECT_EQ(MotorState.load(), 'B');
  EXPECT_EQ(sink.Notices().size(), notices);
  EXPECT_EQ(sim->Port1Writes().size(), writes);
}

TEST_F(LoopTest, NewMoveEndsTheRunningOneFirst) {
  ASSERT_NO_FATAL_FAILURE(StartEndlessMove(3));
  StartMove(-1000);
  ASSERT_TRUE(WaitUntil([] { return PassCount.load() >= 6; }));
  StopMotion();
  // Each of the two moves ended with its own final 'S' notice; none ran on.
  int stops = 0;
  for (const auto& notice : sink.Notices()) stops += notice.letter == 'S';
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(sim->Port1Writes().back().value & 0x0A, kOff);
}

TEST_F(LoopTest, CloseMotorDuringAMoveSwitchesOffBeforeClosing) {
  ASSERT_NO_FATAL_FAILURE(StartEndlessMove(3));
  CloseMotor();
  EXPECT_TRUE(WaitForMotionEnd(0ms));
  EXPECT_EQ(DeviceHandle.load(), kInvalidDeviceHandle);
  const auto writes = sim->Port1Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().value & 0x0A, kOff);
  EXPECT_EQ(sim->Latch() & 0x0A, kOff);
  // Nothing reaches the module after the close.
  EXPECT_FALSE(WriteDevicePort(1, 0x08));
  EXPECT_EQ(sim->Port1Writes().size(), writes.size());
}

TEST_F(LoopTest, FailedThreadCreationLeavesNoMoveAndNoNotice) {
  OpenSim();
  SetThreadCreationFailsForTesting(true);
  StartMove(90);
  EXPECT_TRUE(WaitForMotionEnd(0ms));
  EXPECT_EQ(Target.load(), 90);
  EXPECT_EQ(PassCount.load(), 0);
  EXPECT_TRUE(sink.Notices().empty());
  EXPECT_TRUE(sim->Port1Writes().empty());
  StopMotion();  // there is no thread to wait for

  SetThreadCreationFailsForTesting(false);
  RunMove(PositionNow());
  EXPECT_EQ(LastNotice().letter, 'B');
}

struct NoDeviceCase {
  std::int32_t target;
  char direction;
};

void PrintTo(const NoDeviceCase& c, std::ostream* os) { *os << "target" << c.target; }

class NoDeviceMoveTest : public MotionTest, public ::testing::WithParamInterface<NoDeviceCase> {};

TEST_P(NoDeviceMoveTest, PostsAnMNoticeAndStartsNothing) {
  const NoDeviceCase c = GetParam();
  ASSERT_FALSE(InitMotor(&sink));
  StartMove(c.target);
  EXPECT_TRUE(WaitForMotionEnd(0ms));
  EXPECT_EQ(PassCount.load(), 0);
  EXPECT_EQ(Target.load(), c.target);
  const auto notices = sink.Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].letter, 'M');
  EXPECT_EQ(notices[0].target, c.target);
  EXPECT_EQ(notices[0].direction, c.direction);
}

INSTANTIATE_TEST_SUITE_P(Targets, NoDeviceMoveTest,
                         ::testing::Values(NoDeviceCase{200, 'R'}, NoDeviceCase{129, 'R'},
                                           NoDeviceCase{128, 'L'}, NoDeviceCase{-5, 'L'}));

struct PulseCase {
  bool withPulses;
  std::int32_t n;
  std::int32_t stop;
};

void PrintTo(const PulseCase& c, std::ostream* os) {
  *os << (c.withPulses ? "pulses_" : "nopulses_") << c.n;
}

class PulsePauseTest : public MotionTest, public ::testing::WithParamInterface<PulseCase> {};

TEST_P(PulsePauseTest, SetsFiveMillisecondsPerStepWhenPulsesAreAllowed) {
  const PulseCase c = GetParam();
  WithPulses = c.withPulses;
  Stop = 7;
  SetPulsePause(c.n);
  EXPECT_EQ(Stop.load(), c.stop);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PulsePauseTest,
    ::testing::Values(PulseCase{true, 4, 20}, PulseCase{true, 0, 0}, PulseCase{false, 4, 7},
                      PulseCase{true, -3, -15},
                      // Saturates instead of overflowing.
                      PulseCase{true, INT_MAX, INT_MAX}, PulseCase{true, INT_MIN, INT_MIN}));

struct ReportCase {
  std::int32_t position, target;
  const char* text;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.text; }

class ReportTest : public MotionTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportTest, PostsPositionAndTargetInDecimal) {
  const ReportCase c = GetParam();
  NotifyWindow = &sink;
  ReportPosition(c.position, c.target, '?');
  const auto notices = sink.Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].letter, '?');
  EXPECT_EQ(notices[0].text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Numbers, ReportTest,
                         ::testing::Values(ReportCase{179, 360, "#179,360"},
                                           ReportCase{-5, 0, "#-5,0"},
                                           ReportCase{INT_MAX, INT_MIN, "#2147483647,-2147483648"},
                                           ReportCase{INT_MIN, INT_MIN,
                                                      "#-2147483648,-2147483648"}));

}  // namespace
}  // namespace motiontest
