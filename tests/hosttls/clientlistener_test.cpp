// The client port's listener: plain it hands over plain sockets whose bytes pass
// untouched; with TLS only finished encrypted ones (TLS 1.2 or later), and a handshake
// that never completes is ended after the timeout, at most kMaxHandshakes at a time.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <memory>
#include <vector>

#include "clientlistener.h"
#include "qt_loopback.h"
#include "tlstestkit.h"

using namespace std::chrono_literals;
using testsupport::TestIdentity;
using testsupport::WaitUntil;

namespace {

// Drives a real ClientListener over the loopback interface, with the client sockets living in the
// same test thread, so whatever needs network progress is waited for with WaitUntil rather than
// checked straight away. SetUp starts listening first; a test then stays plain or calls ServeTls
// before its first peer connects, and accepted sockets gather in `handed`. Refusals show in two
// places: the HandshakeFailed spy, with the peer's address and a reason text, and
// HandshakesRunning, which must fall back once a handshake is over.
class ClientListenerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, so peers have to ask serverPort() for it.
  void SetUp() override { ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0)); }
  // Takes what the listener hands over.
  void Collect() {
    // Qt emits this signal when a socket has entered the pending queue. The loop drains the queue
    // until it yields null, so several sockets behind one signal are not left lying.
    QObject::connect(&listener, &QTcpServer::pendingConnectionAvailable, &listener, [this] {
      while (QTcpSocket* s = listener.nextPendingConnection()) handed.push_back(s);
    });
  }
  // TLS with a certificate of the test's own and `timeout` for each handshake; what the
  // listener hands over is collected.
  void ServeTls(std::chrono::milliseconds timeout) {
    ASSERT_TRUE(id.ok()) << id.Result().error.toStdString();
    listener.SetTls(id.ServerConfiguration());
    listener.SetHandshakeTimeout(timeout);
    Collect();
  }
  // A peer that connects and says nothing; `closed` turns true when its connection ends.
  void ConnectSilent(QTcpSocket& silent, bool& closed) {
    // Connected before connectToHost, so that even an immediate close is noticed.
    QObject::connect(&silent, &QTcpSocket::disconnected, [&closed] { closed = true; });
    silent.connectToHost(QHostAddress::LocalHost, listener.serverPort());
  }
  TestIdentity id;
  ClientListener listener;
  // In the order of handing over; the fixture does not delete these sockets itself.
  std::vector<QTcpSocket*> handed;
};

TEST_F(ClientListenerTest, PlainHandsOverPlainSocketsAndTheBytesPassAsSent) {
  Collect();
  QTcpSocket peer;
  peer.connectToHost(QHostAddress::LocalHost, listener.serverPort());
  ASSERT_TRUE(WaitUntil([&] { return handed.size() == 1; }));
  EXPECT_EQ(qobject_cast<QSslSocket*>(handed[0]), nullptr);
  // Seven bytes. A lone 0xB0 is not valid UTF-8, so a detour through text decoding would show up
  // as changed bytes.
  peer.write("geheim\xB0");
  QByteArray got;
  // TCP may deliver the text in pieces, so the reads are added up until seven bytes are there.
  ASSERT_TRUE(WaitUntil([&] { got += handed[0]->readAll(); return got.size() >= 7; }));
  EXPECT_EQ(got, QByteArray("geheim\xB0"));
}

TEST_F(ClientListenerTest, TlsHandsOverOnlyFinishedEncryptedConnections) {
  // An ASSERT inside ServeTls leaves only that helper; this wrapper makes its failure end the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(ServeTls(ClientListener::kDefaultHandshakeTimeout));
  QSslSocket peer;
  // The certificate is self-made and no authority vouches for it, so normal verification would
  // break the handshake. The fingerprint comparison further down does the identifying instead.
  peer.setPeerVerifyMode(QSslSocket::VerifyNone);
  peer.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener.serverPort());
  ASSERT_TRUE(WaitUntil([&] { return handed.size() == 1; }));
  auto* ssl = qobject_cast<QSslSocket*>(handed[0]);
  ASSERT_NE(ssl, nullptr);
  EXPECT_TRUE(ssl->isEncrypted());
  // TLS 1.3 has the greater enum value and passes too.
  EXPECT_GE(ssl->sessionProtocol(), QSsl::TlsV1_2);
  EXPECT_EQ(listener.HandshakesRunning(), 0);
  // The two ends finish the handshake at different moments, so the client's side is waited for
  // separately before its view of the certificate is read.
  ASSERT_TRUE(WaitUntil([&] { return peer.isEncrypted(); }));
  EXPECT_EQ(FingerprintText(peer.peerCertificate()), id.Fingerprint());
  peer.write("geheim");
  QByteArray got;
  ASSERT_TRUE(WaitUntil([&] { got += ssl->readAll(); return got.size() >= 6; }));
  EXPECT_EQ(got, QByteArray("geheim"));
}

TEST_F(ClientListenerTest, HandshakeThatNeverCompletesIsEndedAfterTheTimeout) {
  ASSERT_NO_FATAL_FAILURE(ServeTls(300ms));
  QSignalSpy failed(&listener, &ClientListener::HandshakeFailed);
  QTcpSocket silent;
  bool closed = false;
  ConnectSilent(silent, closed);
  // Seeing the count at 1 first gives the later check for 0 its meaning: it was 0 before the peer
  // arrived, too.
  ASSERT_TRUE(WaitUntil([&] { return listener.HandshakesRunning() == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return closed; }, 5000));
  EXPECT_EQ(listener.HandshakesRunning(), 0);
  EXPECT_TRUE(handed.empty());
  ASSERT_EQ(failed.size(), 1);
  // The second signal argument is the reason, which has to name the timeout that was set; the
  // first is the peer's address.
  EXPECT_TRUE(failed[0][1].toString().contains(QStringLiteral("300 ms"))) << failed[0][1].toString().toStdString();
  EXPECT_EQ(failed[0][0].value<QHostAddress>(), QHostAddress(QHostAddress::LocalHost));
}

TEST_F(ClientListenerTest, AbortedHandshakesCloseWithoutAWordAndNeverReachTheServer) {
  // With 30 s per handshake, a close within the 3 s allowed below can only come from
  // AbortHandshakes, not from the timeout.
  ASSERT_NO_FATAL_FAILURE(ServeTls(30s));
  QSignalSpy failed(&listener, &ClientListener::HandshakeFailed);
  QTcpSocket silent;
  bool closed = false;
  ConnectSilent(silent, closed);
  ASSERT_TRUE(WaitUntil([&] { return listener.HandshakesRunning() == 1; }));
  listener.AbortHandshakes();
  // Checked without waiting: the count has to be down when AbortHandshakes returns.
  EXPECT_EQ(listener.HandshakesRunning(), 0);
  ASSERT_TRUE(WaitUntil([&] { return closed; }, 3000));
  // Absence cannot be waited for, so the event loop gets 50 ms in which a late signal or socket
  // could still turn up.
  QTest::qWait(50);
  EXPECT_TRUE(failed.isEmpty());
  EXPECT_TRUE(handed.empty());
  // Handshakes after it are served as before.
  QSslSocket peer;
  peer.setPeerVerifyMode(QSslSocket::VerifyNone);
  peer.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener.serverPort());
  EXPECT_TRUE(WaitUntil([&] { return handed.size() == 1; }));
}

TEST_F(ClientListenerTest, PlainTextInsteadOfAHandshakeIsRefused) {
  ASSERT_NO_FATAL_FAILURE(ServeTls(ClientListener::kDefaultHandshakeTimeout));
  QSignalSpy failed(&listener, &ClientListener::HandshakeFailed);
  QTcpSocket plain;
  plain.connectToHost(QHostAddress::LocalHost, listener.serverPort());
  // The system completes the connection from the listen backlog, so this blocking wait succeeds
  // before the listener has taken the socket.
  ASSERT_TRUE(plain.waitForConnected(5000));
  plain.write("geheim");
  ASSERT_TRUE(WaitUntil([&] { return failed.size() == 1; }));
  EXPECT_TRUE(handed.empty());
  EXPECT_EQ(listener.HandshakesRunning(), 0);
}

TEST_F(ClientListenerTest, BeyondTheHandshakeCapANewConnectionIsClosedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(ServeTls(30s));  // the silent ones stay in their handshakes
  QSignalSpy failed(&listener, &ClientListener::HandshakeFailed);
  std::vector<std::unique_ptr<QTcpSocket>> silent;
  for (int i = 0; i < ClientListener::kMaxHandshakes; ++i) {
    silent.push_back(std::make_unique<QTcpSocket>());
    silent.back()->connectToHost(QHostAddress::LocalHost, listener.serverPort());
  }
  // Every slot must be taken before the extra peer connects, or that peer could get one of them.
  ASSERT_TRUE(WaitUntil([&] { return listener.HandshakesRunning() == ClientListener::kMaxHandshakes; }));
  QTcpSocket extra;
  bool closed = false;
  QObject::connect(&extra, &QTcpSocket::disconnected, [&] { closed = true; });
  extra.connectToHost(QHostAddress::LocalHost, listener.serverPort());
  // The handshake timeout is ten times longer than this wait, so the close is the cap's doing.
  ASSERT_TRUE(WaitUntil([&] { return closed; }, 3000));
  ASSERT_EQ(failed.size(), 1);
  EXPECT_TRUE(failed[0][1].toString().contains(QStringLiteral("TLS-Handshakes laufen")));
  // The refused connection neither counts nor pushes out one that is already waiting.
  EXPECT_EQ(listener.HandshakesRunning(), ClientListener::kMaxHandshakes);

  // One of them leaves: there is room for a real client again.
  silent.front()->abort();
  // The slot becomes free only when the listener notices the disconnect, so the real client must
  // not connect earlier.
  ASSERT_TRUE(WaitUntil([&] { return listener.HandshakesRunning() < ClientListener::kMaxHandshakes; }));
  QSslSocket peer;
  peer.setPeerVerifyMode(QSslSocket::VerifyNone);
  peer.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener.serverPort());
  EXPECT_TRUE(WaitUntil([&] { return handed.size() == 1; }));
}

}  // namespace
