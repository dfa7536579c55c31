// The heading model in the motion core: the positions that ReadPosition and the loop make,
// the limits, the targets that N picks for each source, and what stays as it always was
// without the heading keys.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "commands.h"
#include "inttext.h"
#include "motion_fixture.h"
#include "parkwhenidle.h"
#include "sharedmoves.h"

namespace motiontest {
namespace {

using heading::HeadingOptions;
using namespace motinter;

constexpr std::size_t kMaxReply = 255;

class HeadingMovesTest : public MotionTest {
 protected:
  // A module whose potentiometer spans `winkel` degrees, the shaft at `position` of them
  // (the simulated shaft turns 0..360 over the converter's range).
  void Open(std::int32_t winkel, const HeadingOptions& options, double position) {
    Winkel = winkel;
    SetHeadingOptions(options);
    SimModuleConfig config;
    config.startAngle = (position - options.northOffset) * 360.0 / winkel;
    OpenSim(config);
  }
  std::int32_t Shaft() {
    std::int32_t position = 0;
    EXPECT_TRUE(ReadPosition(position));
    return position;
  }
  // N as `source` sends it; the target it set, or nullopt when refused.
  std::optional<std::int32_t> Command(const std::string& command,
                                      std::string_view source = kClientSource) {
    Target = -999;
    const bool taken = ExecuteCommand(command, reply, kMaxReply, source);
    EXPECT_TRUE(WaitForMotionEnd(std::chrono::seconds(10)));
    if (!taken) return std::nullopt;
    return Target.load();
  }
  HeadingOptions Overlap(std::int32_t northOffset = 0) {
    HeadingOptions options;
    options.overlap = true;
    options.northOffset = northOffset;
    return options;
  }
  std::string reply;
};

// Without the keys: every reading, limit and target as Winkel/ADCwert gives them.
TEST_F(HeadingMovesTest, WithoutTheKeysPositionsLimitsAndTargetsAreToday) {
  for (const std::int32_t winkel : {360, 450, 180, 359}) {
    SCOPED_TRACE(winkel);
    Winkel = winkel;
    MaxLeft = 7;
    MaxRight = 250;
    OpenSim();
    const double scale = double(winkel) / 255.0;
    EXPECT_EQ(MaxLeftPos.load(), RoundEven(7 * scale));
    EXPECT_EQ(MaxRightPos.load(), RoundEven(250 * scale));
    for (const double angle : {0.0, 1.0, 90.5, 179.0, 300.0, 360.0}) {
      sim->SetShaftAngle(angle);
      std::uint8_t counts = 0;
      ASSERT_TRUE(ReadConverterCounts(counts));
      EXPECT_EQ(Shaft(), RoundEven(counts * scale)) << angle;
    }
    EXPECT_EQ(Command("N400"), 400);  // a target is a shaft position, unpicked, unrefused
    EXPECT_EQ(reply, "ok Goto 400");
    ResetMotorSettings();
  }
}

// The north offset moves every position and both limits; the loop's reports and the move
// record carry the same shaft positions as ReadPosition.
TEST_F(HeadingMovesTest, NorthOffsetAppliesToReadingsLimitsReportsAndTheRecord) {
  std::vector<MoveSummary> moves;  // written by the motion thread, read after it has ended
  sink.onMoveEnded = [&moves](MoveSummary summary) { moves.push_back(std::move(summary)); };
  HeadingOptions options;
  options.northOffset = -90;
  Open(540, options, 100);
  EXPECT_EQ(MaxLeftPos.load(), -90);
  EXPECT_EQ(MaxRightPos.load(), 450);
  EXPECT_NEAR(Shaft(), 100, 2);
  ASSERT_EQ(Command("N-45"), -45);
  sink.onMoveEnded = nullptr;
  const std::int32_t there = Shaft();
  EXPECT_NEAR(there, -45, 4);
  const MotorNotice last = LastNotice();
  EXPECT_EQ(last.letter, 'B');
  EXPECT_EQ(last.text, "#" + std::to_string(there) + ",-45");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].finalPosition, there);
  EXPECT_EQ(moves[0].target, -45);
}

// A calibration table makes the positions and limits itself; the north offset does not
// apply to it.
TEST_F(HeadingMovesTest, CalibrationTableMakesPositionsAndLimits) {
  HeadingOptions options;
  options.northOffset = 30;
  options.calibration = {{0, -2.0}, {128, 185.5}, {255, 362.0}};
  Open(360, options, 0);
  EXPECT_EQ(MaxLeftPos.load(), -2);
  EXPECT_EQ(MaxRightPos.load(), 362);
  for (const auto& [angle, position] : {std::pair{180.5, 186}, std::pair{0.0, -2},
                                        std::pair{90.0, 92}, std::pair{360.0, 362}}) {
    sim->SetShaftAngle(angle);  // counts 128, 0, 64 (half way to 185.5: 91.75), 255
    EXPECT_EQ(Shaft(), position) << angle;
  }
}

struct PickCase {
  const char* name;
  std::int32_t winkel;
  std::int32_t northOffset;
  double shaft;
  std::string command;
  std::optional<std::int32_t> target;  // nullopt: refused
  std::string reply;
};

void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class CommandPickTest : public HeadingMovesTest, public ::testing::WithParamInterface<PickCase> {};

// With Overlap, N names a heading: the shaft position nearest the shaft within the travel.
TEST_P(CommandPickTest, NDrivesToTheHeadingsNearestPosition) {
  const PickCase& c = GetParam();
  Open(c.winkel, Overlap(c.northOffset), c.shaft);
  EXPECT_EQ(Command(c.command), c.target);
  EXPECT_EQ(reply, c.reply);
  if (!c.target) {
    EXPECT_EQ(PassCount.load(), 0);  // refused: no move
    EXPECT_TRUE(sim->Port1Writes().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandPickTest,
    ::testing::Values(
        PickCase{"secondTurn", 450, 0, 370, "N10", 370, "ok Goto 10"},
        PickCase{"firstTurn", 450, 0, 60, "N10", 10, "ok Goto 10"},
        PickCase{"above360IsAHeading", 450, 0, 60, "N370", 10, "ok Goto 370"},
        PickCase{"negativeHeading", 540, -90, 0, "N-90", -90, "ok Goto -90"},
        PickCase{"degreeSign", 450, 0, 400, "N40\xB0", 400, "ok Goto 40"},
        PickCase{"shortTravelRefuses", 180, 0, 90, "N200", std::nullopt,
                 "Richtung 200 au\xDF" "erhalb des Fahrbereichs (0 bis 180)"},
        PickCase{"shortTravelTakes", 180, 0, 90, "N-180", 180, "ok Goto -180"}),
    [](const auto& info) { return std::string(info.param.name); });

// Moves to the limits still end there, with the overlap on (a limit's heading is not
// picked: R to 450 does not stop at 90).
TEST_F(HeadingMovesTest, LimitMovesEndAtTheLimits) {
  Open(540, Overlap(-90), 200);
  for (const auto& [command, limit] : {std::pair{"R", 450}, std::pair{"L", -90}}) {
    ASSERT_TRUE(ExecuteCommand(command, reply, kMaxReply));
    ASSERT_TRUE(WaitForMotionEnd(std::chrono::seconds(10)));
    EXPECT_EQ(Target.load(), limit);
    EXPECT_NEAR(Shaft(), limit, 3) << command;  // at the limit ('r', 'l') or within reach ('B')
  }
}

// N is a person's target: over north on the shaft's own turn, and a small step toward
// the left limit as it is, never a turn ahead as for a tracker's pass.
TEST_F(HeadingMovesTest, NTakesTheNearestPositionStepByStep) {
  Open(450, Overlap(), 340);
  EXPECT_EQ(Command("N345"), 345);
  EXPECT_EQ(Command("N355", "window"), 355);
  EXPECT_EQ(Command("N5"), 365);  // on over north, not back round to 5
  EXPECT_EQ(Command("N15"), 375);
  EXPECT_EQ(Command("N100"), 100);
  EXPECT_EQ(Command("N60"), 60);
  EXPECT_EQ(Command("N50"), 50);
}

// In a range of headings the idle park takes ParkAzimuth as a heading, as the park command
// does: on a 450-degree travel with the shaft at 400 (heading 40), park azimuth 20 is
// reached at 380, not by unwinding to 20; a shaft already at the heading stays.
TEST_F(HeadingMovesTest, IdleParkInARangeOfHeadingsDrivesToTheHeadingNearestTheShaft) {
  HeadingOptions options;
  options.rotatorRange = heading::RotatorRange::kCompass;
  Open(450, options, 400);
  ParkAfter = 1;
  using namespace std::chrono_literals;
  EXPECT_FALSE(ParkIfIdle(0, 20));
  clock->Advance(61s);
  ASSERT_TRUE(ParkIfIdle(0, 20));
  ASSERT_TRUE(WaitForMotionEnd(std::chrono::seconds(10)));
  EXPECT_EQ(Target.load(), 380);
  EXPECT_NEAR(Shaft(), 380, 3);
  clock->Advance(120s);
  EXPECT_FALSE(ParkIfIdle(0, 20));  // parked: it stays
}

}  // namespace
}  // namespace motiontest
