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
    "1\n1\nmin_az=0.000000\nmax_az=360.000000\nmin_el=0.000000\nmax_el=0.000000\n"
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
                  "Elevation: 0.000000\nSouth Zero: 0\nrot_type=Az\ndone\nRPRT 0\n"},
        ReplyCase{"DumpStateSemicolon", ";\\dump_state\n",
                  "dump_state:;rotctld Protocol Ver: 1;Rotor Model: 1;Minimum Azimuth: "
                  "0.000000;Maximum Azimuth: 360.000000;Minimum Elevation: 0.000000;Maximum "
                  "Elevation: 0.000000;South Zero: 0;rot_type=Az;done;RPRT 0\n"},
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
  for (char c : script) session.Feed(std::string_view(&c, 1), reply);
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
  for (int i = 0; i < 256; ++i) session.Feed(chunk, reply);
  session.Feed("\np\n", reply);
  EXPECT_EQ(reply, "RPRT -11\n90.00\n0.00\n");
}

}  // namespace
}  // namespace rotatortest
