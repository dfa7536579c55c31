// modsim's server in this process, reached through the unix driver: control lines, the
// reported lines, fault injection, one client at a time, and a peer that is gone or mute.
#include "modsimserver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "casename.h"
#include "tempdir.h"
#include "unixdriver.h"
#include "usb.h"

using namespace std::chrono_literals;

namespace {

using testsupport::TempDir;

// Collects the server's lines from whichever thread reports them.
class Lines {
 public:
  void Add(const std::string& line) {
    // The server's thread and the test's thread both report here, so the list is touched only
    // under the lock.
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
  }
  std::vector<std::string> All() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a test can search it while the server goes on adding lines.
    return lines_;
  }
  // Waits (bounded) until `line` has been reported.
  bool WaitFor(const std::string& line, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    // The whole list is searched, so a line that came before the call counts too. For the same
    // reason a second "connected" cannot be waited for: the first one satisfies the wait at once.
    return changed_.wait_for(lock, limit, [&] {
      return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Sends one latch or port write as control code 4 and tells whether the driver reported success;
// the answer bytes are not looked at.
bool Write(DeviceDriver& driver, std::uint8_t port, std::uint8_t value) {
  const std::uint8_t block[4] = {0x15, port, value, 0};
  std::uint8_t answer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  return driver.IoControl(4, block, 4, answer, 4);
}

// Returns the port's byte, which comes second in the answer, or -1 if the request failed; -1 lies
// outside 0 to 255 and so cannot be mistaken for a value.
int Read(DeviceDriver& driver, std::uint8_t port) {
  const std::uint8_t block[4] = {0x14, port, 0, 0};
  std::uint8_t answer[2] = {0xEE, 0xEE};
  return driver.IoControl(4, block, 4, answer, 2) ? answer[1] : -1;
}

// Builds the server without letting it listen, so tests of control lines need no thread or socket.
// StartServing adds both, and module and clock stay within the test's reach throughout.
class ModSimServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    server = std::make_unique<ModSimServer>(module, dir.File("mod.sock"),
                                            [this](const std::string& l) { lines.Add(l); });
  }
  // Needed even when a test stops early at a failed ASSERT: destroying a std::thread that is still
  // joinable terminates the program.
  void TearDown() override { StopServing(); }

  void StartServing() {
    std::string error;
    // Listening happens on the test's thread, before the server's thread starts, so a client may
    // connect as soon as this function returns.
    ASSERT_TRUE(server->Listen(error)) << error;
    // With -1 there is no descriptor to read control lines from; these tests call
    // HandleControlLine themselves.
    serving = std::thread([this] { server->Run(-1); });
  }
  void StopServing() {
    // After join the thread is no longer joinable, so a test may stop the server itself and
    // TearDown then does nothing.
    if (serving.joinable()) {
      server->Stop();
      serving.join();
    }
  }

  TempDir dir;
  // Simulated time moves only through Advance, which makes the times in the write lines exact.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // The shaft starts at 180 degrees and turns at 40 degrees per second.
  std::shared_ptr<SimModule> module =
      std::make_shared<SimModule>(clock, SimModuleConfig{40.0, 0ms, 180.0});
  // Declared before the server, and so destroyed after it, because the server's callback writes
  // into it.
  Lines lines;
  std::unique_ptr<ModSimServer> server;
  std::thread serving;
};

struct ControlCase {
  const char* line;
  const char* reply;
};
void PrintTo(const ControlCase& c, std::ostream* os) { *os << testsupport::CaseName(c.line); }

class ControlLine : public ModSimServerTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlLine, IsAcknowledgedOnOneLine) {
  // False means carry on; "quit" is the line that returns true. The reply is reported during the
  // call, so the list can be compared without waiting.
  EXPECT_FALSE(server->HandleControlLine(GetParam().line));
  EXPECT_EQ(lines.All(), std::vector<std::string>{GetParam().reply});
}

// A known command with a value that is no number or out of range gets "bad"; a missing value, a
// surplus word or a switch that is neither on nor off gets "unknown command". A trailing carriage
// return is dropped, as "angle 12.5\r" shows. The rows with 256, 60001 and 31 lie beyond the
// accepted ranges.
INSTANTIATE_TEST_SUITE_P(
    Lines, ControlLine,
    ::testing::Values(ControlCase{"silent", "ok silent"}, ControlCase{"answer", "ok answer"},
                      ControlCase{"angle 90", "ok angle 90"},
                      ControlCase{"angle 12.5\r", "ok angle 12.5"},
                      ControlCase{"state", "state angle=180.0 latch=0x00 answering=1"},
                      ControlCase{"angle", "error: unknown command angle"},
                      ControlCase{"angle ninety", "error: bad angle ninety"},
                      ControlCase{"angle 90x", "error: bad angle 90x"},
                      ControlCase{"silent now", "error: unknown command silent now"},
                      ControlCase{"blocked on", "ok blocked on"},
                      ControlCase{"stuck off", "ok stuck off"},
                      ControlCase{"noise 4", "ok noise 4"},
                      ControlCase{"noise -1", "error: bad noise -1"},
                      ControlCase{"noise 256", "error: bad noise 256"},
                      ControlCase{"noise lots", "error: bad noise lots"},
                      ControlCase{"blocked", "error: unknown command blocked"},
                      ControlCase{"stuck maybe", "error: unknown command stuck maybe"},
                      ControlCase{"stall 0", "ok stall 0"},
                      ControlCase{"stall 60001", "error: bad stall 60001"},
                      ControlCase{"stall soon", "error: bad stall soon"},
                      ControlCase{"lag 300", "ok lag 300"},
                      ControlCase{"coast 1500", "ok coast 1500"},
                      ControlCase{"backlash 1.5", "ok backlash 1.5"},
                      ControlCase{"lag -1", "error: bad lag -1"},
                      ControlCase{"coast 60001", "error: bad coast 60001"},
                      ControlCase{"coast 1.5", "error: bad coast 1.5"},
                      ControlCase{"backlash 31", "error: bad backlash 31"},
                      ControlCase{"backlash some", "error: bad backlash some"},
                      ControlCase{"lag", "error: unknown command lag"},
                      ControlCase{"reboot", "error: unknown command reboot"}));

// The rotator habits show in the state line while on, and each write line then carries
// the shaft's speed when it came (a reversal while the shaft still turns shows).
TEST_F(ModSimServerTest, RotatorHabitLinesChangeTheModuleAndTheWriteLines) {
  server->HandleControlLine("lag 300");
  server->HandleControlLine("coast 1500");
  server->HandleControlLine("backlash 1");
  server->HandleControlLine("backlash -3");  // refused: the play stays
  server->HandleControlLine("state");
  EXPECT_EQ(lines.All().back(),
            "state angle=180.0 latch=0x00 answering=1 lag=300 coast=1500 backlash=1.0");
  EXPECT_EQ(module->Habits().startLag, 300ms);
  EXPECT_EQ(module->Habits().coast, 1500ms);
  EXPECT_DOUBLE_EQ(module->Habits().backlash, 1.0);

  StartServing();
  auto driver = OpenUnixDriver(dir.File("mod.sock"));
  ASSERT_NE(driver, nullptr);
  ASSERT_TRUE(lines.WaitFor("connected"));
  // Write returns only after the server has answered, so the latch change is stamped before the
  // clock is moved on.
  EXPECT_TRUE(Write(*driver, 1, 0x08));
  clock->Advance(1300ms);  // 1 s at 40 deg/s after the lag
  EXPECT_TRUE(Write(*driver, 1, 0x0A));
  clock->Advance(750ms);   // halfway through the coast
  // The speed falls evenly from 40 to 0 over the 1500 ms coast, so after 750 ms it is 20, at 1300
  // + 750 = 2050 ms.
  EXPECT_TRUE(Write(*driver, 1, 0x02));
  ASSERT_TRUE(lines.WaitFor("write 0x02 t=2050.000 speed=20.00"));
  // Writes are reported in order, so once the last line is there the two earlier ones can be
  // looked up without a wait.
  const auto all = lines.All();
  EXPECT_NE(std::find(all.begin(), all.end(), "write 0x08 t=0.000 speed=0.00"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "write 0x0A t=1300.000 speed=40.00"), all.end());
}

TEST_F(ModSimServerTest, ControlLinesChangeTheModule) {
  server->HandleControlLine("angle 45.5");
  EXPECT_DOUBLE_EQ(module->ShaftAngle(), 45.5);
  server->HandleControlLine("angle nonsense");
  EXPECT_DOUBLE_EQ(module->ShaftAngle(), 45.5);  // a bad line changes nothing
  server->HandleControlLine("silent");
  EXPECT_FALSE(module->Answering());
  server->HandleControlLine("state");
  EXPECT_EQ(lines.All().back(), "state angle=45.5 latch=0x00 answering=0");
  server->HandleControlLine("answer");
  EXPECT_TRUE(module->Answering());
  // The faults show in the state line while they are on.
  server->HandleControlLine("blocked on");
  server->HandleControlLine("noise 2");
  server->HandleControlLine("stuck on");
  server->HandleControlLine("state");
  EXPECT_EQ(lines.All().back(),
            "state angle=45.5 latch=0x00 answering=1 blocked=1 noise=2 stuck=1");
  server->HandleControlLine("blocked off");
  server->HandleControlLine("noise 0");
  server->HandleControlLine("stuck off");
  // With the faults off the text is empty.
  EXPECT_EQ(module->FaultText(), "");
  EXPECT_TRUE(server->HandleControlLine("quit"));
}

TEST_F(ModSimServerTest, ServesPortRequestsAndReportsEachLatchWrite) {
  StartServing();
  auto driver = OpenUnixDriver(dir.File("mod.sock"));
  ASSERT_NE(driver, nullptr);
  ASSERT_TRUE(lines.WaitFor("connected"));
  // 180 degrees are 127.5 counts, rounded to 128, and 255 - 128 = 127.
  EXPECT_EQ(Read(*driver, 0), 127);
  clock->Advance(1500us);
  EXPECT_TRUE(Write(*driver, 1, 0x08));
  EXPECT_EQ(Read(*driver, 1), 0x08);
  clock->Advance(1s);
  // One second at 40 degrees per second leads from 180 to 220 degrees: 220 * 255 / 360 = 155.8,
  // rounded to 156.
  EXPECT_EQ(Read(*driver, 0), 255 - 156);
  EXPECT_TRUE(Write(*driver, 1, 0xAB));
  EXPECT_FALSE(Write(*driver, 2, 0x00));  // refused, and the connection stays usable
  EXPECT_EQ(Read(*driver, 1), 0xAB);
  driver.reset();
  // The server notices the closed connection on its own thread, so the list is complete only after
  // this line.
  ASSERT_TRUE(lines.WaitFor("closed"));

  const auto all = lines.All();
  // The list is compared whole, so it also shows that reads and the refused write to port 2 leave
  // no line. The second time is 1.5 ms plus one second.
  EXPECT_EQ(all, (std::vector<std::string>{"listening " + dir.File("mod.sock"), "connected",
                                           "write 0x08 t=1.500", "write 0xAB t=1001.500",
                                           "closed"}));
}

TEST_F(ModSimServerTest, SilentModuleFailsAtOnceAndAnswersAgain) {
  StartServing();
  auto driver = OpenUnixDriver(dir.File("mod.sock"), 10s);
  ASSERT_NE(driver, nullptr);
  server->HandleControlLine("silent");
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(Write(*driver, 1, 0x08));
  EXPECT_EQ(Read(*driver, 0), -1);
  // A refusal, not a timeout: a timeout would have dropped the connection.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  server->HandleControlLine("answer");
  EXPECT_TRUE(Write(*driver, 1, 0x08));
  EXPECT_EQ(Read(*driver, 1), 0x08);
}

TEST_F(ModSimServerTest, RefusedReadLeavesTheCallersBuffer) {
  StartServing();
  auto driver = OpenUnixDriver(dir.File("mod.sock"));
  ASSERT_NE(driver, nullptr);
  server->HandleControlLine("silent");
  const std::uint8_t block[4] = {0x14, 0, 0, 0};
  // The filler 0x77 would be lost if a refusal cleared the buffer or copied answer bytes into it.
  std::uint8_t answer[2] = {0xEE, 0x77};
  EXPECT_FALSE(driver->IoControl(4, block, 4, answer, 2));
  EXPECT_EQ(answer[1], 0x77);
}

TEST_F(ModSimServerTest, OneClientAtATimeAndTheNextAfterItLeaves) {
  StartServing();
  auto first = OpenUnixDriver(dir.File("mod.sock"));
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(lines.WaitFor("connected"));
  auto second = OpenUnixDriver(dir.File("mod.sock"));
  // A connect can succeed before the server turns the client away, or it can fail outright; either
  // outcome is accepted.
  if (second) {
    EXPECT_FALSE(Write(*second, 1, 0x08));  // turned away, not left waiting
  }
  EXPECT_TRUE(Write(*first, 1, 0x02));
  first.reset();
  // Without this wait the third client could arrive while the first still counts as connected, and
  // be turned away.
  ASSERT_TRUE(lines.WaitFor("closed"));

  auto third = OpenUnixDriver(dir.File("mod.sock"));  // the host has restarted
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(Write(*third, 1, 0x00));
  EXPECT_EQ(module->Port1Writes().size(), 0u);  // taken by the reports
  const auto all = lines.All();
  EXPECT_EQ(std::count(all.begin(), all.end(), "write 0x02 t=0.000"), 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), "write 0x00 t=0.000"), 1);
  // 0x08 is sent by the second client alone, so a count of 0 proves that its write never reached
  // the module.
  EXPECT_EQ(std::count(all.begin(), all.end(), "write 0x08 t=0.000"), 0);
}

TEST_F(ModSimServerTest, GonePeerFailsThisAndEveryLaterRequest) {
  StartServing();
  auto driver = OpenUnixDriver(dir.File("mod.sock"), 5s);
  ASSERT_NE(driver, nullptr);
  ASSERT_TRUE(Write(*driver, 1, 0x08));
  // The thread has to end first, because it is still running inside the server that the next line
  // destroys.
  StopServing();
  server.reset();  // closes every socket
  EXPECT_FALSE(Write(*driver, 1, 0x00));
  EXPECT_EQ(Read(*driver, 1), -1);
  // The first failed request already gave up the connection, so there is nothing left to close and
  // Close says so.
  EXPECT_FALSE(driver->Close());  // already dropped
}

TEST_F(ModSimServerTest, RequestsSplitOrJoinedOnTheStreamAreAllAnswered) {
  StartServing();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure is zeroed and one byte is left out of the copy, so the path always ends in a
  // zero.
  std::strncpy(address.sun_path, dir.File("mod.sock").c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A server that fails to answer ends the receive loop after 5 seconds instead of hanging the
  // test.
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  // Two writes and a read in one send, the read's block cut in two.
  const std::uint8_t requests[] = {4, 0, 0, 0, 4, 4, 0x15, 1, 0x08, 0,
                                   4, 0, 0, 0, 4, 4, 0x15, 1, 0x5A, 0,
                                   4, 0, 0, 0, 4, 2, 0x14, 1};
  // A request is the control code in four bytes, low byte first, then the input size, the output
  // size and the input block. These two bytes complete the read's block 0x14, 1, 0, 0.
  const std::uint8_t rest[] = {0, 0};
  ASSERT_EQ(::send(fd, requests, sizeof requests, 0), static_cast<ssize_t>(sizeof requests));
  // The pause lets the server meet the half request; sent back to back, the two parts could arrive
  // as one.
  std::this_thread::sleep_for(20ms);
  ASSERT_EQ(::send(fd, rest, sizeof rest, 0), static_cast<ssize_t>(sizeof rest));

  // An answer is a status byte followed by as many bytes as were asked for: 1 + 4 for each write
  // and 1 + 2 for the read.
  std::uint8_t answers[5 + 5 + 3] = {};
  std::size_t got = 0;
  while (got < sizeof answers) {
    const ssize_t n = ::recv(fd, answers + got, sizeof answers - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  ASSERT_EQ(got, sizeof answers);
  // The read yields 0x5A, the value of the second write, so the requests were carried out in the
  // order sent.
  const std::uint8_t expected[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0x5A};
  EXPECT_EQ(std::memcmp(answers, expected, sizeof expected), 0);
}

// A socket at `path` that takes connections into its backlog but never accepts or answers;
// its descriptor, or -1.
int MuteListener(const std::string& path, int backlog) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // The kernel completes connections to a listening socket by itself, so clients connect here
  // although accept is never called.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, backlog) != 0) {
    ::close(listener);
    return -1;
  }
  return listener;
}

// The unix driver on its own, without a server of this process.
class UnixDriver : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  void TearDown() override {
    if (listener >= 0) ::close(listener);
  }

  // A driver with a 100 ms time-out, connected to a mute listener with `backlog`.
  void OpenOnMutePeer(int backlog) {
    listener = MuteListener(dir.File("mod.sock"), backlog);
    // A failed ASSERT leaves only this helper, which is why its callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. The descriptor is already stored, so TearDown closes it.
    ASSERT_GE(listener, 0);
    driver = OpenUnixDriver(dir.File("mod.sock"), 100ms);
    ASSERT_NE(driver, nullptr);
  }

  TempDir dir;
  int listener = -1;
  std::unique_ptr<DeviceDriver> driver;
};

TEST_F(UnixDriver, MutePeerTimesOutAndTheConnectionIsSpent) {
  // A socket that accepts connections into its backlog but never answers.
  ASSERT_NO_FATAL_FAILURE(OpenOnMutePeer(1));
  EXPECT_FALSE(Write(*driver, 1, 0x08));
  // Answers carry no request number, so on a connection kept after a time-out a late answer could
  // pass for the reply to this read.
  EXPECT_EQ(Read(*driver, 0), -1);
}

TEST_F(UnixDriver, ATimedOutRequestLosesTheDeviceARefusedOneDoesNot) {
  ASSERT_NO_FATAL_FAILURE(OpenOnMutePeer(0));
  EXPECT_FALSE(driver->Lost());
  EXPECT_EQ(Read(*driver, 0), -1);
  EXPECT_TRUE(driver->Lost());

  // The backlog is full now: a further connect gives up after the timeout instead of
  // waiting for a server that does not accept.
  std::vector<std::unique_ptr<DeviceDriver>> queued;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 8; ++i) {
    // How many connections the kernel queues beyond the backlog is its own affair, so up to eight
    // are tried and the first failure ends the loop.
    auto more = OpenUnixDriver(dir.File("mod.sock"), 100ms);
    if (!more) break;
    queued.push_back(std::move(more));
  }
  EXPECT_LT(queued.size(), 8u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(ModSimServerTest, ARefusingModuleIsNotALostDevice) {
  StartServing();
  auto driver = OpenUnixDriver(dir.File("mod.sock"));
  ASSERT_NE(driver, nullptr);
  module->SetAnswering(false);
  EXPECT_EQ(Read(*driver, 0), -1);
  // A refusal is still an answer, so the connection remains in step and usable.
  EXPECT_FALSE(driver->Lost());
  module->SetAnswering(true);
  EXPECT_NE(Read(*driver, 0), -1);
}

// A stalled link (modsim's `stall`): the device is lost, and opened again by its name it
// answers once the stall is over.
TEST_F(ModSimServerTest, AStalledLinkIsLostAndReopenedByName) {
  // The pipe stands in for standard input: Run reads the control line itself, so the stall is
  // handled on the thread that serves the link.
  int control[2];
  ASSERT_EQ(::pipe(control), 0);
  std::string error;
  ASSERT_TRUE(server->Listen(error)) << error;
  serving = std::thread([this, fd = control[0]] { server->Run(fd); });
  ASSERT_TRUE(OpenMotorDevice({"unix:" + dir.File("mod.sock"), std::nullopt}));
  std::uint8_t value = 0;
  ASSERT_TRUE(ReadDevicePort(0, value));
  EXPECT_FALSE(MotorDeviceLost());

  const std::string stall = "stall 1500\n";
  ASSERT_EQ(::write(control[1], stall.data(), stall.size()), ssize_t(stall.size()));
  // Waiting for the reply makes sure the stall has begun; an earlier read could still be answered.
  ASSERT_TRUE(lines.WaitFor("ok stall 1500"));
  EXPECT_FALSE(ReadDevicePort(0, value));  // times out after 1 s
  EXPECT_TRUE(MotorDeviceLost());
  EXPECT_FALSE(ReadDevicePort(0, value));  // at once: the connection is spent

  bool back = false;
  // The pauses alone allow 4 seconds, well beyond what is left of the 1.5 second stall. A round
  // reopens only a lost device, so a link that is back is not thrown away.
  for (int i = 0; i < 40 && !back; ++i) {
    if (MotorDeviceLost()) ReopenMotorDevice();
    back = ReadDevicePort(0, value);
    if (!back) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(back);
  EXPECT_FALSE(MotorDeviceLost());
  EXPECT_TRUE(CloseMotorDevice());
  EXPECT_FALSE(MotorDeviceLost());    // closed on purpose
  EXPECT_FALSE(ReopenMotorDevice());  // and not opened again
  // The server's thread reads from the pipe, so it is ended before the descriptors are closed.
  StopServing();
  ::close(control[0]);
  ::close(control[1]);
}

TEST_F(UnixDriver, NothingListeningMeansNoDriver) {
  EXPECT_EQ(OpenUnixDriver(dir.File("mod.sock")), nullptr);
  EXPECT_EQ(OpenUnixDriver(""), nullptr);
  // The path is longer than the address structure can hold, so it must be refused and not cut
  // short.
  EXPECT_EQ(OpenUnixDriver("/" + std::string(200, 'x')), nullptr);
}

TEST_F(ModSimServerTest, StaleSocketFileIsReplacedAndRemovedAtTheEnd) {
  {  // a socket left behind by a server that is gone
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, dir.File("mod.sock").c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding creates the file and closing the descriptor does not remove it; left in place, it
    // would make a later bind fail with "address in use".
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  StartServing();
  auto driver = OpenUnixDriver(dir.File("mod.sock"));
  ASSERT_NE(driver, nullptr);
  EXPECT_TRUE(Write(*driver, 1, 0x00));
  driver.reset();
  StopServing();
  server.reset();
  EXPECT_FALSE(std::filesystem::exists(dir.File("mod.sock")));
}

TEST_F(ModSimServerTest, RefusesAPathThatIsNotASocketAndLeavesTheFile) {
  { std::ofstream(dir.File("mod.sock")) << "keep me"; }
  std::string error;
  EXPECT_FALSE(server->Listen(error));
  EXPECT_NE(error.find("is not a socket"), std::string::npos) << error;
  // The server is destroyed before the file is read, so the check covers its clean-up as well as
  // the refused Listen.
  server.reset();
  std::ifstream file(dir.File("mod.sock"));
  std::string text;
  std::getline(file, text);
  EXPECT_EQ(text, "keep me");
}

TEST_F(ModSimServerTest, RefusesASocketWhereAnotherServerListens) {
  StartServing();
  ModSimServer second(module, dir.File("mod.sock"), [](const std::string&) {});
  std::string error;
  EXPECT_FALSE(second.Listen(error));
  EXPECT_NE(error.find("another server"), std::string::npos) << error;
  // The path must still lead to the first server: the refused one may neither remove nor replace
  // the socket file.
  auto driver = OpenUnixDriver(dir.File("mod.sock"));  // the first one still serves
  ASSERT_NE(driver, nullptr);
  EXPECT_TRUE(Write(*driver, 1, 0x00));
}

TEST_F(ModSimServerTest, RefusesAnOverlongPath) {
  ModSimServer longPath(module, "/tmp/" + std::string(200, 'x'), [](const std::string&) {});
  std::string error;
  // A shortened path would put the socket in a different place from the one asked for, so Listen
  // reports an error instead.
  EXPECT_FALSE(longPath.Listen(error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

}  // namespace
