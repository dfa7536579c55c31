// build/bin/modsim as other programs use it: started with a socket, driven through
// "unix:PATH" port access, steered by control lines, read back from its output lines.
#include <signal.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "modsimchild.h"
#include "processguard.h"
#include "tempdir.h"
#include "usb.h"

using namespace std::chrono_literals;

namespace {

using testsupport::ModSimChild;
using testsupport::ModSimProgram;
using testsupport::TempDir;

// "write 0x<HH> t=<ms with three decimals>" for the value `hex` (e.g. "0A").
bool IsWriteLine(const std::string& line, const std::string& hex) {
  // The value is compared as text, so both digits and their case matter: 0x0A matches "0A", not
  // "a".
  const std::string head = "write 0x" + hex + " t=";
  if (line.compare(0, head.size(), head) != 0) return false;
  const std::string time = line.substr(head.size());
  const auto dot = time.find('.');
  // Exactly three digits must follow the dot and end the line. "12.345" has its dot at 2 and a
  // size of 6 = 2 + 4; a speed field after the time would make the line too long.
  if (dot == std::string::npos || dot == 0 || time.size() != dot + 4) return false;
  for (std::size_t i = 0; i < time.size(); ++i) {
    // Only the first dot is exempt, so a second one fails here. The cast is needed because isdigit
    // is undefined for negative char values.
    if (i != dot && !std::isdigit(static_cast<unsigned char>(time[i]))) return false;
  }
  return true;
}

// Gives each test its own directory for the socket. The opened motor device belongs to the whole
// process and not to the fixture, so closing it is registered with the guard.
class ModSimProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(std::filesystem::exists(ModSimProgram())) << ModSimProgram();
  }
  ModSimProcessTest() { guard_.Resets([] { CloseMotorDevice(); }); }
  testsupport::ProcessGuard guard_;
  TempDir dir;
};

TEST_F(ModSimProcessTest, PortAccessControlLinesAndOutputLines) {
  ModSimChild modsim({"--socket", dir.File("mod.sock"), "--angle", "30", "--speed", "1000"});
  ASSERT_TRUE(modsim.started());
  // The child runs on its own time; reading this line first makes sure the socket is there before
  // the device is opened.
  ASSERT_EQ(modsim.NextLine(), "listening " + dir.File("mod.sock"));

  ASSERT_TRUE(OpenMotorDevice({"unix:" + dir.File("mod.sock")}));
  EXPECT_EQ(modsim.NextLine(), "connected");
  std::uint8_t value = 0;
  ASSERT_TRUE(ReadDevicePort(0, value));
  // A full turn is 255 counts and the port shows them inverted: 30 * 255 / 360 = 21.25, rounded to
  // 21, reads as 234.
  EXPECT_EQ(value, 255 - 21);  // 30 degrees: 21.25 counts

  ASSERT_TRUE(WriteDevicePort(1, 0x0A));
  EXPECT_TRUE(IsWriteLine(modsim.NextLine(), "0A"));
  modsim.Send("state");
  // At 1000 degrees per second a driven shaft would move one degree each millisecond, so 30.0 also
  // shows that latch 0x0A does not drive it.
  EXPECT_EQ(modsim.NextLine(), "state angle=30.0 latch=0x0A answering=1");

  modsim.Send("silent");
  EXPECT_EQ(modsim.NextLine(), "ok silent");
  EXPECT_FALSE(WriteDevicePort(1, 0x00));
  EXPECT_FALSE(ReadDevicePort(0, value));
  modsim.Send("answer");
  // The refused write left no line of its own: the next one after "ok silent" is already this
  // reply.
  EXPECT_EQ(modsim.NextLine(), "ok answer");
  ASSERT_TRUE(WriteDevicePort(1, 0x00));  // the connection survived the silence
  EXPECT_TRUE(IsWriteLine(modsim.NextLine(), "00"));

  modsim.Send("angle 90");
  EXPECT_EQ(modsim.NextLine(), "ok angle 90");
  ASSERT_TRUE(ReadDevicePort(0, value));
  // 90 * 255 / 360 = 63.75 counts, rounded to 64, and 255 - 64 = 191.
  EXPECT_EQ(value, 191);

  modsim.Send("hello");
  EXPECT_EQ(modsim.NextLine(), "error: unknown command hello");

  EXPECT_TRUE(CloseMotorDevice());
  EXPECT_EQ(modsim.NextLine(), "closed");
  modsim.Send("quit");
  EXPECT_EQ(modsim.WaitExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("mod.sock")));
}

// The typical rotator from the command line: the habits show in the state line.
TEST_F(ModSimProcessTest, RotatorHabitsFromTheCommandLine) {
  ModSimChild modsim({"--socket", dir.File("mod.sock"), "--speed", "6", "--lag", "300",
                      "--coast", "1500", "--backlash", "1"});
  ASSERT_EQ(modsim.NextLine(), "listening " + dir.File("mod.sock"));
  modsim.Send("state");
  // Without --angle the shaft starts at 180.0. The last three fields are there because the habits
  // were set; the test above gets a state line without them.
  EXPECT_EQ(modsim.NextLine(),
            "state angle=180.0 latch=0x00 answering=1 lag=300 coast=1500 backlash=1.0");
  modsim.Send("quit");
  EXPECT_EQ(modsim.WaitExit(), 0);
}

TEST_F(ModSimProcessTest, KeepsServingWhenStandardInputEnds) {
  ModSimChild modsim({"--socket", dir.File("mod.sock")});
  ASSERT_EQ(modsim.NextLine(), "listening " + dir.File("mod.sock"));
  // The end of the input must not count as "quit", so that the program can run without anyone
  // holding its input open.
  modsim.CloseInput();
  ASSERT_TRUE(OpenMotorDevice({"unix:" + dir.File("mod.sock")}));
  EXPECT_EQ(modsim.NextLine(), "connected");
  EXPECT_TRUE(WriteDevicePort(1, 0x08));
  EXPECT_EQ(modsim.WaitExit(100ms), -1);  // still running
  // A signal ends the program as "quit" does: status 0 and the socket file removed.
  modsim.Signal(SIGTERM);
  EXPECT_EQ(modsim.WaitExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("mod.sock")));
  EXPECT_FALSE(WriteDevicePort(1, 0x00));  // the module has gone
}

TEST_F(ModSimProcessTest, AcceptsTheHostAgainAfterItRestarts) {
  ModSimChild modsim({"--socket", dir.File("mod.sock")});
  ASSERT_EQ(modsim.NextLine(), "listening " + dir.File("mod.sock"));
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(OpenMotorDevice({"unix:" + dir.File("mod.sock")}));
    EXPECT_EQ(modsim.NextLine(), "connected");
    EXPECT_TRUE(WriteDevicePort(1, 0x02));
    EXPECT_TRUE(IsWriteLine(modsim.NextLine(), "02"));
    EXPECT_TRUE(CloseMotorDevice());
    // Waiting for this line keeps the rounds apart: the server has let go of the first connection
    // before the next one is opened.
    EXPECT_EQ(modsim.NextLine(), "closed");
  }
  modsim.Signal(SIGINT);
  EXPECT_EQ(modsim.WaitExit(), 0);
}

// One refused call: a name for the test output, the arguments, and the expected status, 2 for bad
// arguments and 1 for a socket that cannot be set up.
struct BadCommandLine {
  const char* what;
  std::vector<std::string> args;
  int status;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// raw bytes.
void PrintTo(const BadCommandLine& c, std::ostream* os) { *os << c.what; }

class ModSimCommandLine : public ModSimProcessTest,
                          public ::testing::WithParamInterface<BadCommandLine> {};

TEST_P(ModSimCommandLine, IsRefusedWithAnExitStatus) {
  std::vector<std::string> args = GetParam().args;
  for (auto& a : args) {
    // The table is built before a test has its directory, so it holds the word SOCKET and the real
    // path is filled in here.
    if (a == "SOCKET") a = dir.File("mod.sock");
  }
  ModSimChild modsim(args);
  EXPECT_EQ(modsim.NextLine(), "<eof>");  // never listening
  EXPECT_EQ(modsim.WaitExit(), GetParam().status);
}

// Apart from the two rows about a missing socket or path and the last one, each row has a usable
// socket path, so its other option is the sole reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ModSimCommandLine,
    ::testing::Values(BadCommandLine{"no_socket", {}, 2},
                      BadCommandLine{"socket_without_path", {"--socket"}, 2},
                      BadCommandLine{"angle_not_a_number", {"--socket", "SOCKET", "--angle", "north"}, 2},
                      BadCommandLine{"speed_zero", {"--socket", "SOCKET", "--speed", "0"}, 2},
                      BadCommandLine{"nonlinear_too_far", {"--socket", "SOCKET", "--nonlinear", "91"}, 2},
                      BadCommandLine{"nonlinear_not_a_number", {"--socket", "SOCKET", "--nonlinear", "bow"}, 2},
                      BadCommandLine{"lag_negative", {"--socket", "SOCKET", "--lag", "-1"}, 2},
                      BadCommandLine{"coast_too_long", {"--socket", "SOCKET", "--coast", "60001"}, 2},
                      BadCommandLine{"backlash_not_a_number", {"--socket", "SOCKET", "--backlash", "some"}, 2},
                      BadCommandLine{"unknown_option", {"--socket", "SOCKET", "--colour", "red"}, 2},
                      BadCommandLine{"unusable_path", {"--socket", "/nonexistent/dir/mod.sock"}, 1}));

}  // namespace
