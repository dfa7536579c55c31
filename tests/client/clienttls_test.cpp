// pelmora over TLS ([TLS] On=1) against the test kit's own TLS server: the first
// connection asks whether to trust the fingerprint and pins it; a pin, also one written by
// hand, lets the login go ahead without asking; a different certificate (a man in the
// middle among them) is refused and the password never sent; on the wire between the
// programs neither the password nor a command shows. With TLS off the bytes are the plain
// protocol's.
#include <gtest/gtest.h>

#include <QPushButton>

#include "clientwindowfixture.h"
#include "qt_loopback.h"
#include "tlstestkit.h"

namespace {

using testsupport::MitmProxy;
using testsupport::RecordingProxy;
using testsupport::TestIdentity;
using testsupport::TlsTestServer;
using testsupport::WaitUntil;

constexpr const char* kTrust = "Vertrauen und merken";
const QByteArray kPassword = "Kennwort-fuer-den-Motor";

class ClientTlsTest : public ClientWindowFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hostId.ok()) << hostId.Result().error.toStdString();
    ASSERT_TRUE(otherId.ok());
    server = std::make_unique<TlsTestServer>(hostId);
    server->script = [](const QByteArray& m) {
      return m == kPassword ? QByteArray("ok, Zugang erlaubt") : QByteArray();
    };
  }
  // pelmora.ini for `port` with TLS on, and `pins` lines below [TLSPINS] (none: no section).
  QByteArray TlsIni(int port, const QByteArray& pins = {}, bool tls = true) {
    IniOptions o;
    o.password = kPassword;
    o.port = port;
    o.timeout = 1000;
    QByteArray text = IniText(o) + "[TLS]\nOn=" + (tls ? "1" : "0") + "\n";
    if (!pins.isEmpty()) text += "[TLSPINS]\n" + pins;
    return text;
  }
  QByteArray PinLine(int port, const QString& fingerprint) {
    return "127.0.0.1:" + QByteArray::number(port) + "=" + fingerprint.toLatin1() + "\n";
  }
  void PressOn(const QString& objectName, const QString& caption) {
    answerer->press = [objectName, caption](const SeenDialog& d) {
      return d.objectName == objectName ? caption : QString();
    };
  }
  void StartPressing(const QByteArray& iniText, const QString& trustAnswer) {
    ini = std::make_unique<TempIni>(iniText);
    onBuilt = [this, trustAnswer](TMotorForm&) { PressOn(QStringLiteral("TrustCertificate"), trustAnswer); };
    Start(iniText);
  }
  bool LogHas(const QString& part) {
    for (const QString& line : form->Log()->Lines())
      if (line.contains(part)) return true;
    return false;
  }
  const SeenDialog* Seen(const QString& objectName) {
    for (const SeenDialog& d : answerer->seen)
      if (d.objectName == objectName) return &d;
    return nullptr;
  }

  TestIdentity hostId, otherId;
  std::unique_ptr<TlsTestServer> server;
};

TEST_F(ClientTlsTest, FirstConnectionShowsTheFingerprintAndTrustPinsItThenLogsIn) {
  StartPressing(TlsIni(server->Port()), QString::fromLatin1(kTrust));
  ASSERT_TRUE(WaitUntil([&] { return form->Authorized(); }));
  EXPECT_TRUE(server->stream.startsWith(kPassword));
  const SeenDialog* prompt = Seen(QStringLiteral("TrustCertificate"));
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(prompt->text.contains(hostId.Fingerprint())) << prompt->text.toStdString();
  EXPECT_TRUE(prompt->text.contains(QStringLiteral("127.0.0.1:%1").arg(server->Port())));
  EXPECT_TRUE(ini->Content().contains("[TLSPINS]\n" + PinLine(server->Port(), hostId.Fingerprint())))
      << ini->Content().toStdString();
  // The login goes on as over plain TCP.
  EXPECT_TRUE(WaitUntil([&] { return server->stream.startsWith(kPassword + "P"); }));
}

TEST_F(ClientTlsTest, DeclinedTrustSendsNothingAndPinsNothing) {
  // Heard while the question is up: taken as nothing.
  server->greeting = "ok, Zugang erlaubt#5,6";
  ini = std::make_unique<TempIni>(TlsIni(server->Port()));
  // The host's end of the handshake is done while the question is up: a host that times
  // handshakes out does not drop a user who takes a while to compare the fingerprints.
  bool hostDoneDuringQuestion = false;
  onBuilt = [this, &hostDoneDuringQuestion](TMotorForm&) {
    answerer->press = [this, &hostDoneDuringQuestion](const SeenDialog&) {
      hostDoneDuringQuestion = testsupport::WaitUntil([&] { return server->handshakes > 0; });
      QTest::qWait(100);  // the greeting arrives
      return QStringLiteral("Abbrechen");
    };
  };
  Start(TlsIni(server->Port()));
  ASSERT_TRUE(WaitUntil([&] { return LogHas(QStringLiteral("nicht vertraut")); }));
  QTest::qWait(100);
  EXPECT_TRUE(server->stream.isEmpty());
  EXPECT_FALSE(ini->Content().contains("TLSPINS"));
  EXPECT_FALSE(exitCode.has_value());  // no login timer ran: nothing was tried
  EXPECT_FALSE(form->Authorized());
  EXPECT_EQ(form->IstAngle(), 0);
  EXPECT_TRUE(hostDoneDuringQuestion);
}

// A pin in the forms a person may write it: each lets the login go ahead unasked.
TEST_F(ClientTlsTest, PinWrittenByHandIsAcceptedWithoutAsking) {
  const QString fp = hostId.Fingerprint();
  QString bare = fp;
  bare.remove(u':');
  const QString forms[] = {fp, bare.toLower(), QString(fp).replace(u':', u' ')};
  for (const QString& form_ : forms) {
    SCOPED_TRACE(form_.toStdString());
    server->stream.clear();
    ini.reset();
    StartPressing(TlsIni(server->Port(), PinLine(server->Port(), form_)), QString::fromLatin1(kTrust));
    ASSERT_TRUE(WaitUntil([&] { return form->Authorized(); }));
    EXPECT_TRUE(server->stream.startsWith(kPassword));
    EXPECT_EQ(Seen(QStringLiteral("TrustCertificate")), nullptr);
    form.reset();
  }
}

TEST_F(ClientTlsTest, DifferentCertificateIsRefusedNamingBothFingerprintsAndNoPasswordGoes) {
  const QByteArray pins = PinLine(server->Port(), otherId.Fingerprint());
  StartPressing(TlsIni(server->Port(), pins), QString::fromLatin1(kTrust));
  ASSERT_TRUE(WaitUntil([&] { return answerer->Saw(QStringLiteral("CertificateMismatch")); }));
  const SeenDialog* box = Seen(QStringLiteral("CertificateMismatch"));
  EXPECT_TRUE(box->text.contains(otherId.Fingerprint()));
  EXPECT_TRUE(box->text.contains(hostId.Fingerprint()));
  EXPECT_TRUE(LogHas(QStringLiteral("gemerkt:  ") + otherId.Fingerprint()));
  EXPECT_TRUE(LogHas(QStringLiteral("erhalten: ") + hostId.Fingerprint()));
  EXPECT_TRUE(LogHas(QStringLiteral("Passwort nicht gesendet")));
  EXPECT_EQ(Seen(QStringLiteral("TrustCertificate")), nullptr);  // never offered to re-trust
  QTest::qWait(100);
  EXPECT_TRUE(server->stream.isEmpty());
  EXPECT_TRUE(ini->Content().contains(pins));  // the pin stays as it was
}

TEST_F(ClientTlsTest, PinThatIsNoFingerprintRefusesTheConnection) {
  const QByteArray pins = PinLine(server->Port(), QStringLiteral("AB:CD"));
  StartPressing(TlsIni(server->Port(), pins), QString::fromLatin1(kTrust));
  ASSERT_TRUE(WaitUntil([&] { return answerer->Saw(QStringLiteral("CertificateMismatch")); }));
  EXPECT_TRUE(LogHas(QStringLiteral("gemerkt:  AB:CD")));
  QTest::qWait(100);
  EXPECT_TRUE(server->stream.isEmpty());
}

// The man in the middle shows its own certificate: pinned to the host's, the client
// refuses and the proxy hears nothing; trusted by mistake, it would hear the password (so
// the proxy does pass the traffic on, and the refusal is the client's).
TEST_F(ClientTlsTest, ManInTheMiddleIsRefusedAndHearsNoPassword) {
  MitmProxy mitm(otherId, server->Port());
  StartPressing(TlsIni(mitm.Port(), PinLine(mitm.Port(), hostId.Fingerprint())), QString::fromLatin1(kTrust));
  ASSERT_TRUE(WaitUntil([&] { return answerer->Saw(QStringLiteral("CertificateMismatch")); }));
  QTest::qWait(100);
  EXPECT_TRUE(mitm.fromClient.isEmpty());
  EXPECT_TRUE(server->stream.isEmpty());
  form.reset();

  ini.reset();
  StartPressing(TlsIni(mitm.Port(), PinLine(mitm.Port(), otherId.Fingerprint())), QString::fromLatin1(kTrust));
  ASSERT_TRUE(WaitUntil([&] { return form->Authorized(); }));
  EXPECT_TRUE(mitm.fromClient.startsWith(kPassword));
}

TEST_F(ClientTlsTest, OnTheWireNeitherThePasswordNorACommandShows) {
  RecordingProxy wire(server->Port());
  StartPressing(TlsIni(wire.Port(), PinLine(wire.Port(), hostId.Fingerprint())), QString::fromLatin1(kTrust));
  ASSERT_TRUE(WaitUntil([&] { return form->Authorized(); }));
  ASSERT_TRUE(WaitUntil([&] { return server->stream.contains("SendChanges"); }));
  server->Send("#179,360");
  ASSERT_TRUE(WaitUntil([&] { return form->IstAngle() == 179; }));
  EXPECT_FALSE(wire.toHost.isEmpty());
  EXPECT_FALSE(wire.toHost.contains(kPassword));
  EXPECT_FALSE(wire.toHost.contains("SendChanges"));
  EXPECT_FALSE(wire.toClient.contains("Zugang erlaubt"));
  EXPECT_FALSE(wire.toClient.contains("#179,360"));
}

// With [TLS] On=0 the client speaks the plain protocol: the wire carries the password as
// it is, and a TLS host's port takes no plain password.
TEST_F(ClientTlsTest, OffSpeaksThePlainBytes) {
  RecordingProxy wire(host.Port());
  host.script = [](const QByteArray& m) { return m == kPassword ? QByteArray("ok, Zugang erlaubt") : QByteArray(); };
  StartPressing(TlsIni(wire.Port(), {}, /*tls=*/false), QString::fromLatin1(kTrust));
  ASSERT_TRUE(WaitUntil([&] { return form->Authorized(); }));
  EXPECT_EQ(wire.toHost, kPassword);
  EXPECT_EQ(wire.toClient, QByteArray("ok, Zugang erlaubt"));
  EXPECT_EQ(Seen(QStringLiteral("TrustCertificate")), nullptr);
}

TEST_F(ClientTlsTest, HostWithoutTlsGetsNoPasswordAndTheLogSaysWhy) {
  StartPressing(TlsIni(host.Port()), QString::fromLatin1(kTrust));
  ASSERT_TRUE(WaitUntil([&] { return !host.stream.isEmpty(); }));  // the handshake's hello
  host.Send("kein Zugang erlaubt");  // what a plain host answers to it
  ASSERT_TRUE(WaitUntil([&] { return LogHas(QStringLiteral("TLS: ")); }));
  EXPECT_TRUE(LogHas(QStringLiteral("Error connecting to : 127.0.0.1")));
  EXPECT_FALSE(host.stream.contains(kPassword));
}

// A host that accepts and never answers the handshake: the client gives up after 10 s
// and says so, and nothing was sent in the clear.
TEST_F(ClientTlsTest, HandshakeThatNeverEndsIsGivenUpAfterTenSeconds) {
  StartPressing(TlsIni(host.Port()), QString::fromLatin1(kTrust));
  ASSERT_TRUE(WaitUntil([&] { return host.Connected(); }));
  ASSERT_TRUE(WaitUntil([&] { return LogHas(QStringLiteral("nach 10000 ms nicht beendet")); }, 15000));
  EXPECT_TRUE(WaitUntil([&] { return !host.Connected(); }));
  EXPECT_FALSE(host.stream.contains(kPassword));
}

}  // namespace
