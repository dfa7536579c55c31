// The host's client connections at the socket level: a message larger than one receive,
// a peer that closes right behind its last text, a peer that resets the connection, a
// peer that stops reading, and a stranger that sends far more than a password attempt.
// Raw POSIX peers, so that what goes on the wire is exact.
#include <QPushButton>

#include "hostwindow_fixture.h"
#include "positionreport.h"
#include "rawclient.h"

namespace hosttest {
namespace {

using testsupport::RawClient;

// The kit's raw client, whose waits turn this process's event loop, where the host runs.
std::unique_ptr<RawClient> RawPeer(int port) {
  auto peer = std::make_unique<RawClient>(port);
  peer->WaitBy([] { QTest::qWait(2); });
  return peer;
}

class HostSocketTest : public HostWindowTest {
 protected:
  std::unique_ptr<RawClient> LoggedInRawPeer() {
    auto peer = RawPeer(port_);
    EXPECT_TRUE(peer->Connected());
    EXPECT_TRUE(peer->Send(kPassword));
    EXPECT_TRUE(peer->WaitFor("ok, Zugang erlaubt"));
    peer->Received().clear();
    return peer;
  }
  std::string StopReply() const {
    std::int32_t position = 0;
    motinter::ReadPosition(position);
    return "ok, Stop S" + std::to_string(position) +
           testsupport::ReportText(position, motinter::Target.load());
  }
};

TEST_F(HostSocketTest, MessageLargerThanOneReceiveIsOneTextCutTo255) {
  StartHost();
  auto peer = LoggedInRawPeer();
  // Far more than one receive takes: the rest is part of the same message and is dropped,
  // not taken as further commands.
  ASSERT_TRUE(peer->Send(std::string(20000, 'X')));
  ASSERT_TRUE(peer->WaitFor(std::string(255, 'X'))) << peer->Received().size();
  peer->Received().clear();
  ASSERT_TRUE(peer->Send("S"));
  ASSERT_TRUE(peer->WaitFor(StopReply())) << peer->Received();
  const QStringList lines = LogLines();
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines.mid(lines.size() - 5, 3),
            QStringList({QString(255, 'X'), QString(255, 'X'), "S"}));
}

TEST_F(HostSocketTest, TextRightBeforeTheCloseIsExecutedThenTheDisconnectHandled) {
  StartHost();
  auto peer = LoggedInRawPeer();
  ASSERT_TRUE(peer->Send("S"));
  peer->Close();
  ASSERT_TRUE(WaitUntil([&] { return LastLogLine() == "ServerSocketClientDisconnect"; }));
  const QStringList lines = LogLines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines.first(), "S");
  EXPECT_EQ(window_->StatusText(0), "Listening...");
  EXPECT_TRUE(OpenErrorBoxes().empty());
}

TEST_F(HostSocketTest, ResetByThePeerIsADisconnectNotAnError) {
  StartHost();
  auto peer = LoggedInRawPeer();
  peer->Reset();
  ASSERT_TRUE(WaitUntil([&] { return LastLogLine() == "ServerSocketClientDisconnect"; }));
  EXPECT_EQ(window_->StatusText(0), "Listening...");
  EXPECT_TRUE(OpenErrorBoxes().empty());
  EXPECT_EQ(LogLines().count("ServerSocketClientDisconnect"), 1);
  auto again = LoggedInRawPeer();  // the next client gets in
}

TEST_F(HostSocketTest, RepliesToAPeerThatStopsReadingAreDroppedNotQueued) {
  StartHost();
  auto stuck = LoggedInRawPeer();
  // More replies than the socket buffers of both ends hold (a few MB on loopback). Each
  // command is taken alone, before the next is sent, and gives a known reply.
  constexpr int kCommands = 24000;
  std::size_t replied = 0;
  for (int i = 0; i < kCommands; ++i) {
    std::string command = "Y" + std::to_string(i);
    command.resize(250, 'Y');
    ASSERT_TRUE(stuck->Send(command));
    const std::string reply = (command + " huch, wat dat").substr(0, 255);
    const QDeadlineTimer deadline(2000);
    while (window_->ReplyText() != reply && !deadline.hasExpired())
      QCoreApplication::processEvents();
    ASSERT_EQ(window_->ReplyText(), reply) << "command " << i;
    replied += reply.size();
  }
  // The window still serves at once.
  Child<QPushButton>("bStop")->click();
  EXPECT_TRUE(LastLogLine().startsWith("ok, Stop S")) << LastLogLine().toStdString();
  EXPECT_TRUE(OpenErrorBoxes().empty());
  // What the socket could not take then is gone, not sent later.
  stuck->WaitFor("<everything that is still on its way>", 500);
  EXPECT_GT(stuck->Received().size(), 0u);
  EXPECT_LT(stuck->Received().size() + 1000000, replied);
}

TEST_F(HostSocketTest, StrangerSendingFarMoreThanAnAttemptIsClosedAndTheClientServedOn) {
  StartHost();
  auto client = LoggedInRawPeer();
  auto stranger = RawPeer(port_);
  ASSERT_TRUE(stranger->Connected());
  ASSERT_TRUE(stranger->Send(std::string(ClientServer::kPreLoginReadLimit, 'x')));
  ASSERT_TRUE(stranger->WaitClosed());
  EXPECT_EQ(LastLogLine(), "Verbindung von 127.0.0.1 geschlossen: 4096 Bytes oder mehr vor der "
                           "Anmeldung");
  EXPECT_EQ(window_->StatusText(0), "Listening...");
  EXPECT_TRUE(client->Received().empty()) << "the stranger's bytes were answered";
  ASSERT_TRUE(client->Send("S"));
  EXPECT_TRUE(client->WaitFor(StopReply())) << client->Received();
}

TEST_F(HostSocketTest, LongAttemptBelowTheBoundIsOneAttemptAndTheStrangerStays) {
  StartHost();
  auto stranger = RawPeer(port_);
  ASSERT_TRUE(stranger->Connected());
  ASSERT_TRUE(stranger->Send(std::string(ClientServer::kPreLoginReadLimit - 1, 'x')));
  ASSERT_TRUE(stranger->WaitFor("kein Zugang erlaubt"));
  ASSERT_TRUE(stranger->Send(kPassword));
  EXPECT_TRUE(stranger->WaitFor("kein Zugang erlaubtok, Zugang erlaubt")) << stranger->Received();
}

}  // namespace
}  // namespace hosttest
