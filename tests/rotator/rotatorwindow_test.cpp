// The rotator port in the host window: off by default without a trace, on with a status
// field that counts connections and a log that shows moves but never polls.
#include <QLabel>

#include "hostwindow_fixture.h"

namespace hosttest {
namespace {

class RotatorWindowTest : public HostWindowTest {
 protected:
  std::string RotatorIni(const std::string& lines) const {
    return IniText("sim", "[ROTATOR]\n" + lines);
  }
  QString RotatorStatus() const {
    auto* label = Child<QLabel>("RotatorStatus");
    return label ? label->text() : QString("<no status field>");
  }
  int ListeningServers() const {
    int n = 0;
    for (QTcpServer* server : window_->findChildren<QTcpServer*>()) n += server->isListening();
    return n;
  }
};

TEST_F(RotatorWindowTest, OffByDefaultLeavesNoTrace) {
  StartHost();
  EXPECT_EQ(ListeningServers(), 1);
  EXPECT_EQ(Child<QLabel>("RotatorStatus"), nullptr);
  EXPECT_EQ(window_->findChild<QObject*>("RotatorServer"), nullptr);
  const QStringList lines = LogLines();
  EXPECT_EQ(lines.size(), 2) << lines.join('|').toStdString();  // the file's path, the module
  EXPECT_EQ(LastLogLine(), "ok, Motortreiber geladen");
  EXPECT_TRUE(lines.filter("Rotator").isEmpty());
}

TEST_F(RotatorWindowTest, StatusCountsConnectionsAndTheLogShowsMovesNotPolls) {
  const int rotatorPort = FreePort();
  StartHost(RotatorIni("Port=" + std::to_string(rotatorPort) + "\n"));
  EXPECT_EQ(ListeningServers(), 2);
  const QString where = QStringLiteral("Rotator 127.0.0.1:%1: ").arg(rotatorPort);
  EXPECT_EQ(RotatorStatus(), where + "0 verbunden");
  EXPECT_EQ(LastLogLine(), QStringLiteral("Rotator-Port %1 auf 127.0.0.1").arg(rotatorPort));

  Peer tracker(rotatorPort);
  ASSERT_TRUE(tracker.WaitConnected());
  EXPECT_TRUE(WaitUntil([&] { return RotatorStatus() == where + "1 verbunden"; }));
  const int linesBefore = int(LogLines().size());
  for (int i = 0; i < 50; ++i) tracker.Send("p\n");
  ASSERT_TRUE(WaitUntil([&] { return tracker.Received().count('\n') == 100; }));
  EXPECT_EQ(int(LogLines().size()), linesBefore);  // polls leave the log alone
  tracker.Send("P 100 0\n");
  EXPECT_TRUE(WaitUntil([&] { return LogLines().contains("Rotator 127.0.0.1: Goto 100"); }));
  tracker.Close();
  EXPECT_TRUE(WaitUntil([&] { return RotatorStatus() == where + "0 verbunden"; }));
}

// A rotator port that cannot listen is a line in the log, not an error box: the host and
// its own server go on as usual.
TEST_F(RotatorWindowTest, PortInUseIsLoggedAndTheHostGoesOn) {
  QTcpServer occupier;
  ASSERT_TRUE(occupier.listen(QHostAddress::LocalHost, 0));
  StartHost(RotatorIni("Port=" + std::to_string(occupier.serverPort()) + "\n"));
  EXPECT_TRUE(LastLogLine().startsWith(
      QStringLiteral("Rotator-Port %1 auf 127.0.0.1: ").arg(occupier.serverPort())))
      << LastLogLine().toStdString();
  EXPECT_TRUE(OpenErrorBoxes().empty());
  EXPECT_TRUE(window_->IsListening());
  LoggedInPeer();
}

TEST_F(RotatorWindowTest, BadAddressOrPortIsLogged) {
  StartHost(RotatorIni("Port=4533\nAddress=somewhere\n"));
  EXPECT_EQ(LastLogLine(), QString::fromLatin1("Rotator-Port 4533 auf somewhere: Adresse ung\xFCltig"));
  window_.reset();
  StartHost(RotatorIni("Port=70000\n"));
  EXPECT_EQ(LastLogLine(), QString::fromLatin1("Rotator-Port 70000 auf 127.0.0.1: Port ung\xFCltig"));
  EXPECT_EQ(ListeningServers(), 1);
}

TEST_F(RotatorWindowTest, ParkDrivesToTheConfiguredAzimuth) {
  const int rotatorPort = FreePort();
  StartHost(RotatorIni("Port=" + std::to_string(rotatorPort) + "\nParkAzimuth=45\n"));
  Peer rotator(rotatorPort);
  ASSERT_TRUE(rotator.WaitConnected());
  rotator.Send("K\n");
  EXPECT_TRUE(rotator.WaitFor("RPRT 0\n"));
  EXPECT_TRUE(LogLines().contains("Rotator 127.0.0.1: Parken 45"));
  EXPECT_EQ(motinter::Target.load(), 45);
}

// While one rotator client floods, another and the logged-in client are served.
TEST_F(RotatorWindowTest, FloodHoldsUpNobody) {
  const int rotatorPort = FreePort();
  StartHost(RotatorIni("Port=" + std::to_string(rotatorPort) + "\n"));
  auto client = LoggedInPeer();
  Peer flood(rotatorPort), other(rotatorPort);
  ASSERT_TRUE(flood.WaitConnected());
  ASSERT_TRUE(other.WaitConnected());
  flood.Send(QByteArray(4 << 20, 'x'));
  other.Send("_\n");
  client->Send("P");
  EXPECT_TRUE(other.WaitFor("tarvex\n", 2000));
  EXPECT_TRUE(client->WaitContains("#", 2000));
}

}  // namespace
}  // namespace hosttest
