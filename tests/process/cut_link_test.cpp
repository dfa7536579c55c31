// A logged-in client whose link is cut mid-move (no FIN, no reset) is noticed: with
// StopOnDisconnect the move ends within the bound of deadpeer.h, whether the connection
// was idle (keep-alive finds it) or the host was sending it reports (unacknowledged data
// finds it). The client runs in a network namespace of the test's own, whose packets are
// then dropped; the test is skipped where no namespace can be made.
#include <QElapsedTimer>

#include "cutlink.h"
#include "deadpeer.h"
#include "hostprocess_fixture.h"

namespace hostprocess {
namespace {

struct CutCase {
  const char* name;
  bool runningReports;  // the host sends the client every report of the move
};
void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

// A client of the host in the namespace: logs in, says "in", starts a long move, then
// only reads. It is killed before the namespace goes.
class NamespaceClient {
 public:
  NamespaceClient(const testsupport::CutLink& link, int port, const char* password,
                  bool runningReports) {
    const QString script = QStringLiteral(
        "import socket, sys, time\n"
        "s = socket.create_connection(('%1', %2), timeout=5)\n"
        "s.sendall(b'%3')\n"
        "got = b''\n"
        "while b'ok, Zugang erlaubt' not in got: got += s.recv(4096)\n"
        "if %4: time.sleep(0.2); s.sendall(b'SendChanges'); time.sleep(0.2)\n"
        "s.sendall(b'N350')\n"
        "print('in', flush=True)\n"
        "s.settimeout(None)\n"
        "while s.recv(4096): pass\n")
                               .arg(link.HostAddress())
                               .arg(port)
                               .arg(QString::fromLatin1(password))
                               .arg(runningReports ? "True" : "False");
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("ip"), link.Inside(QStringLiteral("/usr/bin/python3"), {"-c", script}));
  }
  ~NamespaceClient() {
    process_.kill();
    process_.waitForFinished(2000);
  }
  bool WaitIn(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
      if (process_.canReadLine() && process_.readLine().startsWith("in")) return true;
      process_.waitForReadyRead(50);
    }
    return false;
  }

 private:
  QProcess process_;
};

class CutLinkTest : public HostProcessFixture, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutLinkTest, ACutLinkEndsTheMoveWithinTheBound) {
  testsupport::CutLink link;
  if (!link.Made()) GTEST_SKIP() << "no network namespace: " << link.Why().toStdString();
  // Slow, so that the move outlasts the bound by far.
  ASSERT_NO_FATAL_FAILURE(StartHostOnModSim(2.0, "[SAFETY]\nStopOnDisconnect=1\n"));
  NamespaceClient client(link, port_, kPassword, GetParam().runningReports);
  ASSERT_TRUE(client.WaitIn(10000)) << host_->Log().toStdString();
  ASSERT_TRUE(modsim_->WaitLine(IsDriveRight));

  ASSERT_TRUE(link.Cut());
  QElapsedTimer sinceCut;
  sinceCut.start();
  const QString stopped =
      QString::fromLatin1("Motor aus: angemeldeter Client hat w\xE4hrend der Fahrt die Verbindung getrennt");
  const int bound = int(std::chrono::milliseconds(deadpeer::kBound).count());
  ASSERT_TRUE(host_->WaitLog(stopped, bound + 5000)) << host_->Log().toStdString();
  EXPECT_LE(sinceCut.elapsed(), bound + 2000);  // the bound, and the loop's time to stop
  EXPECT_TRUE(modsim_->WaitLine(IsMotorOff));
}

INSTANTIATE_TEST_SUITE_P(IdleOrSending, CutLinkTest,
                         ::testing::Values(CutCase{"Idle", false}, CutCase{"SendingReports", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hostprocess
