// The host window's client port over TLS ([TLS] On=1): the fingerprint in the log and the
// window, the protocol unchanged inside the channel, and the bounds that hold for plain
// connections holding for encrypted ones too: the password gate, the pre-login read limit,
// the connection cap, the handshake timeout and a client that stops reading. A port that
// cannot have TLS stays closed; with TLS off nothing of it shows.
#include <QElapsedTimer>
#include <QSslSocket>

#include "hostwindow_fixture.h"
#include "tlsidentity.h"

namespace hosttest {
namespace {

// A TLS client of the host that takes its certificate unchecked and keeps what it receives.
class TlsPeer {
 public:
  explicit TlsPeer(int port) {
    socket_.setPeerVerifyMode(QSslSocket::VerifyNone);
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { received_ += socket_.readAll(); });
    QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { closed_ = true; });
    socket_.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(port));
  }
  // A handshake, the process's first among them (it loads the TLS backend), may take a
  // while on a loaded machine.
  bool WaitEncrypted(int ms = 15000) {
    return WaitUntil([this] { return socket_.isEncrypted(); }, ms);
  }
  void Send(const QByteArray& text) {
    socket_.write(text);
    socket_.flush();
  }
  bool WaitFor(const QByteArray& text, int ms = 5000) {
    return WaitUntil([&] { return received_ == text; }, ms);
  }
  bool WaitClosed(int ms = 5000) { return WaitUntil([this] { return closed_; }, ms); }
  QByteArray& Received() { return received_; }
  QSslSocket& Socket() { return socket_; }

 private:
  QSslSocket socket_;
  QByteArray received_;
  bool closed_ = false;
};

class HostTlsTest : public HostWindowTest {
 protected:
  TMotorForm& StartTlsHost(const std::string& tlsLines = "") {
    TMotorForm& window = StartHost(IniText("sim", "[TLS]\nOn=1\n" + tlsLines));
    EXPECT_TRUE(WaitUntil([&] { return !Field("eIst")->text().isEmpty(); }));
    return window;
  }
  std::filesystem::path Dir() const { return std::filesystem::path(dir_.path().toStdString()); }
  // The fingerprint of the pair tarvex keeps beside its file, as the operator's openssl
  // would read it.
  QString FileFingerprint() const {
    const auto certs = QSslCertificate::fromPath(
        QString::fromStdString((Dir() / kOwnCertificateFile).string()), QSsl::Pem);
    return certs.isEmpty() ? QString() : FingerprintText(certs.front());
  }
  int LogCount(const QString& text) const {
    int n = 0;
    for (const QString& line : LogLines()) n += line.contains(text) ? 1 : 0;
    return n;
  }
  std::unique_ptr<TlsPeer> LoggedInTlsPeer() {
    auto peer = std::make_unique<TlsPeer>(port_);
    EXPECT_TRUE(peer->WaitEncrypted());
    peer->Send(kPassword);
    EXPECT_TRUE(peer->WaitFor("ok, Zugang erlaubt"));
    peer->Received().clear();
    return peer;
  }
};

TEST_F(HostTlsTest, FingerprintIsLoggedAndShownAndTheProtocolRunsInside) {
  StartTlsHost();
  const QString fingerprint = FileFingerprint();
  ASSERT_EQ(fingerprint.size(), 95);
  EXPECT_EQ(LogCount("TLS-Fingerabdruck (SHA-256): " + fingerprint), 1);
  QLineEdit* shown = Field("TlsFingerprint");
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(shown->text(), "TLS-Fingerabdruck (SHA-256): " + fingerprint);

  TlsPeer peer(port_);
  ASSERT_TRUE(peer.WaitEncrypted());
  EXPECT_EQ(peer.Socket().sessionProtocol() >= QSsl::TlsV1_2, true);
  EXPECT_EQ(FingerprintText(peer.Socket().peerCertificate()), fingerprint);
  peer.Send("falsch");
  ASSERT_TRUE(peer.WaitFor("kein Zugang erlaubt"));
  peer.Send(kPassword);
  ASSERT_TRUE(peer.WaitFor("kein Zugang erlaubtok, Zugang erlaubt"));
  peer.Received().clear();
  peer.Send("SendChanges");
  EXPECT_TRUE(peer.WaitFor("ok"));
  EXPECT_EQ(LastLogLine(), "ok");
  // The connection cleared the log; the field still shows the fingerprint.
  EXPECT_EQ(LogCount("TLS-Fingerabdruck"), 0);
  EXPECT_EQ(shown->text(), "TLS-Fingerabdruck (SHA-256): " + fingerprint);
}

TEST_F(HostTlsTest, SecondStartKeepsThePairAndItsFingerprint) {
  StartTlsHost();
  const QString first = FileFingerprint();
  window_.reset();
  StartTlsHost();
  EXPECT_EQ(FileFingerprint(), first);
  EXPECT_EQ(LogCount("neues Schl\xFCsselpaar"), 0);
  EXPECT_EQ(Field("TlsFingerprint")->text(), "TLS-Fingerabdruck (SHA-256): " + first);
}

TEST_F(HostTlsTest, PlainClientGetsNoAnswerAndFailedHandshakesAreLoggedOnceUntilOneSucceeds) {
  StartTlsHost();
  auto plainTry = [&] {
    Peer plain(port_);
    EXPECT_TRUE(plain.WaitConnected());
    plain.Send(kPassword);  // the plain protocol's first message, taken as a broken handshake
    EXPECT_TRUE(plain.WaitClosed());
    EXPECT_FALSE(plain.Received().contains("Zugang"));
  };
  plainTry();
  ASSERT_TRUE(WaitUntil([&] { return LogCount("TLS-Verbindung von 127.0.0.1 geschlossen") == 1; }));
  plainTry();
  QTest::qWait(100);
  EXPECT_EQ(LogCount("TLS-Verbindung von 127.0.0.1 geschlossen"), 1);
  {
    TlsPeer good(port_);  // clears the log and lets the next failure be reported
    ASSERT_TRUE(good.WaitEncrypted());
  }
  plainTry();
  EXPECT_TRUE(WaitUntil([&] { return LogCount("TLS-Verbindung von 127.0.0.1 geschlossen") == 1; }));
}

TEST_F(HostTlsTest, HandshakeThatNeverCompletesIsEndedAfterTheTimeout) {
  StartTlsHost();
  QTcpSocket silent;  // connects and never says a word
  bool closed = false;
  QObject::connect(&silent, &QTcpSocket::disconnected, [&] { closed = true; });
  silent.connectToHost(QHostAddress::LocalHost, quint16(port_));
  ASSERT_TRUE(WaitUntil([&] { return silent.state() == QAbstractSocket::ConnectedState; }));
  QElapsedTimer held;
  held.start();
  ASSERT_TRUE(WaitUntil([&] { return closed; }, 9000));
  EXPECT_GE(held.elapsed(), 4000);  // not before its time (5 s, less the connect)
  EXPECT_TRUE(WaitUntil([&] { return LogCount("TLS-Handshake nach 5000 ms nicht beendet") == 1; }));
  // Never a connection of the server: no status change, no login.
  EXPECT_FALSE(window_->StatusText(0).startsWith("Connected to: "));
}

TEST_F(HostTlsTest, StoppingTheServerEndsHandshakesToo) {
  StartTlsHost();
  QTcpSocket silent;
  bool closed = false;
  QObject::connect(&silent, &QTcpSocket::disconnected, [&] { closed = true; });
  silent.connectToHost(QHostAddress::LocalHost, quint16(port_));
  ASSERT_TRUE(WaitUntil([&] { return silent.state() == QAbstractSocket::ConnectedState; }));
  QTest::qWait(50);  // taken into its handshake
  window_->WriteLn("vorher");
  Item("ListenItem")->trigger();  // "&Lauschen" off: every connection closes
  ASSERT_FALSE(window_->IsListening());
  EXPECT_TRUE(WaitUntil([&] { return closed; }, 2000));  // not after the 5 s of the timeout
  QTest::qWait(50);
  EXPECT_EQ(LastLogLine(), "vorher");  // closed by the host: nothing to say
}

TEST_F(HostTlsTest, StrangerStreamingBeforeLoginIsClosedAtTheReadLimit) {
  StartTlsHost();
  TlsPeer stranger(port_);
  ASSERT_TRUE(stranger.WaitEncrypted());
  stranger.Send(QByteArray(8192, 'x'));
  ASSERT_TRUE(stranger.WaitClosed());
  EXPECT_TRUE(WaitUntil([&] {
    return LogCount("geschlossen: 4096 Bytes oder mehr vor der Anmeldung") == 1;
  }));
  EXPECT_FALSE(stranger.Received().contains("ok, Zugang erlaubt"));
}

TEST_F(HostTlsTest, ConnectionsBeyondTheCapAreClosedOverTlsToo) {
  StartTlsHost();
  std::vector<std::unique_ptr<TlsPeer>> open;
  for (int i = 0; i < 16; ++i) {
    open.push_back(std::make_unique<TlsPeer>(port_));
    ASSERT_TRUE(open.back()->WaitEncrypted()) << i;
  }
  ASSERT_TRUE(WaitUntil([&] { return window_->findChildren<QSslSocket*>().size() >= 16; }));
  TlsPeer extra(port_);
  ASSERT_TRUE(extra.WaitClosed());
  EXPECT_TRUE(WaitUntil([&] { return LogCount("Verbindung abgewiesen: schon 16 Verbindungen offen") == 1; }));
  // The ones inside still log in.
  open.front()->Send(kPassword);
  EXPECT_TRUE(open.front()->WaitFor("ok, Zugang erlaubt"));
}

TEST_F(HostTlsTest, ClientThatStopsReadingDoesNotPileUpEncryptedTexts) {
  StartTlsHost();
  auto peer = LoggedInTlsPeer();
  peer->Socket().setReadBufferSize(1);  // stops taking what the host sends
  QObject::disconnect(&peer->Socket(), &QTcpSocket::readyRead, nullptr, nullptr);
  QSslSocket* served = nullptr;
  for (QSslSocket* s : window_->findChildren<QSslSocket*>())
    if (s->state() == QAbstractSocket::ConnectedState) served = s;
  ASSERT_NE(served, nullptr);
  served->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4096);
  for (int i = 0; i < 20000; ++i) {
    motinter::MotorNotice notice;
    notice.letter = 'S';
    notice.text = "#" + std::to_string(i % 360) + ",90";
    window_->PostNotice(notice);
    if (i % 500 == 0) QCoreApplication::processEvents();
  }
  ASSERT_TRUE(WaitUntil([&] {
    QCoreApplication::processEvents();
    return window_->StatusText(1) == "S";
  }));
  QTest::qWait(50);
  // Each report alone takes some 40 bytes once encrypted: all of them would be 800 kB.
  EXPECT_LT(served->encryptedBytesToWrite() + served->bytesToWrite(), 64 * 1024);
}

TEST_F(HostTlsTest, HalfAPairKeepsThePortClosedEvenWhenListeningIsChosenByHand) {
  std::ofstream(Dir() / kOwnCertificateFile) << "left over\n";
  StartTlsHost();
  EXPECT_FALSE(window_->IsListening());
  EXPECT_EQ(LogCount("der Client-Port lauscht nicht"), 1);
  ASSERT_NE(Field("TlsFingerprint"), nullptr);
  EXPECT_TRUE(Field("TlsFingerprint")->text().startsWith(QString::fromLatin1("TLS nicht m\xF6glich")));
  Item("ListenItem")->trigger();  // "&Lauschen" by hand: still no plain port instead
  EXPECT_FALSE(window_->IsListening());
  EXPECT_FALSE(Item("ListenItem")->isChecked());
  EXPECT_EQ(LogCount("der Client-Port lauscht nicht"), 2);
  EXPECT_EQ(window_->ListeningPort(), 0);
}

TEST_F(HostTlsTest, TlsOffShowsNothingOfItAndMakesNoFiles) {
  StartHost();
  EXPECT_EQ(Field("TlsFingerprint"), nullptr);
  EXPECT_EQ(LogCount("TLS"), 0);
  EXPECT_FALSE(std::filesystem::exists(Dir() / kOwnCertificateFile));
  EXPECT_FALSE(std::filesystem::exists(Dir() / kOwnKeyFile));
  auto peer = LoggedInPeer();  // the plain protocol, as ever
  peer->Send("SendChanges");
  EXPECT_TRUE(peer->WaitFor("ok"));
}

}  // namespace
}  // namespace hosttest
