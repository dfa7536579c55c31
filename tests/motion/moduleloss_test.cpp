// A module that stops answering: the motor-off that failed is retried until it succeeds,
// the log says once that the module is lost and once that it is back, and shutdown gives
// up after a bounded time with a warning. On the simulated module and a manual clock; the
// keeper that retries outside a move watches that clock, so the test moves time itself.
#include <gtest/gtest.h>

#include <string>

#include "commands.h"
#include "modulewatch.h"
#include "motion_fixture.h"

namespace motiontest {
namespace {

using namespace motinter;

constexpr std::uint8_t kOff = 0x0A;
const std::string kLost = "Modul antwortet nicht - gemeldete Positionen";
const std::string kBack = "Modul antwortet wieder";
const std::string kOffFailed = "Motor konnte nicht ausgeschaltet werden";
const std::string kOffDone = "Motor ausgeschaltet";
const std::string kMayRun = "m\xF6glicherweise noch";

class ModuleLossTest : public MotionTest {
 protected:
  // A move to the right that is driving, then the module falls silent.
  void DrivingRightThenSilent() {
    checklimits = false;
    OpenSim();
    StartMove(1000);
    ASSERT_TRUE(WaitUntil([] { return PassCount.load() >= 3; }));
    sim->SetAnswering(false);
    const int at = PassCount.load();
    ASSERT_TRUE(WaitUntil([at] { return PassCount.load() >= at + 2; }));
    ASSERT_EQ(sim->Latch() & 0x0A, 0x08);
  }

  // Moves the manual clock in steps until `done`, giving the keeper up to `settle` of real
  // time after each (long where `done` is expected, short where it must not come). At the
  // limit the clock stands still while the keeper, which may lag behind it on a busy
  // machine, catches up with it.
  bool AdvanceUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                    std::chrono::milliseconds step = 25ms,
                    std::chrono::milliseconds settle = 50ms) {
    for (auto moved = 0ms; moved <= limit; moved += step) {
      if (WaitUntil(done, settle)) return true;
      clock->Advance(step);
    }
    return WaitUntil(done, 2s);
  }
};

TEST_F(ModuleLossTest, StopWhileSilentIsRetriedUntilTheModuleAnswersAgain) {
  DrivingRightThenSilent();
  std::string reply = "x";
  ExecuteCommand("S", reply, 255);
  EXPECT_EQ(reply, "");  // as before: the off failed
  EXPECT_EQ(LastNotice().letter, 'S');
  EXPECT_EQ(sim->Latch() & 0x0A, 0x08);  // still driving: nothing could be written
  EXPECT_TRUE(modulewatch::OffPending());

  // However long it stays silent, the log says it once.
  clock->Advance(1s);
  EXPECT_FALSE(AdvanceUntil([this] { return (sim->Latch() & 0x0A) == kOff; }, 500ms, 10ms, 20ms));
  EXPECT_EQ(hostLog.Count(kLost), 1);
  EXPECT_EQ(hostLog.Count(kOffFailed), 1);
  EXPECT_EQ(hostLog.Count(kBack), 0);

  sim->SetAnswering(true);
  const auto answeredAt = clock->Now();
  ASSERT_TRUE(AdvanceUntil([this] { return (sim->Latch() & 0x0A) == kOff; }, 1s));
  const auto writes = sim->Port1Writes();
  EXPECT_LE(writes.back().time - answeredAt, std::chrono::milliseconds(modulewatch::kOffRetryMs));
  EXPECT_TRUE(WaitUntil([this] { return hostLog.Count(kOffDone) == 1; }));
  EXPECT_EQ(hostLog.Count(kBack), 1);
  EXPECT_FALSE(modulewatch::OffPending());
  // Once done, nothing more is written.
  clock->Advance(1s);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(sim->Port1Writes().size(), writes.size());
  // None of these lines is meant for the client.
  for (const auto& line : hostLog.Lines()) EXPECT_FALSE(line.toClient) << line.text;
}

TEST_F(ModuleLossTest, AMoveTakesTheMotorOverFromTheRetries) {
  DrivingRightThenSilent();
  std::string reply;
  ExecuteCommand("S", reply, 255);
  sim->SetAnswering(true);
  // A new move stops the retries and then owns the motor; it ends with it off.
  checklimits = true;
  std::int32_t here = 0;
  ASSERT_TRUE(ReadPosition(here));
  RunMove(here);
  EXPECT_EQ(LastNotice().letter, 'B');
  EXPECT_FALSE(modulewatch::OffPending());
  EXPECT_EQ(sim->Latch() & 0x0A, kOff);
}

TEST_F(ModuleLossTest, PositionQueriesWhileSilentKeepTheirTextAndLogTheLossOnce) {
  OpenSim();
  sim->SetAnswering(false);
  std::string reply;
  ExecuteCommand("P", reply, 255);
  ExecuteCommand("P", reply, 255);
  const auto notices = sink.Notices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].letter, '?');
  EXPECT_EQ(notices[1].text, "#360,0");  // the made-up value, as P has always sent it
  EXPECT_EQ(hostLog.Count(kLost), 1);
  EXPECT_FALSE(modulewatch::OffPending());  // nothing was asked to switch off

  sim->SetAnswering(true);
  ExecuteCommand("P", reply, 255);
  EXPECT_EQ(hostLog.Count(kBack), 1);
}

TEST_F(ModuleLossTest, HealthyMovesAndAMissingDeviceLogNothing) {
  OpenSim();
  RunMove(90);
  EXPECT_TRUE(hostLog.Lines().empty());
  CloseMotor();
  EXPECT_TRUE(hostLog.Lines().empty());

  // No device at all: the usual failures, and no line about a lost module.
  ASSERT_FALSE(InitMotor(&sink, {"\\\\.\\Quentarusb_0", std::nullopt}));
  std::string reply;
  ExecuteCommand("S", reply, 255);
  ExecuteCommand("P", reply, 255);
  CloseMotor();
  EXPECT_TRUE(hostLog.Lines().empty());
}

// Unplugged, the device is lost: moves are refused as without a device (and the move that
// still polled it ends), and it is opened again by name, at pauses of at most 2 s.
TEST_F(ModuleLossTest, AnUnpluggedModuleIsRefusedAsMissingAndOpenedAgainOnceItIsBack) {
  checklimits = false;
  OpenSim();
  StartMove(1000);
  ASSERT_TRUE(WaitUntil([] { return PassCount.load() >= 3; }));
  sim->SetPluggedIn(false);
  ASSERT_TRUE(WaitUntil([] { return !DevicePresent.load(); }));
  sink.Clear();
  StartMove(90);
  EXPECT_TRUE(WaitForMotionEnd(0ms));
  // The old move may still post a position between the loss and the stop; it then ends
  // ('S') before the new move is refused ('M').
  const auto notices = sink.Notices();
  ASSERT_GE(notices.size(), 2u);
  EXPECT_EQ(notices[notices.size() - 2].letter, 'S');  // the old move's end
  EXPECT_EQ(notices.back().letter, 'M');
  EXPECT_EQ(notices.back().target, 90);

  // Away for a minute: still refused, however often it is tried.
  EXPECT_FALSE(AdvanceUntil([] { return DevicePresent.load(); }, 60s, 1s, 20ms));
  EXPECT_EQ(sim->Latch() & 0x0A, 0x08);  // the off is still owed

  sim->SetPluggedIn(true);
  ASSERT_TRUE(AdvanceUntil([] { return DevicePresent.load(); },
                           std::chrono::milliseconds(modulewatch::kLongestReopenPauseMs +
                                                     modulewatch::kOffRetryMs),
                           50ms, 50ms));
  EXPECT_TRUE(AdvanceUntil([this] { return (sim->Latch() & 0x0A) == kOff; }, 1s));
  EXPECT_TRUE(WaitUntil([this] { return hostLog.Count(kOffDone) == 1; }));
  EXPECT_EQ(hostLog.Count(kLost), 1);
  EXPECT_EQ(hostLog.Count(kBack), 1);
  std::int32_t here = 0;
  ASSERT_TRUE(ReadPosition(here));
  checklimits = true;
  RunMove(here);
  EXPECT_EQ(LastNotice().letter, 'B');
}

TEST_F(ModuleLossTest, ShutdownRetriesForABoundedTimeThenWarns) {
  DrivingRightThenSilent();
  const auto before = clock->Now();
  CloseMotor();
  const auto spent = clock->Now() - before;
  EXPECT_GE(spent, std::chrono::milliseconds(kShutdownOffRetryMs));
  EXPECT_LE(spent, std::chrono::milliseconds(kShutdownOffRetryMs + 1000));
  EXPECT_EQ(hostLog.Count(kMayRun), 1);
  EXPECT_EQ(DeviceHandle.load(), kInvalidDeviceHandle);
  // Closed: the keeper is gone, and nothing reaches the module any more.
  sim->SetAnswering(true);
  clock->Advance(1s);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(sim->Latch() & 0x0A, 0x08);
}

}  // namespace
}  // namespace motiontest
