// build/bin/tarvex as a program on the embedded simulated module (Device=sim), headless,
// driven by a plain TCP client over loopback: nothing POSIX, so the same test runs the
// Windows build under wine.
#include <cstdlib>

#include "hostprocess_fixture.h"

namespace hostprocess {
namespace {

class HostSimProcessTest : public HostProcessFixture {
 protected:
  void StartOnSim(const std::string& extraIni = "") {
    ASSERT_NO_FATAL_FAILURE(StartHost(HostIni("sim") + "[SIM]\nSpeed=80\n" + extraIni));
    ASSERT_TRUE(client_.Connect(port_)) << host_->Log().toStdString();
  }
  Client client_;
};

TEST_F(HostSimProcessTest, LoggedInClientMovesTheSimulatedShaftToTheTarget) {
  ASSERT_NO_FATAL_FAILURE(StartOnSim());
  ASSERT_TRUE(client_.Login(kPassword)) << host_->Log().toStdString();
  client_.Send("N90");
  ASSERT_TRUE(client_.WaitContains("ok Goto 90")) << client_.Received().toStdString();
  // The final report of the move comes whatever the report choice: inside the tolerance.
  ASSERT_TRUE(client_.WaitUntil(
      [](const QByteArray& r) {
        const auto last = LastReport(r.toStdString());
        return last && last->target == 90 && std::abs(last->position - 90) <= 3;
      },
      15000))
      << client_.Received().toStdString() << host_->Log().toStdString();
  client_.Drain(300);
  client_.Send("P");
  ASSERT_TRUE(client_.WaitContains("#"));
  const auto at = LastReport(client_.Received().toStdString());
  ASSERT_TRUE(at.has_value());
  EXPECT_NEAR(at->position, 90, 3);
  EXPECT_EQ(host_->process().state(), QProcess::Running);
}

TEST_F(HostSimProcessTest, WrongPasswordIsRefusedAndMovesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartOnSim());
  client_.Send("falsch");
  ASSERT_TRUE(client_.WaitContains("kein Zugang erlaubt")) << client_.Received().toStdString();
  client_.Drain();
  client_.Send("N90");
  EXPECT_FALSE(client_.WaitContains("ok Goto", 1000)) << client_.Received().toStdString();
  EXPECT_FALSE(host_->Log().contains("Goto 90")) << host_->Log().toStdString();
}

}  // namespace
}  // namespace hostprocess
