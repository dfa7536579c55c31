// The rotator options on modsim's typical rotator (6 deg/s, 300 ms start lag, 1.5 s coast,
// 1 degree of gear play) through "unix:PATH", on real threads and time. modsim's write
// lines carry the shaft's speed when the write came, so a reversal while it turns shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "modsim_fixture.h"

namespace motiontest {
namespace {

using namespace motinter;

struct Write {
  int drive = 0;       // +1 right (up), -1 left, 0 off
  double speed = 0.0;  // the shaft's, degrees per second
};

class ModSimRotatorTest : public ModSimMotionTest {
 protected:
  ModSimRotatorTest()
      : ModSimMotionTest("modsim-rotator", {"--speed", "6", "--lag", "300", "--coast", "1500",
                                            "--backlash", "1"}) {}

  // Every write modsim printed up to now (it is asked for its state, whose answer comes
  // after every write line before it).
  std::vector<Write> Writes() {
    modsim_.Send("state");
    EXPECT_FALSE(modsim_.WaitForLine("state").empty());
    std::vector<Write> writes;
    for (const std::string& line : modsim_.Lines()) {
      if (line.rfind("write 0x", 0) != 0) continue;
      const int value = std::stoi(line.substr(8, 2), nullptr, 16);
      const std::size_t at = line.find(" speed=");
      EXPECT_NE(at, std::string::npos) << line;
      Write w;
      w.drive = (value & 0x0A) == 0x08 ? 1 : (value & 0x0A) == 0x02 ? -1 : 0;
      w.speed = at == std::string::npos ? 0.0 : std::stod(line.substr(at + 7));
      writes.push_back(w);
    }
    return writes;
  }

  // A move, and the next one as soon as its final notice is out, as a tracker sends them.
  void MoveThenAtOnce(std::int32_t first, std::int32_t second) {
    StartMove(first);
    ASSERT_TRUE(WaitUntil([] { return !MoveRunning(); }, 30000ms));
    StartMove(second);
    ASSERT_TRUE(WaitForMotionEnd(30s));
  }
};

int DriveStartsAgainstTheShaft(const std::vector<Write>& writes) {
  int n = 0;
  for (const Write& w : writes) n += w.drive != 0 && w.speed * w.drive < 0;
  return n;
}

// Without the delay the next move the other way reverses the gear while the shaft still
// coasts (the reference, so the check below can fail); with ReverseDelay it never does.
TEST_F(ModSimRotatorTest, ReversalDelayNeverDrivesAgainstTheTurningShaft) {
  MoveThenAtOnce(172, 178);
  EXPECT_GE(DriveStartsAgainstTheShaft(Writes()), 1);

  StopMotion();
  modsim_.Send("angle 180");
  ASSERT_FALSE(modsim_.WaitForLine("ok angle").empty());
  ReverseDelay = 500;
  const std::size_t before = Writes().size();
  MoveThenAtOnce(172, 178);
  const std::vector<Write> all = Writes();
  const std::vector<Write> delayed(all.begin() + std::ptrdiff_t(before), all.end());
  ASSERT_FALSE(delayed.empty());
  EXPECT_EQ(DriveStartsAgainstTheShaft(delayed), 0);
  bool right = false;
  for (const Write& w : delayed) right = right || w.drive > 0;
  EXPECT_TRUE(right) << "the second move did drive back";
}

// Coast compensation learns the coast from the motor-offs of a few moves: about 4.5 degrees
// from full speed on this rotator.
TEST_F(ModSimRotatorTest, CoastCompensationLearnsTheCoastOverAFewMoves) {
  EndAtRest = true;
  CoastLearn = 3;
  for (const std::int32_t target : {166, 152, 138}) {
    StartMove(target);
    ASSERT_TRUE(WaitForMotionEnd(30s));
    EXPECT_EQ(LastNotice().letter, 'B');
  }
  EXPECT_NEAR(ExpectedCoastForTesting(-1), 4.5, 1.5);
  std::int32_t position = 0;
  ASSERT_TRUE(ReadPosition(position));
  EXPECT_LE(std::abs(position - 138), 3);
}

}  // namespace
}  // namespace motiontest
