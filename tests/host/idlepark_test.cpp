// Park when idle in the host window: [ROTATOR] ParkAfter counts only while no connection
// is open on the client port, and then parks the shaft with the reason in the log. The
// motion core and the simulated module share a manual clock, which the test moves on.
#include <gtest/gtest.h>

#include <QTest>

#include "hostwindow_fixture.h"
#include "motinter_testing.h"

namespace hosttest {
namespace {

using namespace std::chrono_literals;

class IdleParkTest : public HostWindowTest {
 protected:
  void SetUp() override {
    HostWindowTest::SetUp();
    module_ = std::make_shared<SimModule>(clock_);
    InstallEmbeddedSimModule(module_);
    motinter::SetMotionClock(clock_);
  }
  int ParkLines() const {
    return int(LogLines().filter(
                   "Parken: 1 min ohne Fahrt und ohne verbundenen Client - fahre auf ParkAzimuth 20")
                   .size());
  }
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST_F(IdleParkTest, ParksOnlyOnceNoClientIsConnected) {
  StartHost(IniText("sim", "[ROTATOR]\nParkAfter=1\nParkAzimuth=20\n"));
  ASSERT_TRUE(WaitUntil([&] { return !Field("eIst")->text().isEmpty(); }));
  auto peer = std::make_unique<Peer>(port_);  // connected, not even logged in
  ASSERT_TRUE(peer->WaitConnected());
  QTest::qWait(1500);  // the first look at the idle time
  clock_->Advance(61s);
  QTest::qWait(1500);
  EXPECT_EQ(ParkLines(), 0);

  peer->Close();
  QTest::qWait(1500);
  clock_->Advance(61s);
  ASSERT_TRUE(WaitUntil([&] { return ParkLines() == 1; }, 5000));
  ASSERT_TRUE(motinter::WaitForMotionEnd(10s));
  EXPECT_EQ(motinter::Target.load(), 20);
  std::int32_t position = 0;
  ASSERT_TRUE(motinter::ReadPosition(position));
  EXPECT_LE(std::abs(position - 20), 3);
}

}  // namespace
}  // namespace hosttest
