// A stop while the device has gone away (a link that stalled or broke, a module
// unplugged) or while a motor-off is owed waits for nothing on the caller's thread: it
// neither settles nor asks the device, nor lets it be opened again under it; the off is
// owed to the module watch, and it is the first thing written once the module is back. On the simulated module and a
// manual clock: a settle pause would move the clock.
#include <gtest/gtest.h>

#include <string>

#include "commands.h"
#include "modulewatch.h"
#include "motion_fixture.h"
#include "sharedmoves.h"

namespace motiontest {
namespace {

using namespace motinter;

constexpr std::uint8_t kOff = 0x0A;

class StopAwayTest : public MotionTest {
 protected:
  // Driving right, then the module is unplugged and the move is ended; the device is
  // away and the off could not be written.
  void DrivingRightThenAway() {
    checklimits = false;
    OpenSim();
    StartMove(1000);
    ASSERT_TRUE(WaitUntil([] { return PassCount.load() >= 3; }));
    sim->SetPluggedIn(false);
    ASSERT_TRUE(WaitUntil([] { return !DevicePresent.load(); }));
    StopMotion();
    ASSERT_EQ(sim->Latch() & 0x0A, 0x08);
    sink.Clear();
  }
};

TEST_F(StopAwayTest, TheClientsStopOwesTheOffWithoutASettlePause) {
  ASSERT_NO_FATAL_FAILURE(DrivingRightThenAway());
  sim->SetPluggedIn(true);  // back, but not yet opened again: only the watch may do that
  const auto before = clock->Now();
  std::string reply = "x";
  ExecuteCommand("S", reply, 255);
  EXPECT_EQ(clock->Now(), before);  // no settle pause: nothing was waited for
  EXPECT_EQ(reply, "");             // the off was not written
  EXPECT_FALSE(DevicePresent.load());
  EXPECT_TRUE(modulewatch::OffPending());
  ASSERT_FALSE(sink.Notices().empty());
  EXPECT_EQ(sink.Notices().back().letter, 'S');

  // The watch opens the device and writes the off, before anything else.
  sim->ClearPort1Writes();
  ASSERT_TRUE(WaitUntil([this] {
    clock->Advance(std::chrono::milliseconds(modulewatch::kOffRetryMs));
    return (sim->Latch() & 0x0A) == kOff;
  }, 5s));
  const auto writes = sim->Port1Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front().value & 0x0A, kOff);
  EXPECT_FALSE(modulewatch::OffPending());
}

TEST_F(StopAwayTest, ThePortsStopAnswersAtOnceAndTheOffFollows) {
  ASSERT_NO_FATAL_FAILURE(DrivingRightThenAway());
  const auto before = clock->Now();
  EXPECT_FALSE(StopAndReport(StopOrder::kOffRead).motorOff);
  EXPECT_EQ(clock->Now(), before);
  EXPECT_TRUE(modulewatch::OffPending());
  sim->SetPluggedIn(true);
  ASSERT_TRUE(WaitUntil([this] {
    clock->Advance(std::chrono::milliseconds(modulewatch::kOffRetryMs));
    return (sim->Latch() & 0x0A) == kOff;
  }, 5s));
}

// A module that is there but does not answer: the off is owed already, and the watch's
// retries hold the port; the stop leaves it to them instead of waiting behind them.
TEST_F(StopAwayTest, AStopWhileAnOffIsOwedLeavesItToTheWatch) {
  checklimits = false;
  OpenSim();
  StartMove(1000);
  ASSERT_TRUE(WaitUntil([this] { return PassCount.load() >= 3 && (sim->Latch() & 0x0A) == 0x08; }));
  sim->SetAnswering(false);
  ASSERT_TRUE(WaitUntil([] { return modulewatch::OffPending(); }));
  StopMotion();
  const auto before = clock->Now();
  std::string reply = "x";
  ExecuteCommand("S", reply, 255);
  EXPECT_EQ(clock->Now(), before);
  EXPECT_EQ(reply, "");
  EXPECT_TRUE(modulewatch::OffPending());
  sim->SetAnswering(true);
  sim->ClearPort1Writes();
  ASSERT_TRUE(WaitUntil([this] {
    clock->Advance(std::chrono::milliseconds(modulewatch::kOffRetryMs));
    return (sim->Latch() & 0x0A) == kOff;
  }, 5s));
  EXPECT_EQ(sim->Port1Writes().front().value & 0x0A, kOff);
}

// With the device there, the client's stop settles first, as ever.
TEST_F(StopAwayTest, WithTheDeviceThereTheStopSettlesAndSwitchesOff) {
  StartEndlessMove(3);
  const auto before = clock->Now();
  std::string reply;
  ExecuteCommand("S", reply, 255);
  EXPECT_GE(clock->Now() - before, std::chrono::milliseconds(kStopSettleMs));
  EXPECT_EQ(reply.rfind("ok, Stop ", 0), 0u) << reply;
  EXPECT_EQ(sim->Latch() & 0x0A, kOff);
}

// A move told to stop does not open a device that went away: the stop would wait for
// the fresh connection's requests. The watch opens it once the move has ended, and its
// first write is the off.
TEST_F(StopAwayTest, AMoveToldToStopOpensNoDeviceAndTheWatchSwitchesOffAfterIt) {
  checklimits = false;
  OpenSim();
  // Between two passes another request finds the module gone (the window's, say), it is
  // plugged in again, and the move is told to stop: the pass that follows could open it.
  bool done = false;
  PassScript = [this, &done](int pass) {
    if (done || pass < 3 || (sim->Latch() & 0x0A) != 0x08) return;
    sim->SetPluggedIn(false);
    std::int32_t position = 0;
    ReadPosition(position);
    sim->SetPluggedIn(true);
    StopRequest = true;
    done = true;
  };
  StartMove(1000);
  ASSERT_TRUE(WaitUntil([] { return !MoveRunning(); }, 5s));
  EXPECT_FALSE(DevicePresent.load());  // not opened by the move that was ending
  EXPECT_EQ(sim->Latch() & 0x0A, 0x08);
  sim->ClearPort1Writes();
  ASSERT_TRUE(WaitUntil([this] {
    clock->Advance(std::chrono::milliseconds(modulewatch::kOffRetryMs));
    return (sim->Latch() & 0x0A) == kOff;
  }, 5s));
  EXPECT_TRUE(DevicePresent.load());
  const auto writes = sim->Port1Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front().value & 0x0A, kOff);
}

}  // namespace
}  // namespace motiontest
