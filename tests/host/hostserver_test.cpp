// The host window's network side: login, commands from the client, reports, the server's
// menu items and its errors.
#include <QPushButton>
#include <QSignalSpy>

#include "hostwindow_fixture.h"
#include "positionreport.h"

namespace hosttest {
namespace {

// Starts a real host window on a loopback port, talks to it through socket peers and compares the
// bytes they receive with the window's log, status texts and motor values. A peer collects what it
// receives until it is cleared, so a wait names the whole text so far and thereby also proves the
// order and that nothing extra came. The window has to be started before a peer connects, because
// the port is served from then on. Expected reports are rebuilt from the motor layer's position
// and target, not read from the window.
QByteArray Report(std::int32_t position, std::int32_t target) {
  return QByteArray::fromStdString(testsupport::ReportText(position, target));
}

std::int32_t CurrentPosition() {
  std::int32_t position = 0;
  motinter::ReadPosition(position);
  return position;
}

class AddressTest : public HostWindowTest, public ::testing::WithParamInterface<const char*> {};

// "vorher" stands in the log before the connection, so an empty log afterwards shows that
// connecting cleared it.
TEST_P(AddressTest, ConnectClearsTheLogAndShowsTheDottedAddress) {
  StartHost();
  window_->WriteLn("vorher");
  Peer peer(port_, QHostAddress(QString::fromLatin1(GetParam())));
  ASSERT_TRUE(peer.WaitConnected());
  // Waits for the prefix alone, so that a wrongly written address fails in the comparison below,
  // with both texts shown, and not as a timeout.
  ASSERT_TRUE(WaitUntil([&] { return window_->StatusText(0).startsWith("Connected to: "); }));
  EXPECT_EQ(window_->StatusText(0), "Connected to: 127.0.0.1");
  EXPECT_TRUE(LogLines().isEmpty());
}

// The second value is the IPv4-mapped IPv6 form of the first; both must be shown as the same
// dotted address.
INSTANTIATE_TEST_SUITE_P(Peers, AddressTest, ::testing::Values("127.0.0.1", "::ffff:127.0.0.1"));

// A wrong password leaves the connection open for another attempt. The peer is not cleared in
// between, so the second wait expects both answers joined without a separator.
TEST_F(HostWindowTest, WrongThenRightPasswordAndAttemptsAreNeverLogged) {
  StartHost();
  Peer peer(port_);
  ASSERT_TRUE(peer.WaitConnected());
  peer.Send("falsch");
  ASSERT_TRUE(peer.WaitFor("kein Zugang erlaubt"));
  peer.Send(kPassword);
  ASSERT_TRUE(peer.WaitFor("kein Zugang erlaubtok, Zugang erlaubt"));
  for (const QString& line : LogLines()) {
    EXPECT_FALSE(line.contains("falsch"));
    EXPECT_FALSE(line.contains(kPassword));
  }
}

// Once logged in, the password is an unknown command like any other, and the refusal echoes it.
// The client gets its own bytes back, while the log shows eight stars for the six characters, so
// not even the length can be read there.
TEST_F(HostWindowTest, PasswordSentAgainAfterLoginIsExecutedButNeverLogged) {
  StartHost();
  auto peer = LoggedInPeer();
  peer->Send(kPassword);
  const QByteArray reply = QByteArray(kPassword) + " huch, wat dat";
  ASSERT_TRUE(peer->WaitFor(reply)) << peer->Received().toStdString();
  // A command adds two lines to the log, itself and its reply; mid(size - 2) picks that last pair
  // whatever start-up or login left before it.
  EXPECT_EQ(LogLines().mid(LogLines().size() - 2),
            QStringList({"********", "******** huch, wat dat"}));
  for (const QString& line : LogLines()) EXPECT_FALSE(line.contains(kPassword));
}

TEST_F(HostWindowTest, CommandBeforeLoginIsOnlyAPasswordAttempt) {
  StartHost();
  // Drops what start-up wrote to the port, so that the emptiness check at the end covers the
  // refused command alone.
  module_->ClearPort1Writes();
  // 77 is a marker: a drive command that did run would overwrite it with a target of its own.
  motinter::Target.store(77);
  Peer peer(port_);
  ASSERT_TRUE(peer.WaitConnected());
  peer.Send("L");
  ASSERT_TRUE(peer.WaitFor("kein Zugang erlaubt"));
  EXPECT_TRUE(LogLines().isEmpty());
  EXPECT_EQ(motinter::Target.load(), 77);
  EXPECT_TRUE(module_->Port1Writes().empty());
}

TEST_F(HostWindowTest, SendChangesAndNoChangesSwitchTheOptionAndAnswerOk) {
  StartHost();
  auto peer = LoggedInPeer();
  peer->Send("SendChanges");
  ASSERT_TRUE(peer->WaitFor("ok"));
  EXPECT_TRUE(Item("PositionLaufendSenden")->isChecked());
  EXPECT_EQ(LogLines().mid(LogLines().size() - 2), QStringList({"SendChanges", "ok"}));
  EXPECT_EQ(window_->StatusText(1), "A");

  // Both options are answered with "ok"; without clearing, the next wait would have to expect
  // "okok".
  peer->Clear();
  peer->Send("NoChanges");
  ASSERT_TRUE(peer->WaitFor("ok"));
  EXPECT_FALSE(Item("PositionLaufendSenden")->isChecked());

  // Case matters: anything else goes to the interpreter.
  peer->Clear();
  peer->Send("sendchanges");
  ASSERT_TRUE(peer->WaitFor("sendchanges huch, wat dat"));
  EXPECT_FALSE(Item("PositionLaufendSenden")->isChecked());
}

// The refusal is the 255 kept characters plus the 14 of " huch, wat dat", 269 in all. Cutting that
// to 255 removes exactly the added words, so the reply and both log lines equal the shortened
// command.
TEST_F(HostWindowTest, LongMessageIsCutTo255) {
  StartHost();
  auto peer = LoggedInPeer();
  peer->Send(QByteArray(300, 'X'));
  ASSERT_TRUE(peer->WaitFor(QByteArray(255, 'X')));  // the refusal, cut to 255 as well
  EXPECT_EQ(LogLines().mid(LogLines().size() - 2),
            QStringList({QString(255, 'X'), QString(255, 'X')}));
}

class OptionTest : public HostWindowTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Sets the option by the client's own command, so both parameter values pass through the same
  // path. The "ok" is awaited and cleared, so the tests start with an empty receive buffer.
  std::unique_ptr<Peer> PeerWithOption() {
    auto peer = LoggedInPeer();
    peer->Send(GetParam() ? "SendChanges" : "NoChanges");
    EXPECT_TRUE(peer->WaitFor("ok"));
    peer->Clear();
    return peer;
  }
};

// The answer to a position query is sent with the option on or off. "P" has an empty reply that is
// neither sent nor logged, so the report directly follows the command in the log and is the first
// thing the client receives.
TEST_P(OptionTest, PositionQueryReportReachesTheClient) {
  StartHost();
  auto peer = PeerWithOption();
  peer->Send("P");
  // The motor stands still here, so a position read after sending is the one the report carries.
  const QByteArray report = Report(CurrentPosition(), motinter::Target.load());
  ASSERT_TRUE(peer->WaitFor(report)) << peer->Received().toStdString();
  EXPECT_EQ(LogLines().mid(LogLines().size() - 2), QStringList({"P", QString::fromLatin1(report)}));
  EXPECT_EQ(window_->StatusText(1), "?");
}

// How many running reports a move gives depends on timing, so the expected text is put together
// from the notices that really passed through the window's event queue.
TEST_P(OptionTest, MoveSendsTheReplyFirstAndRunningReportsOnlyWithTheOption) {
  StartHost();
  auto peer = PeerWithOption();
  // Installed after the login and the option command and before the move, so that it records the
  // notices of this move and not those of start-up.
  NoticeSpy spy;
  const std::int32_t target = CurrentPosition() + 8;
  peer->Send(QByteArray::fromStdString("N" + std::to_string(target)));
  // Both conditions are needed: the motion can have ended while its last notices still wait in the
  // event queue, and the 'B' notice shows that they have been delivered. The zero timeout makes
  // the first condition a mere poll, which leaves the event loop free to run.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return motinter::WaitForMotionEnd(std::chrono::milliseconds(0)) && !spy.notices.empty() &&
               spy.notices.back().letter == 'B';
      },
      10000));
  QCoreApplication::processEvents();

  QByteArray expected = QByteArray::fromStdString("ok Goto " + std::to_string(target));
  bool sawRunning = false;
  for (const motinter::MotorNotice& n : spy.notices) {
    // For notices R, R, B the client gets three texts with the option and just the last one
    // without it. The reply "ok Goto ..." precedes them in both cases.
    const bool running = n.letter == 'L' || n.letter == 'R';
    sawRunning |= running;
    if (GetParam() || !running) expected += QByteArray::fromStdString(n.text);
  }
  // Without a running report both parameter values would expect the same bytes, and the test would
  // say nothing about the option.
  EXPECT_TRUE(sawRunning);  // the move did report while the motor ran
  EXPECT_TRUE(peer->WaitFor(expected))
      << peer->Received().toStdString() << "\nexpected " << expected.toStdString();
  EXPECT_EQ(window_->StatusText(1), "B");
}

INSTANTIATE_TEST_SUITE_P(SendChanges, OptionTest, ::testing::Bool());

TEST_F(HostWindowTest, ReplyReachesTheClientBeforeTheReportItsCommandQueued) {
  StartHost();
  auto peer = LoggedInPeer();
  // S posts its stop report while it runs; the reply is handed over at once, so it
  // still arrives first.
  peer->Send("S");
  const std::int32_t position = CurrentPosition();
  // The letter after "Stop" is the state the command met: S for a motor at rest, as here, and R
  // when a move to the right is interrupted.
  const QByteArray expected = "ok, Stop S" + QByteArray::number(position) +
                              Report(position, motinter::Target.load());
  EXPECT_TRUE(peer->WaitFor(expected)) << peer->Received().toStdString();
  EXPECT_EQ(window_->StatusText(1), "S");
}

// Reports have the form "#position,target". The refusal echoes the command and so begins like a
// report itself; sent on, the client could take it for one.
TEST_F(HostWindowTest, ReportTextFromTheClientIsRefusedAndTheReplyNeitherLoggedNorSent) {
  StartHost();
  auto peer = LoggedInPeer();
  peer->Send("#1,2");
  // Nothing is sent that the peer could wait for, so the window's own reply text shows when the
  // command has been handled.
  ASSERT_TRUE(WaitUntil([&] { return window_->ReplyText() == "#1,2 huch, wat dat"; }));
  EXPECT_EQ(LastLogLine(), "#1,2");
  EXPECT_EQ(window_->StatusText(1), "A");
  QTest::qWait(100);  // give a wrongly sent reply the time to arrive
  EXPECT_TRUE(peer->Received().isEmpty()) << peer->Received().toStdString();
}

TEST_F(HostWindowTest, SecondClientMustLogInItselfAndIsAnsweredItself) {
  StartHost();
  auto first = LoggedInPeer();
  window_->WriteLn("vorher");
  Peer second(port_);
  ASSERT_TRUE(second.WaitConnected());
  // Connecting clears the log, so the vanished "vorher" tells that the host has taken the second
  // connection and not merely that the system completed it.
  ASSERT_TRUE(WaitUntil([&] { return LogLines().isEmpty(); }));
  EXPECT_EQ(window_->StatusText(0), "Connected to: 127.0.0.1");

  motinter::Target.store(77);
  second.Send("L");
  ASSERT_TRUE(second.WaitFor("kein Zugang erlaubt"));
  EXPECT_EQ(motinter::Target.load(), 77);
  EXPECT_TRUE(LogLines().isEmpty());

  second.Send(kPassword);
  ASSERT_TRUE(second.WaitFor("kein Zugang erlaubtok, Zugang erlaubt"));
  second.Send("X");
  ASSERT_TRUE(second.WaitFor("kein Zugang erlaubtok, Zugang erlaubt??"));
  // Exactly two lines: neither the refused "L" nor the password left a trace in the log.
  EXPECT_EQ(LogLines(), QStringList({"X", "??"}));
  QTest::qWait(100);  // give a wrongly sent answer the time to arrive
  EXPECT_TRUE(first->Received().isEmpty()) << first->Received().toStdString();
}

// An idle stranger that connects first learns nothing: the user's grant, replies and
// reports go to the user. Reports go to the client that logged in first; a second
// logged-in connection gets the replies to its own commands, and the reports once the
// first has gone.
TEST_F(HostWindowTest, StrangerConnectedFirstIsSentNothingAndReportsGoToTheFirstLogin) {
  StartHost();
  Peer stranger(port_);
  ASSERT_TRUE(stranger.WaitConnected());
  // The order of these two logins decides who receives the reports, so the first grant must have
  // arrived before the second peer connects.
  auto user = LoggedInPeer();  // waits for its own grant
  auto second = LoggedInPeer();

  user->Send("S");
  std::int32_t position = CurrentPosition();
  const QByteArray stopped = "ok, Stop S" + QByteArray::number(position) +
                             Report(position, motinter::Target.load());
  ASSERT_TRUE(user->WaitFor(stopped)) << user->Received().toStdString();

  // The second one's reply goes to it; the report of its stop to the client.
  second->Send("S");
  // An exact match: the second peer has its reply but not the report, which the next wait finds at
  // the first peer.
  ASSERT_TRUE(second->WaitFor("ok, Stop S" + QByteArray::number(position)))
      << second->Received().toStdString();
  ASSERT_TRUE(user->WaitFor(stopped + Report(position, motinter::Target.load())))
      << user->Received().toStdString();

  // A local stop reports to the client alone.
  Child<QPushButton>("bStop")->click();
  const QByteArray report = Report(position, motinter::Target.load());
  // The received text has grown to its own reply and report, then the report of the second peer's
  // stop, then that of the local one. The position does not change in between, so one report text
  // serves for both.
  ASSERT_TRUE(user->WaitFor(stopped + report + report)) << user->Received().toStdString();

  // With the first login gone, the second one is the client.
  user->Close();
  // The host must have handled the disconnect before the button is clicked; until then the reports
  // still belong to the first login.
  ASSERT_TRUE(WaitUntil([&] { return LastLogLine() == "ServerSocketClientDisconnect"; }));
  Child<QPushButton>("bStop")->click();
  // The leading reply is still there from the second peer's own stop. The click adds the report
  // alone, since the reply to a local command goes to no client.
  ASSERT_TRUE(second->WaitFor("ok, Stop S" + QByteArray::number(position) + report))
      << second->Received().toStdString();

  QTest::qWait(100);  // give a wrongly sent text the time to arrive
  EXPECT_TRUE(stranger.Received().isEmpty()) << stranger.Received().toStdString();
}

TEST_F(HostWindowTest, DisconnectLogsListensAgainAndEndsThatLogin) {
  StartHost();
  auto first = LoggedInPeer();
  // Connects without logging in, to show later that a login belongs to its connection and is not
  // inherited when the first client leaves.
  Peer second(port_);
  ASSERT_TRUE(second.WaitConnected());
  ASSERT_TRUE(WaitUntil([&] { return LogLines().isEmpty(); }));

  first->Close();
  ASSERT_TRUE(WaitUntil([&] { return LastLogLine() == "ServerSocketClientDisconnect"; }));
  // The status goes back to listening although the second connection is still open.
  EXPECT_EQ(window_->StatusText(0), "Listening...");
  EXPECT_TRUE(window_->IsListening());

  // The second connection is now the client, and it has not logged in.
  second.Send("P");
  ASSERT_TRUE(second.WaitFor("kein Zugang erlaubt"));
  second.Send(kPassword);
  ASSERT_TRUE(second.WaitFor("kein Zugang erlaubtok, Zugang erlaubt"));
}

// The menu item works as a switch: while listening it stops the server and drops the client,
// otherwise it starts listening again.
TEST_F(HostWindowTest, AbbrechenTwiceStopsThenStartsListening) {
  StartHost();
  auto peer = LoggedInPeer();
  Item("Disconnect1")->trigger();
  EXPECT_EQ(LastLogLine(), "Disconnect clicked");
  EXPECT_FALSE(window_->IsListening());
  EXPECT_FALSE(Item("ListenItem")->isChecked());
  EXPECT_EQ(window_->StatusText(0), "");
  ASSERT_TRUE(peer->WaitClosed());
  // Turns the event loop a little longer, so that a disconnect handled by mistake would have
  // reached the log by now.
  QTest::qWait(50);
  EXPECT_FALSE(LogLines().contains("ServerSocketClientDisconnect"));  // no disconnect handling
  EXPECT_EQ(window_->StatusText(0), "");

  Item("Disconnect1")->trigger();
  // The two lines are adjacent, so neither the closed connection nor the renewed listening wrote
  // anything between them.
  EXPECT_EQ(LogLines().mid(LogLines().size() - 2),
            QStringList({"Disconnect clicked", "Disconnect clicked"}));
  EXPECT_TRUE(window_->IsListening());
  EXPECT_TRUE(Item("ListenItem")->isChecked());
  EXPECT_EQ(window_->StatusText(0), "Listening...");
  auto again = LoggedInPeer();  // a new client gets in
}

TEST_F(HostWindowTest, PortInUseShowsTheErrorAndTheHostCarriesOn) {
  QTcpServer occupant;
  // The port has to be taken before the host starts, since the host tries to listen during its
  // start-up.
  ASSERT_TRUE(occupant.listen(QHostAddress::Any, quint16(port_)));
  StartHost();
  EXPECT_FALSE(window_->IsListening());
  EXPECT_FALSE(Item("ListenItem")->isChecked());
  const auto boxes = OpenErrorBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The wording comes from the system and varies, so the test asks for some text and for the same
  // text in the log.
  EXPECT_FALSE(boxes.front()->text().isEmpty());
  EXPECT_TRUE(LogLines().contains(boxes.front()->text()));
  boxes.front()->close();

  // Once the port is free, choosing "&Lauschen" starts the server.
  occupant.close();
  Item("ListenItem")->trigger();
  EXPECT_TRUE(window_->IsListening());
  auto peer = LoggedInPeer();
}

TEST_F(HostWindowTest, PortBeyond16BitsIsRefusedNotCut) {
  // 70000 - 65536 = 4464 is what a plain conversion to 16 bits would leave.
  StartHost("[IP]\nPORT=70000\nPassword=x\n[USB]\nDevice=sim\n");
  EXPECT_FALSE(window_->IsListening());  // cut to 16 bits it would listen on 4464
  EXPECT_FALSE(Item("ListenItem")->isChecked());
  const auto boxes = OpenErrorBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes.front()->text(), "The port 70000 is out of range");
  EXPECT_EQ(LastLogLine(), "The port 70000 is out of range");
}

// With port 0 the system picks a free port, so the configuration no longer tells the user where to
// connect; the log and the title have to.
TEST_F(HostWindowTest, PortZeroLogsAndShowsThePortTheSystemChose) {
  StartHost("[IP]\nPORT=0\nPassword=" + std::string(kPassword) + "\n[USB]\nDevice=sim\n");
  ASSERT_TRUE(window_->IsListening());
  const int bound = window_->ListeningPort();
  ASSERT_GT(bound, 0);
  EXPECT_TRUE(LogLines().contains(QString("PORT=0: lausche auf Port %1").arg(bound)))
      << LogLines().join('\n').toStdString();
  EXPECT_TRUE(window_->windowTitle().endsWith(QString("Port %1").arg(bound)))
      << window_->windowTitle().toStdString();
  // Peers connect to port_, which still holds the fixture's own choice and not the port the host
  // got.
  port_ = bound;
  auto peer = LoggedInPeer();  // reachable on the port that was shown
}

TEST_F(HostWindowTest, ConfiguredPortIsShownAsBeforeAndNotLoggedAgain) {
  StartHost();
  EXPECT_EQ(window_->ListeningPort(), port_);
  EXPECT_TRUE(window_->windowTitle().endsWith(QString("Port %1").arg(port_)));
  for (const QString& line : LogLines()) EXPECT_FALSE(line.contains("lausche auf Port"));
}

TEST_F(HostWindowTest, CommandWithALineBreakIsLoggedAsOneEscapedLine) {
  StartHost();
  auto peer = LoggedInPeer();
  // One message is one command even with a break in it. Unescaped, the part after the break would
  // stand in the log like a separate entry with its own time and a granted login.
  peer->Send("X\n2026-12-22T03:19:21.931 ok, Zugang erlaubt");
  ASSERT_TRUE(peer->WaitFor("X\n2026-12-22T03:19:21.931 ok, Zugang erlaubt huch, wat dat"))
      << peer->Received().toStdString();  // the client still gets its bytes back
  const QStringList lines = LogLines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines.mid(lines.size() - 2),
            QStringList({"X\\x0A2026-12-22T03:19:21.931 ok, Zugang erlaubt",
                         "X\\x0A2026-12-22T03:19:21.931 ok, Zugang erlaubt huch, wat dat"}));
}

TEST_F(HostWindowTest, ExitClosesServerAndWindow) {
  StartHost();
  auto peer = LoggedInPeer();
  QSignalSpy closed(window_.get(), &TMotorForm::Closed);
  Item("Exit1")->trigger();
  // The menu action closes the window before it returns, so these checks need no waiting; the peer
  // learns of the close through the event loop and does.
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(window_->IsListening());
  EXPECT_EQ(DeviceHandle.load(), kInvalidDeviceHandle);
  EXPECT_TRUE(peer->WaitClosed());
}

}  // namespace
}  // namespace hosttest
