// A real move through "unix:PATH" against the modsim process, on real threads and time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "modsimchild.h"
#include "motion_fixture.h"
#include "tempdir.h"

namespace motiontest {
namespace {

using namespace motinter;
using testsupport::ModSimChild;
using testsupport::ModSimProgram;
using testsupport::TempDir;
using testsupport::WrittenValue;

class ModSimMoveTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    ASSERT_NE(std::getenv("PROJECT_BUILD_DIR"), nullptr) << "PROJECT_BUILD_DIR is not set";
    ASSERT_EQ(access(ModSimProgram().c_str(), X_OK), 0) << ModSimProgram() << " is not built";
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(modsim_.started());
    ASSERT_EQ(modsim_.WaitForLine("listening"), "listening " + socket_);
    ASSERT_TRUE(InitMotor(&sink, {"unix:" + socket_}));
  }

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

  TempDir dir_{"modsim-move"};
  std::string socket_ = dir_.File("module.sock");
  ModSimChild modsim_{{"--socket", socket_}};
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
