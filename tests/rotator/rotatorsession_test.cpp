// The rotator protocol's parser and replies, byte for byte as rotctld answers (for the
// commands the reference transcripts show), on a fake rotator.
#include <gtest/gtest.h>

#include <string>

#include "fakerotator.h"
#include "rotatorsession_testing.h"

namespace rotatortest {
namespace {

using rotator::RotatorSession;
using rotator::RunSession;

struct ReplyCase {
  const char* name;
  std::string input;
  std::string reply;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTest, RepliesAsTheReference) {
  FakeRotator rotator;
  EXPECT_EQ(RunSession(rotator, GetParam().input), GetParam().reply);
}

const std::string kDumpState =
    "1\n1\nmin_az=0.000000\nmax_az=360.000000\nmin_el=0.000000\nmax_el=90.000000\n"
    "south_zero=0\nrot_type=Az\ndone\n";

INSTANTIATE_TEST_SUITE_P(
    Commands, ReplyTest,
    ::testing::Values(
        ReplyCase{"DumpState", "\\dump_state\n", kDumpState},
        ReplyCase{"GetPosShort", "p\n", "90.00\n0.00\n"},
        ReplyCase{"GetPosLong", "\\get_pos\n", "90.00\n0.00\n"},
        ReplyCase{"SetPosShort", "P 90 45\n", "RPRT 0\n"},
        ReplyCase{"SetPosLong", "\\set_pos 180.5 10.25\n", "RPRT 0\n"},
        ReplyCase{"StopBoth", "S\n\\stop\n", "RPRT 0\nRPRT 0\n"},
        ReplyCase{"ParkBoth", "K\n\\park\n", "RPRT 0\nRPRT 0\n"},
        ReplyCase{"MoveBoth", "M 16 50\n\\move 8 50\n", "RPRT 0\nRPRT 0\n"},
        ReplyCase{"InfoBoth", "_\n\\get_info\n", "tarvex\ntarvex\n"},
        ReplyCase{"StatusIdle", "s\n\\get_status\n", "\n\n"},
        ReplyCase{"ResetNotOffered", "R 1\n\\reset 1\n", "RPRT -11\nRPRT -11\n"},
        ReplyCase{"QuitIgnoresTheRest", "p\nq\np\n", "90.00\n0.00\n"},
        ReplyCase{"QuitMidLine", "q p\n", ""}));

INSTANTIATE_TEST_SUITE_P(
    Extended, ReplyTest,
    ::testing::Values(
        ReplyCase{"DumpStatePlus", "+\\dump_state\n",
                  "dump_state:\nrotctld Protocol Ver: 1\nRotor Model: 1\nMinimum Azimuth: "
                  "0.000000\nMaximum Azimuth: 360.000000\nMinimum Elevation: 0.000000\nMaximum "
                  "Elevation: 90.000000\nSouth Zero: 0\nrot_type=Az\ndone\nRPRT 0\n"},
        ReplyCase{"DumpStateSemicolon", ";\\dump_state\n",
                  "dump_state:;rotctld Protocol Ver: 1;Rotor Model: 1;Minimum Azimuth: "
                  "0.000000;Maximum Azimuth: 360.000000;Minimum Elevation: 0.000000;Maximum "
                  "Elevation: 90.000000;South Zero: 0;rot_type=Az;done;RPRT 0\n"},
        ReplyCase{"GetPosPlus", "+p\n", "get_pos:\nAzimuth: 90.00\nElevation: 0.00\nRPRT 0\n"},
        ReplyCase{"GetPosSemicolon", ";p\n", "get_pos:;Azimuth: 90.00;Elevation: 0.00;RPRT 0\n"},
        ReplyCase{"GetPosBar", "|\\get_pos\n", "get_pos:|Azimuth: 90.00|Elevation: 0.00|RPRT 0\n"},
        ReplyCase{"GetPosComma", ",p\n", "get_pos:,Azimuth: 90.00,Elevation: 0.00,RPRT 0\n"},
        ReplyCase{"PlusThenSeparator", "+;p\n", "get_pos:;Azimuth: 90.00;Elevation: 0.00;RPRT 0\n"},
        ReplyCase{"SetPosEchoesArguments", "+P 90 45\n", "set_pos: 90 45\nRPRT 0\n"},
        ReplyCase{"SetPosBar", "|P 135 22.5\n", "set_pos: 135 22.5|RPRT 0\n"},
        ReplyCase{"SetPosBadNumber", "+P abc 0\n", "set_pos: abc 0\nRPRT -1\n"},
        ReplyCase{"Stop", "+S\n", "stop:\nRPRT 0\n"},
        ReplyCase{"Park", "+\\park\n", "park:\nRPRT 0\n"},
        ReplyCase{"Move", "+M 16 50\n", "move: 16 50\nRPRT 0\n"},
        ReplyCase{"Info", "|_\n", "get_info:|Info: tarvex|RPRT 0\n"},
        ReplyCase{"Status", "+s\n", "get_status:\nStatus flags: \nRPRT 0\n"},
        ReplyCase{"Reset", "+R 1\n", "reset: 1\nRPRT -11\n"},
        ReplyCase{"SendCmdTakesTheLine", "+w a b\np\n", "send_cmd: a b\nRPRT -11\n90.00\n0.00\n"},
        ReplyCase{"ExtendedIsPerCommand", "+p\np\n",
                  "get_pos:\nAzimuth: 90.00\nElevation: 0.00\nRPRT 0\n90.00\n0.00\n"}));

INSTANTIATE_TEST_SUITE_P(
    Errors, ReplyTest,
    ::testing::Values(
        // rotctld sends nothing for these; a client that waits for a reply would hang.
        ReplyCase{"UnknownLong", "\\chk_vfo\n", "RPRT -11\n"},
        ReplyCase{"UnknownShort", "Z\n", "RPRT -11\n"},
        ReplyCase{"UnknownWordOnce", "hello\n", "RPRT -11\n"},
        ReplyCase{"UnknownExtended", "+\\nosuchcmd\n", "RPRT -11\n"},
        ReplyCase{"NameTooLong", "\\" + std::string(100, 'x') + "\np\n", "RPRT -11\n90.00\n0.00\n"},
        ReplyCase{"NotOfferedTakesItsArguments", "V SPEED 10\np\n", "RPRT -11\n90.00\n0.00\n"},
        ReplyCase{"SetPosBadNumber", "P abc 0\n", "RPRT -1\n"},
        ReplyCase{"MoveBadSpeed", "M 16 abc\n", "RPRT -1\n"},
        ReplyCase{"ExtraTokenIsACommand", "P 90 45 extra\n", "RPRT 0\nRPRT -11\n"},
        ReplyCase{"ArgumentsRunAcrossLines", "P 90\np\np\n", "RPRT -1\n90.00\n0.00\n"},
        ReplyCase{"CommentLine", "# p p\nP 1 2 # x\np\n", "RPRT 0\n90.00\n0.00\n"},
        ReplyCase{"NulIsUnknown", std::string("\0p\n", 3), "RPRT -11\n"},
        ReplyCase{"ArgumentTooLong", "P " + std::string(100000, '9') + " 0\np\n",
                  "RPRT -1\n90.00\n0.00\n"}));

INSTANTIATE_TEST_SUITE_P(
    Framing, ReplyTest,
    ::testing::Values(
        ReplyCase{"Crlf", "p\r\n", "90.00\n0.00\n"},
        ReplyCase{"Cr", "p\r", "90.00\n0.00\n"},
        ReplyCase{"NoNewlineForAShortCommand", "p", "90.00\n0.00\n"},
        ReplyCase{"LongNameWaitsForItsEnd", "\\get_pos", ""},
        ReplyCase{"LastArgumentWaitsForItsEnd", "P 10 0", ""},
        ReplyCase{"Pipelined", "p\np\n", "90.00\n0.00\n90.00\n0.00\n"},
        ReplyCase{"SetThenGet", "P 20 0\np\n", "RPRT 0\n90.00\n0.00\n"},
        ReplyCase{"TwoOnOneLine", "p p\n", "90.00\n0.00\n90.00\n0.00\n"},
        ReplyCase{"GluedShortCommands", "pp\n", "90.00\n0.00\n90.00\n0.00\n"},
        ReplyCase{"GluedArgument", "P90 0\n", "RPRT 0\n"},
        ReplyCase{"LeadingBlanks", "   p\n", "90.00\n0.00\n"},
        ReplyCase{"EmptyLines", "\n\n\n", ""},
        ReplyCase{"Tabs", "P\t30\t0\n", "RPRT 0\n"},
        ReplyCase{"LongNameWithCrlf", "\\set_pos 40 0\r\n", "RPRT 0\n"},
        ReplyCase{"LongNameArgumentsOnLines", "\\set_pos\n10\n0\n", "RPRT 0\n"}));

// Whatever way the bytes are cut into reads, the replies are the same.
TEST(RotatorSessionTest, ByteByByteGivesTheSameReplies) {
  const std::string script =
      "\\dump_state\np\r\n+P 90,5 10\n;p\nP 90\np\nZ\n\\get_pos\nM 16 50\r# c\n"
      "|_\nq\n";
  FakeRotator whole, bytewise;
  const std::string expected = RunSession(whole, script);
  RotatorSession session(bytewise);
  std::string reply;
  for (char c : script) EXPECT_EQ(session.Feed(std::string_view(&c, 1), reply, {}), 1u);
  EXPECT_EQ(reply, expected);
  EXPECT_EQ(bytewise.calls, whole.calls);
  EXPECT_TRUE(session.Closed());
}

TEST(RotatorSessionTest, NumbersReachTheRotatorAsSent) {
  FakeRotator rotator;
  RunSession(rotator, "P 90,5 10,5\nP 1e1 0\nP -0 0\nP 5.5e-1 0.0\n\\move 8 -1\n");
  EXPECT_EQ(rotator.calls, (std::vector<std::string>{"set_pos 90.5 10.5", "set_pos 10 0",
                                                     "set_pos -0 0", "set_pos 0.55 0",
                                                     "move 8 -1"}));
}

TEST(RotatorSessionTest, BadNumbersNeverReachTheRotator) {
  FakeRotator rotator;
  EXPECT_EQ(RunSession(rotator, "P nan 0\nP inf 0\nP 0x10 0\nP 90abc 0\nP 1e400 0\nP 90 .\n"),
            "RPRT -1\nRPRT -1\nRPRT -1\nRPRT -1\nRPRT -1\nRPRT -1\n");
  EXPECT_TRUE(rotator.calls.empty());
}

TEST(RotatorSessionTest, FailuresAreResultLines) {
  FakeRotator rotator;
  rotator.positionCode = rotator::kIoError;
  rotator.setCode = rotator::kInvalid;
  EXPECT_EQ(RunSession(rotator, "p\n+p\nP 500 0\n;P 500 0\n"),
            "RPRT -6\nget_pos:\nRPRT -6\nRPRT -1\nset_pos: 500 0;RPRT -1\n");
}

TEST(RotatorSessionTest, StatusNamesTheMotion) {
  FakeRotator rotator;
  rotator.status = "MOVING MOVING_AZ MOVING_RIGHT ";
  EXPECT_EQ(RunSession(rotator, "s\n"), "MOVING MOVING_AZ MOVING_RIGHT \n");
}

// A megabyte without a line end costs one reply and leaves the session serving.
TEST(RotatorSessionTest, FloodWithoutNewlineLeavesTheSessionServing) {
  FakeRotator rotator;
  RotatorSession session(rotator);
  std::string reply;
  const std::string chunk(4096, 'x');
  for (int i = 0; i < 256; ++i) session.Feed(chunk, reply, {});
  session.Feed("\np\n", reply, {});
  EXPECT_EQ(reply, "RPRT -11\n90.00\n0.00\n");
}

// ---- the budget of commands that act on the module ----

using namespace std::chrono_literals;
using rotator::kActingBudget;
using rotator::kBudgetWindow;
using Time = rotator::SessionClock::time_point;

std::string Repeated(const std::string& command, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += command;
  return all;
}

struct BudgetCase {
  const char* name;
  std::string command;  // one command acting on the module, with its line end
  const char* call;     // what it asks of the rotator
  std::size_t after;    // its bytes after the one that completes it (a letter's line end)
};

void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class BudgetTest : public ::testing::TestWithParam<BudgetCase> {};

// Fresh input runs its free command and the window's budget, and stops right after the
// command that spent it; the rest fed later in the same window runs nothing, in the next
// window the budget's worth (a rest has no free command), and so on to its end.
TEST_P(BudgetTest, FeedStopsWhereTheBudgetIsSpentAndGoesOnInTheNextWindow) {
  FakeRotator rotator;
  RotatorSession session(rotator);
  const std::string& command = GetParam().command;
  const std::string input = Repeated(command, 2 * kActingBudget + 3);
  std::string reply;
  const Time start{std::chrono::hours(1)};
  std::size_t taken = session.Feed(input, reply, start);
  // What follows the byte that completed the last command is left.
  EXPECT_EQ(taken, (kActingBudget + 1) * command.size() - GetParam().after);
  EXPECT_EQ(rotator.calls, std::vector<std::string>(kActingBudget + 1, GetParam().call));
  EXPECT_EQ(session.ResumeAt(), start + kBudgetWindow);

  const std::string firstReplies = reply;
  auto rest = [&] { return std::string_view(input).substr(taken); };
  EXPECT_EQ(session.Feed(rest(), reply, start + kBudgetWindow - 1ns), 0u);
  EXPECT_EQ(reply, firstReplies);

  taken += session.Feed(rest(), reply, session.ResumeAt());
  EXPECT_EQ(taken, (2 * kActingBudget + 1) * command.size() - GetParam().after);
  EXPECT_EQ(rotator.calls.size(), std::size_t(2 * kActingBudget + 1));
  taken += session.Feed(rest(), reply, session.ResumeAt());
  EXPECT_EQ(taken, input.size());
  EXPECT_EQ(rotator.calls.size(), std::size_t(2 * kActingBudget + 3));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BudgetTest,
    ::testing::Values(BudgetCase{"GetPos", "p\n", "get_pos", 1},
                      BudgetCase{"GetPosLong", "\\get_pos\n", "get_pos", 0},
                      BudgetCase{"SetPos", "P 90 0\n", "set_pos 90 0", 0},
                      BudgetCase{"SetPosLong", "\\set_pos 90 0\n", "set_pos 90 0", 0},
                      BudgetCase{"Stop", "S\n", "stop", 1},
                      BudgetCase{"StopLong", "\\stop\n", "stop", 0},
                      BudgetCase{"Park", "K\n", "park", 1},
                      BudgetCase{"ParkLong", "\\park\n", "park", 0},
                      BudgetCase{"Move", "M 16 0\n", "move 16 0", 0},
                      BudgetCase{"MoveLong", "\\move 8 0\n", "move 8 0", 0},
                      BudgetCase{"Extended", "+p\n", "get_pos", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A client that waits for each reply sends each command as fresh input: it is never held
// back, also in a window whose budget a burst ahead of it has spent.
TEST(RotatorSessionTest, OneCommandPerFreshInputIsNeverHeldBack) {
  FakeRotator rotator;
  RotatorSession session(rotator);
  std::string reply;
  const Time now{std::chrono::hours(1)};
  const std::string burst = Repeated("S\n", kActingBudget + 1);
  ASSERT_EQ(session.Feed(burst, reply, now), burst.size() - 1);  // spent, to its line end
  ASSERT_EQ(session.Feed("\n", reply, now), 0u);                   // a rest, in the window
  ASSERT_EQ(session.Feed("\n", reply, now + kBudgetWindow), 1u);
  for (int i = 0; i < 10 * kActingBudget; ++i)
    ASSERT_EQ(session.Feed("+p\n", reply, now + kBudgetWindow), 3u) << i;
  EXPECT_EQ(rotator.calls.size(), std::size_t(11 * kActingBudget + 1));
}

// Commands that ask nothing of the module never spend the budget.
TEST(RotatorSessionTest, OtherCommandsDoNotSpendTheBudget) {
  FakeRotator rotator;
  RotatorSession session(rotator);
  const std::string input =
      Repeated("_\ns\n\\dump_state\nZ\nR 1\n# p\n", 10 * kActingBudget) + "p\n";
  std::string reply;
  EXPECT_EQ(session.Feed(input, reply, {}), input.size());
  EXPECT_EQ(rotator.calls, std::vector<std::string>{"get_pos"});
}

// A flood fed as the server feeds it (the untaken rest again, a window later) gets every
// reply in order and every command run in order, whatever the mix: nothing lost.
TEST(RotatorSessionTest, ResumedInputLosesAndReordersNothing) {
  std::string input;
  for (int i = 0; i < 200; ++i)
    input += "P " + std::to_string(i % 360) + " 0\n" + (i % 7 == 0 ? "\\dump_state\n" : "") +
             (i % 3 == 0 ? "+p\n" : "S\n") + (i % 11 == 0 ? "_\n" : "");
  input += "q\np\n";
  FakeRotator whole, resumed;
  const std::string expected = RunSession(whole, input);  // its own windows, never waiting
  RotatorSession session(resumed);
  std::string reply;
  std::string_view rest = input;
  Time now{std::chrono::hours(1)};
  int stops = 0;
  while (!rest.empty()) {
    const std::size_t taken = session.Feed(rest, reply, now);
    stops += taken < rest.size();
    rest.remove_prefix(taken);
    now = session.ResumeAt();
  }
  EXPECT_GT(stops, 20);  // the budget did stop it, many times
  EXPECT_EQ(reply, expected);
  EXPECT_EQ(resumed.calls, whole.calls);
  EXPECT_EQ(resumed.calls.size(), 200u * 2);
  EXPECT_TRUE(session.Closed());
}

}  // namespace
}  // namespace rotatortest
