// Moves on real threads and real time against the embedded simulated module.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <future>

#include "motion_fixture.h"

namespace motiontest {
namespace {

using namespace motinter;

class RealTimeTest : public MotionTest {
 protected:
  void OpenRealSim() {
    sim = std::make_shared<SimModule>();  // steady clock
    InstallEmbeddedSimModule(sim);
    ASSERT_TRUE(InitMotor(&sink, {"sim"}));
  }
};

TEST_F(RealTimeTest, MoveToNinetyComesToRest) {
  OpenRealSim();
  StartMove(90);
  ASSERT_TRUE(WaitForMotionEnd(20s));
  EXPECT_EQ(LastNotice().letter, 'B');
  std::int32_t position = 0;
  ASSERT_TRUE(ReadPosition(position));
  EXPECT_LE(std::abs(position - 90), 3);
  EXPECT_EQ(sim->Latch() & 0x0A, 0x0A);
}

struct WaitCase {
  std::int32_t run, stop;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << "Run" << c.run << "_Stop" << c.stop; }

class HugeWaitTest : public RealTimeTest, public ::testing::WithParamInterface<WaitCase> {};

// However long the poll period and the pulse pause, a stop cuts them short.
TEST_P(HugeWaitTest, StopMotionCutsTheWaitShort) {
  const WaitCase c = GetParam();
  motinter::Run = c.run;
  Stop = c.stop;
  checklimits = false;
  OpenRealSim();
  StartMove(1000);
  ASSERT_TRUE(WaitUntil([this] { return !sim->Port1Writes().empty(); }));
  ASSERT_TRUE(StopMotionReturnsWithin(3s));
  EXPECT_EQ(MotorState.load(), 'S');
  EXPECT_EQ(sim->Port1Writes().back().value & 0x0A, 0x0A);
}

INSTANTIATE_TEST_SUITE_P(Waits, HugeWaitTest,
                         ::testing::Values(WaitCase{INT_MAX, 0}, WaitCase{0, INT_MAX},
                                           WaitCase{1000000, 1000000}, WaitCase{-50, 60000}));

// A stop that follows a start at once must reach the new thread even before it runs.
TEST_F(RealTimeTest, StopRightAfterStartIsNeverLost) {
  checklimits = false;
  OpenRealSim();
  for (int i = 0; i < 200; ++i) {
    StartMove(i % 2 ? 1000 : -1000);
    ASSERT_TRUE(StopMotionReturnsWithin(3s)) << "round " << i;
    ASSERT_TRUE(WaitForMotionEnd(0ms));
  }
  EXPECT_EQ(sim->Port1Writes().back().value & 0x0A, 0x0A);
}

}  // namespace
}  // namespace motiontest
