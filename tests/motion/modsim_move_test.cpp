// A real move through "unix:PATH" against the modsim process, on real threads and time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "modsim_fixture.h"

namespace motiontest {
namespace {

using namespace motinter;
using testsupport::WrittenValue;

class ModSimMoveTest : public ModSimMotionTest {
 protected:
  ModSimMoveTest() : ModSimMotionTest("modsim-move", {}) {}

  // The value of the last "write 0xHH" line modsim printed, once no more come for 200 ms
  // (at most 5 s of lines are read).
  int LastWrite() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline &&
           !modsim_.WaitForLine("write", 200ms).empty()) {
    }
    for (auto it = modsim_.Lines().rbegin(); it != modsim_.Lines().rend(); ++it)
      if (const int value = WrittenValue(*it); value >= 0) return value;
    return -1;
  }
};

TEST_F(ModSimMoveTest, MoveToNinetyComesToRestWithTheMotorOff) {
  StartMove(90);
  ASSERT_TRUE(WaitForMotionEnd(20s));
  EXPECT_EQ(LastNotice().letter, 'B');
  std::int32_t position = 0;
  ASSERT_TRUE(ReadPosition(position));
  EXPECT_LE(std::abs(position - 90), 3);
  EXPECT_EQ(LastWrite() & 0x0A, 0x0A);
}

TEST_F(ModSimMoveTest, SilentModuleStillStopsAndAnswersAgainAfterwards) {
  checklimits = false;
  StartMove(1000);
  ASSERT_FALSE(modsim_.WaitForLine("write").empty());
  modsim_.Send("silent");
  ASSERT_FALSE(modsim_.WaitForLine("ok silent").empty());
  // A pass whose read was answered just before the silence could still end the move with
  // that reading (a loaded machine holds it between read and stop check): three poll
  // periods later every pass reads nothing.
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(StopMotionReturnsWithin(5s, [this] { modsim_.Send("answer"); }));
  EXPECT_EQ(LastNotice().letter, 'S');
  EXPECT_EQ(LastNotice().text, "#180,1000");

  modsim_.Send("answer");
  ASSERT_FALSE(modsim_.WaitForLine("ok answer").empty());
  CloseMotor();
  EXPECT_EQ(LastWrite() & 0x0A, 0x0A);
}

}  // namespace
}  // namespace motiontest
