// build/bin/tarvex on modsim when the module fails: it stops answering, its link stalls,
// its shaft is blocked, and the client that drives it goes away. The motor is never left
// running, and the host's log (its standard error) says what happened.
#include <QElapsedTimer>

#include "hostprocess_fixture.h"

namespace hostprocess {
namespace {

class ModuleFaultProcessTest : public HostProcessFixture {
 protected:
  // modsim, then tarvex on it (`extraIni` appended to its file) with a client logged in.
  void StartAll(const std::string& extraIni = "") {
    ASSERT_NO_FATAL_FAILURE(StartHostOnModSim(40.0, extraIni));
    client_ = std::make_unique<RawClient>();
    ASSERT_TRUE(client_->Connect(port_));
    ASSERT_TRUE(LogIn(*client_, kPassword));
  }

  // The client asks for a move to the right and the motor is driving.
  void DrivingRight() {
    client_->Send("R");
    ASSERT_TRUE(client_->WaitContains("ok, Rechts"));
    ASSERT_TRUE(modsim_->WaitLine(IsDriveRight));
  }

  void Control(const char* line, const char* answer) {
    modsim_->Send(line);
    ASSERT_TRUE(modsim_->WaitLine([answer](const std::string& l) { return l == answer; }));
  }

  // Ends tarvex as a service manager would; true when it exited with status 0 in time.
  bool Terminate(int ms) {
    host_->process().terminate();
    return host_->process().waitForFinished(ms) &&
           host_->process().exitStatus() == QProcess::NormalExit &&
           host_->process().exitCode() == 0;
  }

  int LogCount(const QString& text) { return int(host_->Log().count(text)); }

  std::unique_ptr<RawClient> client_;
};

const QString kLost = QStringLiteral("Modul antwortet nicht - gemeldete Positionen");
const QString kBack = QStringLiteral("Modul antwortet wieder");
const QString kOffFailed = QStringLiteral("Motor konnte nicht ausgeschaltet werden");
const QString kOffDone = QStringLiteral("Motor ausgeschaltet");
const QString kMayRun = QString::fromLatin1("m\xF6glicherweise noch");
const QString kMoveEnded = QStringLiteral("Motor aus: Modul antwortet nicht - Fahrt beendet");

// The link stalls for 8 s while the motor drives towards a target just ahead. As the move
// went on, the shaft ran unobserved past the target, and the first write once the module
// answered was the drive back; now the move ends at the first failed read, the client
// hears why and gets the final report, and the first write on the module's return is the
// motor-off, after which nothing drives it.
TEST_F(ModuleFaultProcessTest, AStallMidMoveEndsItAndTheOffIsTheFirstWriteOnReturn) {
  StartAll();
  Control("angle 100", "ok angle 100");
  client_->Send("N170");
  ASSERT_TRUE(client_->WaitContains("ok Goto 170"));
  ASSERT_TRUE(modsim_->WaitLine(IsDriveRight));
  client_->Drain();
  Control("stall 8000", "ok stall 8000");
  // The read that stalls gives up after a second; then the move ends.
  ASSERT_TRUE(client_->WaitUntil([](const std::string& r) {
    const auto line = r.find("Motor aus: Modul antwortet nicht - Fahrt beendet");
    return line != std::string::npos && r.find("#180,170", line) != std::string::npos;
  }, 4000)) << client_->Received() << host_->Log().toStdString();
  // modsim writes nothing while it stalls, so its next write is the first on its return.
  const auto first =
      modsim_->WaitLine([](const std::string& l) { return WrittenValue(l) >= 0; }, 12000ms);
  ASSERT_TRUE(first.has_value()) << modsim_->Transcript();
  EXPECT_TRUE(IsMotorOff(*first)) << *first;
  EXPECT_FALSE(modsim_->WaitLine(
      [](const std::string& l) { return IsDriveRight(l) || IsDriveLeft(l); }, 1000ms))
      << modsim_->Transcript();
  ASSERT_TRUE(host_->WaitLog(kOffDone, 3000)) << host_->Log().toStdString();
  EXPECT_EQ(LogCount(kMoveEnded), 1);
  EXPECT_EQ(LogCount(kLost), 1);
  EXPECT_EQ(LogCount(kBack), 1);
  // The shaft is where it came to rest, not where the move would have taken it.
  client_->Drain();
  client_->Send("P");
  ASSERT_TRUE(client_->WaitUntil([](const std::string& r) { return LastReport(r).has_value(); }))
      << client_->Received();
  EXPECT_GT(LastReport(client_->Received())->position, 200) << client_->Received();
  EXPECT_TRUE(Terminate(5000));
}

TEST_F(ModuleFaultProcessTest, StopWhileSilentSwitchesTheMotorOffOnceTheModuleAnswers) {
  StartAll();
  DrivingRight();
  Control("silent", "ok silent");
  client_->Drain();
  client_->Send("S");
  ASSERT_TRUE(client_->WaitContains("#", 3000));
  EXPECT_EQ(client_->Received().find("ok, Stop"), std::string::npos);  // as before: the off failed
  ASSERT_TRUE(host_->WaitLog(kOffFailed)) << host_->Log().toStdString();

  QThread::msleep(500);  // the retries fail meanwhile, without a word more
  Control("answer", "ok answer");
  ASSERT_TRUE(modsim_->WaitLine(IsMotorOff, 2000ms)) << modsim_->Transcript();
  ASSERT_TRUE(host_->WaitLog(kOffDone)) << host_->Log().toStdString();
  EXPECT_EQ(LogCount(kLost), 1);
  EXPECT_EQ(LogCount(kOffFailed), 1);
  EXPECT_EQ(LogCount(kBack), 1);
  // The client heard why the move ended, and nothing of the module's loss and return;
  // the host serves as before.
  client_->WaitUntil([](const std::string&) { return false; }, 200);
  std::string heard = client_->Received();
  const std::string ended = kMoveEnded.toStdString();
  if (const auto at = heard.find(ended); at != std::string::npos) heard.erase(at, ended.size());
  EXPECT_EQ(heard.find("Modul"), std::string::npos) << client_->Received();
  EXPECT_EQ(heard.find("Motor"), std::string::npos) << client_->Received();
  client_->Drain();
  client_->Send("S");
  ASSERT_TRUE(client_->WaitContains("ok, Stop ")) << client_->Received();
  EXPECT_TRUE(Terminate(5000));
}

TEST_F(ModuleFaultProcessTest, AStalledLinkIsReopenedAndTheMotorSwitchedOff) {
  StartAll();
  DrivingRight();
  Control("stall 1500", "ok stall 1500");
  client_->Drain();
  client_->Send("S");
  // The stop waits for the link: it gives up on it after the time-out, or (when the link
  // was reopened meanwhile) is answered once the stall is over.
  ASSERT_TRUE(client_->WaitContains("#", 5000)) << host_->Log().toStdString();
  // After the stall modsim serves the reopened connection, and the motor goes off.
  ASSERT_TRUE(modsim_->WaitLine(IsMotorOff, 8000ms)) << modsim_->Transcript();
  ASSERT_TRUE(host_->WaitLog(kOffDone, 3000)) << host_->Log().toStdString();
  ASSERT_TRUE(host_->WaitLog(kBack, 3000)) << host_->Log().toStdString();
  EXPECT_EQ(LogCount(kLost), 1);
  EXPECT_EQ(LogCount(kBack), 1);
  // And moves work again.
  client_->Drain();
  client_->Send("N90");
  ASSERT_TRUE(client_->WaitContains("ok Goto 90"));
  EXPECT_TRUE(modsim_->WaitLine(IsDriveLeft));
  EXPECT_TRUE(Terminate(5000));
}

TEST_F(ModuleFaultProcessTest, TerminationDuringAStalledLinkStillSwitchesTheMotorOff) {
  StartAll();
  DrivingRight();
  Control("stall 1500", "ok stall 1500");
  host_->process().terminate();
  // The stalled connection is seen "closed" first; the off comes on the reopened one.
  ASSERT_TRUE(modsim_->WaitLine(IsMotorOff, 8000ms)) << modsim_->Transcript();
  EXPECT_TRUE(modsim_->WaitLine([](const std::string& l) { return l == "closed"; }));  // then closed
  EXPECT_TRUE(host_->process().waitForFinished(8000));
  EXPECT_EQ(host_->process().exitCode(), 0);
  EXPECT_EQ(LogCount(kMayRun), 0) << host_->Log().toStdString();
}

TEST_F(ModuleFaultProcessTest, TerminationWhileSilentWarnsThatTheMotorMayStillRun) {
  StartAll();
  DrivingRight();
  Control("silent", "ok silent");
  QElapsedTimer took;
  took.start();
  EXPECT_TRUE(Terminate(10000));
  EXPECT_GE(took.elapsed(), 2500);  // it tried for a while
  EXPECT_EQ(LogCount(kMayRun), 1) << host_->Log().toStdString();
  modsim_->Send("state");
  EXPECT_TRUE(modsim_->WaitLine([](const std::string& l) { return l.find("latch=0x08") != std::string::npos; }));
}

TEST_F(ModuleFaultProcessTest, ABlockedShaftEndsTheMoveWhenTheStallOptionIsOn) {
  StartAll("[SAFETY]\nStallTime=300\nStallCounts=2\n");
  DrivingRight();
  client_->Drain();
  Control("blocked on", "ok blocked on");
  ASSERT_TRUE(modsim_->WaitLine(IsMotorOff, 3000ms)) << modsim_->Transcript();
  // The client hears why, and then the final report with its stop letter's report.
  ASSERT_TRUE(client_->WaitContains("blockiert")) << client_->Received();
  ASSERT_TRUE(client_->WaitUntil([](const std::string& r) {
    const std::size_t reason = r.find("blockiert");
    return reason != std::string::npos && LastReport(std::string_view(r).substr(reason));
  })) << client_->Received();
  EXPECT_TRUE(host_->WaitLog(QStringLiteral("300 ms lang trotz Antrieb")));
  EXPECT_TRUE(Terminate(5000));
}

TEST_F(ModuleFaultProcessTest, AMoveThatNeverEndsEndsAtTheTimeLimit) {
  StartAll("[MOTOR]\nchecklimits=0\n[SAFETY]\nMoveTimeLimit=400\n");
  DrivingRight();  // with the limits off it would drive on for ever
  ASSERT_TRUE(modsim_->WaitLine(IsMotorOff, 3000ms)) << modsim_->Transcript();
  EXPECT_TRUE(client_->WaitContains("nach 400 ms nicht beendet")) << client_->Received();
  EXPECT_TRUE(host_->WaitLog(QStringLiteral("Zeitgrenze")));
  EXPECT_TRUE(Terminate(5000));
}

TEST_F(ModuleFaultProcessTest, TheClientLeavingMidMoveEndsItWhenTheOptionIsOn) {
  StartAll("[MOTOR]\nchecklimits=0\n[SAFETY]\nStopOnDisconnect=1\n");
  DrivingRight();
  client_.reset();  // the client goes away while the move runs
  ASSERT_TRUE(modsim_->WaitLine(IsMotorOff, 3000ms)) << modsim_->Transcript();
  EXPECT_TRUE(host_->WaitLog(QStringLiteral("Verbindung getrennt"))) << host_->Log().toStdString();
  EXPECT_TRUE(Terminate(5000));
}

TEST_F(ModuleFaultProcessTest, WithoutTheOptionALeavingClientLeavesTheMoveRunning) {
  StartAll("[MOTOR]\nchecklimits=0\n");
  DrivingRight();
  client_.reset();
  ASSERT_TRUE(host_->WaitLog(QStringLiteral("ServerSocketClientDisconnect")));
  EXPECT_FALSE(modsim_->WaitLine(IsMotorOff, 500ms));
  EXPECT_FALSE(host_->Log().contains(QStringLiteral("Verbindung getrennt")));
  EXPECT_TRUE(Terminate(5000));  // which switches it off
  EXPECT_TRUE(modsim_->WaitLine(IsMotorOff, 3000ms));
}

}  // namespace
}  // namespace hostprocess
