// A module that stops answering: the move ends at the first failed read, the motor-off
// that failed is retried until it succeeds and is the first write once the module answers,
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
const std::string kMoveEnded = "Motor aus: Modul antwortet nicht - Fahrt beendet";

class ModuleLossTest : public MotionTest {
 protected:
  // A move to the right that is driving, then the module falls silent, which ends the
  // move with the off owed.
  void DrivingRightThenSilent() {
    checklimits = false;
    OpenSim();
    StartMove(1000);
    ASSERT_TRUE(WaitUntil([] { return PassCount.load() >= 3; }));
    sim->SetAnswering(false);
    ASSERT_TRUE(WaitForMotionEnd(5s));
    ASSERT_EQ(sim->Latch() & 0x0A, 0x08);
  }

  // The writes to port 1 at or after `since` on the motion clock.
  std::vector<PortWrite> WritesSince(std::chrono::nanoseconds since) const {
    std::vector<PortWrite> after;
    for (const PortWrite& w : sim->Port1Writes())
      if (w.time >= since) after.push_back(w);
    return after;
  }

  // The module answers again: the owed off is its first write, within one retry, and
  // after it nothing more is written.
  void ExpectOffFirstOnReturn() {
    sim->SetAnswering(true);
    const auto answeredAt = clock->Now();
    ASSERT_TRUE(AdvanceUntil([this] { return (sim->Latch() & 0x0A) == kOff; }, 1s, 5ms));
    const auto after = WritesSince(answeredAt);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().value & 0x0A, kOff);
    EXPECT_LE(after.front().time - answeredAt, std::chrono::milliseconds(modulewatch::kOffRetryMs));
    EXPECT_TRUE(WaitUntil([this] { return hostLog.Count(kOffDone) == 1; }));
    EXPECT_EQ(hostLog.Count(kBack), 1);
    EXPECT_FALSE(modulewatch::OffPending());
    clock->Advance(1s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(WritesSince(answeredAt).size(), after.size());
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

TEST_F(ModuleLossTest, AReadingThatFailsEndsTheMoveAndTheOwedOffIsTheFirstWriteOnReturn) {
  DrivingRightThenSilent();
  EXPECT_EQ(LastNotice().letter, 'S');
  EXPECT_EQ(LastNotice().text, "#180,1000");
  EXPECT_EQ(MotorState.load(), 'S');
  EXPECT_TRUE(modulewatch::OffPending());
  ASSERT_EQ(hostLog.Count(kMoveEnded), 1);
  for (const auto& line : hostLog.Lines())  // the reason reaches the client too
    EXPECT_TRUE(line.text != kMoveEnded || line.toClient);

  // Silent for a while: nothing is written, nothing more is said. On the return the
  // move stays ended: the off, then nothing.
  EXPECT_FALSE(AdvanceUntil([this] { return (sim->Latch() & 0x0A) == kOff; }, 500ms, 10ms, 20ms));
  ExpectOffFirstOnReturn();
  EXPECT_EQ(hostLog.Count(kMoveEnded), 1);
}

// A move started once the module answers again, before the retry came round, writes the
// owed off before it drives.
TEST_F(ModuleLossTest, ANewMoveWritesTheOwedOffBeforeItDrives) {
  DrivingRightThenSilent();
  sim->SetAnswering(true);  // the clock stands still, so the retry does not come first
  const auto writes = sim->Port1Writes().size();
  checklimits = true;
  RunMove(20);
  const auto all = sim->Port1Writes();
  ASSERT_GE(all.size(), writes + 2);
  EXPECT_EQ(all[writes].value & 0x0A, kOff);
  EXPECT_EQ(all[writes + 1].value & 0x0A, 0x02);  // then the move drives left
  EXPECT_EQ(LastNotice().letter, 'B');
  EXPECT_FALSE(modulewatch::OffPending());
}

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

  ExpectOffFirstOnReturn();
  // None of these lines is meant for the client, but the reason why the move ended.
  for (const auto& line : hostLog.Lines())
    EXPECT_EQ(line.toClient, line.text == kMoveEnded) << line.text;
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

// Unplugged, the device is lost: the move that polled it ends, moves are refused as
// without a device, and it is opened again by name, at pauses of at most 2 s.
TEST_F(ModuleLossTest, AnUnpluggedModuleIsRefusedAsMissingAndOpenedAgainOnceItIsBack) {
  checklimits = false;
  OpenSim();
  StartMove(1000);
  ASSERT_TRUE(WaitUntil([] { return PassCount.load() >= 3; }));
  sim->SetPluggedIn(false);
  ASSERT_TRUE(WaitForMotionEnd(5s));
  EXPECT_EQ(LastNotice().letter, 'S');
  EXPECT_FALSE(DevicePresent.load());
  sink.Clear();
  StartMove(90);
  EXPECT_TRUE(WaitForMotionEnd(0ms));
  const auto notices = sink.Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices.back().letter, 'M');
  EXPECT_EQ(notices.back().target, 90);

  // Away for a minute: still refused, however often it is tried.
  EXPECT_FALSE(AdvanceUntil([] { return DevicePresent.load(); }, 60s, 1s, 20ms));
  EXPECT_EQ(sim->Latch() & 0x0A, 0x08);  // the off is still owed

  // Back: the owed off does not wait for the reopen pause, which has grown to its longest
  // over the minute; the device is opened for it at the next retry.
  sim->SetPluggedIn(true);
  const auto back = clock->Now();
  ASSERT_TRUE(AdvanceUntil([this] { return (sim->Latch() & 0x0A) == kOff; },
                           std::chrono::milliseconds(modulewatch::kLongestReopenPauseMs), 5ms));
  const auto after = WritesSince(back);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front().value & 0x0A, kOff);
  EXPECT_LE(after.front().time - back, std::chrono::milliseconds(modulewatch::kOffRetryMs));
  EXPECT_TRUE(DevicePresent.load());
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
