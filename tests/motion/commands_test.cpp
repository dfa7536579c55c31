// The command interpreter against the simulated module on a manual clock.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <random>
#include <string>

#include "commands.h"
#include "casename.h"
#include "motion_fixture.h"

namespace motiontest {
namespace {

using namespace motinter;
using namespace std::string_literals;

// Feeds command texts to ExecuteCommand and checks the reply, the result flag and what happens to
// the motor. The table cases run against an opened simulator, the effect tests look at stop,
// position query and pulse pause in particular states, and the cutting and random-byte tests do
// without a device. Target, Stop, PassCount and MotorState are shared with the motion code, and a
// move goes on after ExecuteCommand has returned, so tests preset these values and wait for a
// state or for the end of the move before they judge.
constexpr std::size_t kMaxReply = 255;

struct CommandCase {
  std::string command;
  std::string reply;
  bool result;
  std::optional<std::int32_t> target;  // the move it starts, if any
  // Five times the number after L, R or V: R4 gives 20, v-2 gives -10, and no number gives 0.
  std::int32_t stop = 0;               // Stop afterwards
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << "cmd_" << testsupport::CaseName(c.command);
}

class CommandTest : public MotionTest, public ::testing::WithParamInterface<CommandCase> {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    OpenSim();
    // No case moves to -999, so finding it afterwards proves that no move set a target.
    Target = -999;
  }
};

TEST_P(CommandTest, RepliesAndActs) {
  const CommandCase c = GetParam();
  // A leftover text shows whether the reply is really replaced, also by commands such as V that
  // answer with nothing.
  std::string reply = "stale";
  EXPECT_EQ(ExecuteCommand(c.command, reply, kMaxReply), c.result);
  EXPECT_EQ(reply, c.reply);
  EXPECT_EQ(Stop.load(), c.stop);
  // The move runs on after the reply, so target, passes and notices are read only once it has
  // ended.
  ASSERT_TRUE(WaitForMotionEnd(10s));
  if (c.target) {
    EXPECT_EQ(Target.load(), *c.target);
    EXPECT_GT(PassCount.load(), 0);
    EXPECT_FALSE(sink.Notices().empty());
  } else {
    // Refused, or a command that moves nothing: no move, no notice, port 1 untouched.
    EXPECT_EQ(Target.load(), -999);
    EXPECT_EQ(PassCount.load(), 0);
    EXPECT_TRUE(sink.Notices().empty());
    EXPECT_TRUE(sim->Port1Writes().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CommandTest,
    ::testing::Values(
        CommandCase{"L", "ok, Links", true, 0},
        CommandCase{"l", "ok, Links", true, 0},
        CommandCase{"R", "ok, Rechts", true, 360},
        CommandCase{"R4", "ok, Rechts", true, 360, 20},
        CommandCase{"l2", "ok, Links", true, 0, 10},
        CommandCase{"N90", "ok Goto 90", true, 90},
        CommandCase{"n90", "ok Goto 90", true, 90},
        CommandCase{"N180\xB0", "ok Goto 180", true, 180},
        CommandCase{"N 90", "ok Goto  90", true, 90},
        CommandCase{"N$5A", "ok Goto $5A", true, 90},
        CommandCase{"Nx5A", "ok Goto x5A", true, 90},
        CommandCase{"N0X5a\xB0", "ok Goto 0X5a", true, 90},
        CommandCase{"N-2147483648", "ok Goto -2147483648", true, INT_MIN},
        CommandCase{"N", "pos fehlt", false, std::nullopt},
        CommandCase{"V", "", true, std::nullopt},
        CommandCase{"V3", "", true, std::nullopt, 15},
        CommandCase{"v-2", "", true, std::nullopt, -10},
        CommandCase{"X", "??", true, std::nullopt},
        CommandCase{"X7", "??", true, std::nullopt},
        CommandCase{"", "??", true, std::nullopt},
        // Only a to z are folded: 0xEC is not 'l' with its high bit set.
        CommandCase{"\xEC", "??", true, std::nullopt},
        CommandCase{"X1a", "X1a huch, wat dat", false, std::nullopt},
        CommandCase{"N12x", "N12x huch, wat dat", false, std::nullopt},
        CommandCase{"N\xB0", "N\xB0 huch, wat dat", false, std::nullopt},
        CommandCase{"N90\xB0\xB0", "N90\xB0\xB0 huch, wat dat", false, std::nullopt},
        CommandCase{"N90 ", "N90  huch, wat dat", false, std::nullopt},
        CommandCase{"N-0x10", "N-0x10 huch, wat dat", false, std::nullopt},
        CommandCase{"N2147483648", "N2147483648 huch, wat dat", false, std::nullopt},
        CommandCase{"R4x", "R4x huch, wat dat", false, std::nullopt},
        CommandCase{"V4 ", "V4  huch, wat dat", false, std::nullopt},
        CommandCase{"S5x", "S5x huch, wat dat", false, std::nullopt},
        CommandCase{"sendchanges", "sendchanges huch, wat dat", false, std::nullopt},
        CommandCase{"PSendChanges", "PSendChanges huch, wat dat", false, std::nullopt},
        CommandCase{"N9\0"s, "N9\0 huch, wat dat"s, false, std::nullopt}));

class CommandEffectTest : public MotionTest {};

// The state letter in the reply is the one from before the stop.
TEST_F(CommandEffectTest, StopWhileDrivingRightRepliesStateAndPosition) {
  SimModuleConfig still;
  still.degreesPerSecond = 0;  // the shaft stays where it is put
  // From 250 the target 300 lies to the right, and at speed 0 it is never reached, so the move
  // lasts until the stop.
  still.startAngle = 250;
  OpenSim(still);
  std::string reply;
  ASSERT_TRUE(ExecuteCommand("N300", reply, kMaxReply));
  // A stop sent before the drive has begun would find another state letter than R.
  ASSERT_TRUE(WaitUntil([] { return MotorState.load() == 'R'; }));
  // Drops what the start of the move posted, so that exactly the two notices of its end are
  // counted.
  sink.Clear();
  EXPECT_TRUE(ExecuteCommand("s", reply, kMaxReply));
  EXPECT_EQ(reply, "ok, Stop R250");
  const auto notices = sink.Notices();
  ASSERT_EQ(notices.size(), 2u);  // the move's final notice, then the stop's
  EXPECT_EQ(notices[1].letter, 'S');
  EXPECT_EQ(notices[1].text, "#250,300");
  EXPECT_EQ(MotorState.load(), 'S');
  // Comparing with the mask itself requires both bits; a test for non-zero would accept one of
  // them.
  EXPECT_EQ(sim->Latch() & 0x0A, 0x0A);
}

TEST_F(CommandEffectTest, StopWhileIdleRepliesS) {
  OpenSim();
  std::string reply;
  // Set by hand, without a move: the stop's notice must carry whatever target is current.
  Target = 42;
  EXPECT_TRUE(ExecuteCommand("S", reply, kMaxReply));
  std::int32_t position = 0;
  ReadPosition(position);
  EXPECT_EQ(reply, "ok, Stop S" + std::to_string(position));
  EXPECT_EQ(LastNotice().text, ReportText(position, 42));
}

TEST_F(CommandEffectTest, StopWithSilentModuleRepliesNothingButReports) {
  OpenSim();
  sim->SetAnswering(false);
  std::string reply = "stale";
  EXPECT_TRUE(ExecuteCommand("S", reply, kMaxReply));
  // Without an answer there is no position to reply with. The old text must still be cleared and
  // the notice posted, and the command counts as carried out.
  EXPECT_EQ(reply, "");
  ASSERT_EQ(sink.Notices().size(), 1u);
  EXPECT_EQ(LastNotice().letter, 'S');
}

TEST_F(CommandEffectTest, PositionQueryReportsWithQuestionMark) {
  OpenSim();
  Target = 77;
  std::int32_t position = 0;
  ReadPosition(position);
  // The number in P7 is accepted but changes nothing.
  for (const char* command : {"P", "p", "P7"}) {
    sink.Clear();
    std::string reply = "stale";
    EXPECT_TRUE(ExecuteCommand(command, reply, kMaxReply)) << command;
    EXPECT_EQ(reply, "") << command;
    const auto notices = sink.Notices();
    ASSERT_EQ(notices.size(), 1u) << command;
    EXPECT_EQ(notices[0].letter, '?');
    EXPECT_EQ(notices[0].text, ReportText(position, 77));
  }
  EXPECT_TRUE(sim->Port1Writes().empty());
}

TEST_F(CommandEffectTest, PulsePauseDuringAMoveLeavesTheMoveRunning) {
  // The limit check is switched off before a move to 1000, far beyond one full turn.
  checklimits = false;
  OpenSim();
  std::string reply;
  ASSERT_TRUE(ExecuteCommand("N1000", reply, kMaxReply));
  // Two passes show that the move is under way before the pause is changed.
  ASSERT_TRUE(WaitUntil([] { return PassCount.load() >= 2; }));
  EXPECT_TRUE(ExecuteCommand("V2", reply, kMaxReply));
  EXPECT_EQ(Stop.load(), 10);
  // A wait of 0 ms merely asks: false means the move is still running.
  EXPECT_FALSE(WaitForMotionEnd(0ms));
  // The target is still far off, so the test ends the move itself.
  StopMotion();
}

TEST_F(CommandEffectTest, WithoutDeviceMovesOnlyPostMNotices) {
  // No simulator was opened, so this has to fail, yet the sink must receive notices all the same.
  ASSERT_FALSE(InitMotor(&sink));
  std::string reply;
  EXPECT_TRUE(ExecuteCommand("R", reply, kMaxReply));
  EXPECT_EQ(reply, "ok, Rechts");
  ASSERT_EQ(sink.Notices().size(), 1u);
  EXPECT_EQ(LastNotice().letter, 'M');
  EXPECT_EQ(LastNotice().direction, 'R');
  EXPECT_TRUE(ExecuteCommand("S", reply, kMaxReply));
  EXPECT_EQ(reply, "");
  EXPECT_EQ(LastNotice().letter, 'S');
}

struct CutCase {
  std::string command;
  std::size_t maxReply;
  std::string reply;
};

// Twelve characters keep the 255-byte command readable, and the maximum tells apart the two cases
// for L.
void PrintTo(const CutCase& c, std::ostream* os) {
  *os << "cmd_" << testsupport::CaseName(c.command.substr(0, 12)) << "_max" << c.maxReply;
}

class ReplyCutTest : public MotionTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ReplyCutTest, ReplyIsCutToTheMaximum) {
  ASSERT_FALSE(InitMotor(&sink));
  std::string reply;
  // The result is ignored, since accepted and refused commands must be cut alike.
  ExecuteCommand(GetParam().command, reply, GetParam().maxReply);
  EXPECT_EQ(reply, GetParam().reply);
}

// "ok Goto " takes 8 of the 10 characters, which leaves "12" of 12345. The last command fills all
// 255 bytes by itself, N and 254 nines, so nothing of the refusal's wording remains.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ReplyCutTest,
    ::testing::Values(CutCase{"L", 5, "ok, L"}, CutCase{"L", 0, ""}, CutCase{"X", 1, "?"},
                      CutCase{"N12345", 10, "ok Goto 12"}, CutCase{"N1x", 5, "N1x h"},
                      CutCase{"N" + std::string(254, '9'), 255,
                              ("N" + std::string(254, '9') + " huch, wat dat").substr(0, 255)}));

// Any byte sequence up to 255 bytes: a refusal echoes the command, every reply fits.
TEST_F(CommandEffectTest, ArbitraryBytesAreHandled) {
  ASSERT_FALSE(InitMotor(&sink));  // no device: moves only post notices
  SetMotionClock(clock);           // the stop command's settling sleep in virtual time
  // A fixed seed repeats the same commands on the next run, so the index printed on failure can be
  // used to find the case again.
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 255);
  for (int i = 0; i < 3000; ++i) {
    std::string command(static_cast<std::size_t>(length(random)), '\0');
    for (char& c : command) c = static_cast<char>(byte(random));
    if (i % 3 == 0 && !command.empty()) command[0] = "LRNPSVlrnpsv"[i % 12];
    // Runs through 0 to 299, so the limits include zero and values above the longest command.
    const std::size_t maxReply = static_cast<std::size_t>(i % 300);
    std::string reply;
    const bool result = ExecuteCommand(command, reply, maxReply);
    ASSERT_LE(reply.size(), maxReply);
    // A lone N is refused without an echo. Its text is cut like the others, to "pos" at a maximum
    // of 3, so the exception is compared in its cut form.
    if (!result && reply != std::string("pos fehlt").substr(0, maxReply)) {
      ASSERT_EQ(reply, (command + " huch, wat dat").substr(0, maxReply)) << i;
    }
  }
}

}  // namespace
}  // namespace motiontest
