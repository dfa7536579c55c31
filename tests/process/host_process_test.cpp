// build/bin/tarvex as a program: headless on modsim, driven by a raw socket client.
#include <csignal>

#include "hostprocess_fixture.h"

namespace hostprocess {
namespace {

class HostProcessTest : public HostProcessFixture {
 protected:
  std::string IniText() const { return HostIni("unix:" + SocketPath()); }

  // modsim, then tarvex on it with a client logged in.
  void StartAll(double speed = 40.0) {
    ASSERT_NO_FATAL_FAILURE(StartHostOnModSim(speed));
    ASSERT_TRUE(client_.Connect(port_));
    ASSERT_TRUE(LogIn(client_, kPassword));
  }

  RawClient client_;
};

TEST_F(HostProcessTest, WholeConnectionMovesTheShaftToTheTargetAndStops) {
  StartAll(80.0);
  client_.Send("P");
  ASSERT_TRUE(client_.WaitContains("#"));
  client_.Send("SendChanges");
  ASSERT_TRUE(client_.WaitContains("ok"));
  client_.Drain();

  client_.Send("N90");
  ASSERT_TRUE(client_.WaitContains("ok Goto 90"));
  EXPECT_TRUE(client_.Received().starts_with("ok Goto 90")) << client_.Received();
  // Running reports arrive while the shaft turns; the move ends with the motor off near 90.
  ASSERT_TRUE(client_.WaitUntil(
      [](const std::string& r) {
        const auto last = LastReport(r);
        return last && std::abs(last->position - 90) <= 3;
      },
      10000))
      << client_.Received();
  ASSERT_TRUE(modsim_->WaitLine(IsMotorOff, 5000ms));
  EXPECT_GT(std::count(client_.Received().begin(), client_.Received().end(), '#'), 3);
  EXPECT_EQ(LastReport(client_.Received())->target, 90);
  // Four passes inside the tolerance end the move, each switching the motor off.
  for (int pass = 2; pass <= 4; ++pass) ASSERT_TRUE(modsim_->WaitLine(IsMotorOff, 5000ms));
  const auto angle = modsim_->Angle();
  ASSERT_TRUE(angle.has_value());
  EXPECT_NEAR(*angle, 90.0, 4.0);

  client_.Drain();
  client_.Send("S");
  // The reply, then the stop report.
  ASSERT_TRUE(client_.WaitUntil([](const std::string& r) {
    return r.starts_with("ok, Stop B") && LastReport(r);
  })) << client_.Received()
      << host_->Log().toStdString();
  EXPECT_EQ(LastReport(client_.Received())->target, 90);
  EXPECT_EQ(host_->process().state(), QProcess::Running);
}

TEST_F(HostProcessTest, TerminationDuringAMoveSwitchesTheMotorOffBeforeTheDeviceCloses) {
  StartAll();
  client_.Send("R");
  ASSERT_TRUE(client_.WaitContains("ok, Rechts"));
  ASSERT_TRUE(modsim_->WaitLine(IsDriveRight));

  host_->process().terminate();
  ASSERT_TRUE(host_->process().waitForFinished(5000));
  EXPECT_EQ(host_->process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host_->process().exitCode(), 0);

  const auto off =
      modsim_->WaitLine([](const std::string& l) { return IsMotorOff(l) || l == "closed"; });
  ASSERT_TRUE(off.has_value()) << modsim_->Transcript();
  EXPECT_TRUE(IsMotorOff(*off)) << "the device closed with the motor running";
  EXPECT_TRUE(modsim_->WaitLine([](const std::string& l) { return l == "closed"; }));
}

TEST_F(HostProcessTest, StopIsAnsweredWhileTheModuleIsSilent) {
  StartAll();
  client_.Send("R");
  ASSERT_TRUE(client_.WaitContains("ok, Rechts"));
  ASSERT_TRUE(modsim_->WaitLine(IsDriveRight));
  modsim_->Send("silent");
  ASSERT_TRUE(modsim_->WaitLine([](const std::string& l) { return l == "ok silent"; }));
  client_.Drain();

  client_.Send("S");
  // The stop report comes; no "ok, Stop", since the motor could not be switched off.
  ASSERT_TRUE(client_.WaitContains("#", 3000)) << host_->Log().toStdString();
  EXPECT_EQ(client_.Received().find("ok, Stop"), std::string::npos) << client_.Received();

  // Once the module answers again, the host serves as before.
  modsim_->Send("answer");
  ASSERT_TRUE(modsim_->WaitLine([](const std::string& l) { return l == "ok answer"; }));
  client_.Drain();
  client_.Send("S");
  ASSERT_TRUE(client_.WaitUntil([](const std::string& r) {
    return r.starts_with("ok, Stop ") && LastReport(r);
  })) << client_.Received();
  ASSERT_TRUE(modsim_->WaitLine(IsMotorOff));
}

TEST_F(HostProcessTest, PortInUseIsReportedAndTheHostKeepsRunning) {
  QTcpServer occupant;
  ASSERT_TRUE(occupant.listen(QHostAddress::Any, quint16(port_)));
  ASSERT_NO_FATAL_FAILURE(StartModSim());
  ASSERT_NO_FATAL_FAILURE(StartHost(IniText()));
  ASSERT_TRUE(host_->WaitLog("in use")) << host_->Log().toStdString();
  QThread::msleep(300);
  EXPECT_EQ(host_->process().state(), QProcess::Running);

  // It still shuts down cleanly.
  host_->process().terminate();
  ASSERT_TRUE(host_->process().waitForFinished(5000));
  EXPECT_EQ(host_->process().exitCode(), 0);
}

// Without a screen the prompt for Password=* cannot be answered; the host says so.
TEST_F(HostProcessTest, HeadlessPasswordPromptIsAnnouncedOnStandardError) {
  const QString ini = dir_.filePath("tarvex.ini");
  Host host(ini, "[IP]\nPORT=" + std::to_string(port_) + "\nPassword=*\n[USB]\nDevice=sim\n");
  ASSERT_TRUE(host.WaitLog("waiting for the password prompt")) << host.Log().toStdString();
  EXPECT_TRUE(host.Log().contains("put Password=... into " + ini)) << host.Log().toStdString();
}

}  // namespace
}  // namespace hostprocess
