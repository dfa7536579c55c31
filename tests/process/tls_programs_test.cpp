// build/bin/pelmora and build/bin/tarvex, the real programs, with a proxy of the test kit
// between them on loopback: over TLS the recorded bytes hold neither the password nor a
// command nor a reply; a man in the middle with a certificate of its own is refused and
// gets no password; with TLS off the recorded bytes are exactly the plain protocol's.
// pelmora runs on a virtual X server of the test's own, its connect dialog answered by a
// real key press (xdotool); the host's fingerprint is pinned by hand from tarvex's log, as
// an operator does.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "hostprocess_kit.h"
#include "tempdir.h"
#include "tlstestkit.h"

namespace hostprocess {
namespace {

using testsupport::MitmProxy;
using testsupport::RecordingProxy;
using testsupport::TestIdentity;
using testsupport::WaitUntil;

constexpr const char* kSecret = "Kennwort-fuer-den-Motor";

// xdotool with `arguments`; its standard output.
QString XDoTool(const QString& display, const QStringList& arguments) {
  QProcess tool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  tool.setProcessEnvironment(env);
  tool.start("xdotool", arguments);
  if (!tool.waitForFinished(5000)) {
    tool.kill();
    tool.waitForFinished(1000);
  }
  return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

class TlsProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    hostPort_ = FreePort();
    ASSERT_NE(hostPort_, 0);
    const QString runtime = dir_.filePath("runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("XDG_RUNTIME_DIR", runtime);
    env_.remove("WAYLAND_DISPLAY");
    // The virtual X server chooses its display and says which on standard output.
    xvfb_.setProcessEnvironment(env_);
    xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "800x700x24", "-nolisten", "tcp"});
    ASSERT_TRUE(WaitUntil([&] {
      xvfbOut_ += xvfb_.readAllStandardOutput();
      return xvfbOut_.contains('\n') || xvfb_.state() == QProcess::NotRunning;
    }, 15000));
    display_ = ":" + QString::fromLatin1(xvfbOut_).trimmed();
    ASSERT_NE(display_, ":");
    env_.insert("DISPLAY", display_);
  }

  void TearDown() override {
    for (QProcess* p : {&pelmora_, &tarvex_, &xvfb_}) {  // the programs first, the X server last
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(5000)) {
        p->kill();
        p->waitForFinished(2000);
      }
    }
  }

  // tarvex on the simulated module at hostPort_, once it listens; `tlsOn` adds [TLS] On=1.
  void StartTarvex(bool tlsOn) {
    const QString ini = dir_.filePath("tarvex.ini");
    std::ofstream(ini.toStdString(), std::ios::binary)
        << "[IP]\nPORT=" << hostPort_ << "\nPassword=" << kSecret << "\n[USB]\nDevice=sim\n"
        << (tlsOn ? "[TLS]\nOn=1\n" : "");
    QProcessEnvironment env = env_;
    env.insert("TARVEX_INI", ini);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    tarvex_.setProcessEnvironment(env);
    tarvex_.setReadChannel(QProcess::StandardError);  // its log
    tarvex_.start(BuildDir() + "/bin/tarvex");
    ASSERT_TRUE(WaitLog("ok, Motortreiber geladen")) << TarvexLog().toStdString();
  }
  bool WaitLog(const QString& text, int ms = 15000) {
    return WaitUntil([&] { return TarvexLog().contains(text); }, ms);
  }
  QString TarvexLog() {
    tarvexLog_ += QString::fromLatin1(tarvex_.readAllStandardError());
    return tarvexLog_;
  }
  QString LoggedFingerprint() {
    const auto m = QRegularExpression("TLS-Fingerabdruck \\(SHA-256\\): ([0-9A-F:]{95})").match(TarvexLog());
    return m.hasMatch() ? m.captured(1) : QString();
  }

  // pelmora.ini for the host at 127.0.0.1:`port`, then pelmora, its connect dialog answered.
  void StartPelmora(int port, bool tlsOn, const QString& pin = {}) {
    pelmoraIni_ = dir_.filePath("pelmora.ini");
    std::ofstream ini(pelmoraIni_.toStdString(), std::ios::binary);
    ini << "[IP]\nPORT=" << port << "\nPassword=" << kSecret
        << "\nServername=127.0.0.1\nTimeout=3000\n[MOTOR]\nSendchanges=1\n";
    if (tlsOn) ini << "[TLS]\nOn=1\n";
    if (!pin.isEmpty()) ini << "[TLSPINS]\n127.0.0.1:" << port << "=" << pin.toStdString() << "\n";
    ini.close();
    QProcessEnvironment env = env_;
    env.insert("PELMORA_INI", pelmoraIni_);
    env.insert("QT_QPA_PLATFORM", "xcb");
    pelmora_.setProcessEnvironment(env);
    pelmora_.setProcessChannelMode(QProcess::MergedChannels);
    pelmora_.start(BuildDir() + "/bin/pelmora");
    const auto dialog = [&] {
      return XDoTool(display_, {"search", "--onlyvisible", "--name", "^Computer to connect to$"})
          .section('\n', 0, 0);
    };
    QString shown;
    ASSERT_TRUE(WaitUntil([&] {
      shown = dialog();
      return !shown.isEmpty() || pelmora_.state() == QProcess::NotRunning;
    }, 20000));
    ASSERT_FALSE(shown.isEmpty()) << pelmora_.readAll().toStdString();
    // Enter confirms it; on a loaded machine the focus may not have been there yet, so
    // it is pressed again while the dialog stays.
    for (int attempt = 0; attempt < 5 && !shown.isEmpty(); ++attempt) {
      XDoTool(display_, {"windowfocus", "--sync", shown});
      XDoTool(display_, {"key", "--clearmodifiers", "Return"});
      WaitUntil([&] { return dialog().isEmpty(); }, 2000);
      shown = dialog();
    }
    ASSERT_TRUE(shown.isEmpty()) << "the connect dialog stayed";
  }
  bool WindowShown(const QString& name, int ms) {
    return WaitUntil([&] {
      return !XDoTool(display_, {"search", "--onlyvisible", "--name", name}).isEmpty();
    }, ms);
  }
  // pelmora's login is done once its commands after it (P, SendChanges) reach tarvex,
  // which logs the commands of a logged-in client.
  bool WaitLoggedIn() { return WaitLog("SendChanges"); }

  QTemporaryDir dir_;
  int hostPort_ = 0;
  QProcessEnvironment env_;
  QProcess xvfb_, tarvex_, pelmora_;
  QByteArray xvfbOut_;
  QString display_, tarvexLog_, pelmoraIni_;
};

TEST_F(TlsProgramsTest, OverTlsTheWireHoldsNeitherPasswordNorCommandNorReply) {
  ASSERT_NO_FATAL_FAILURE(StartTarvex(true));
  const QString fingerprint = LoggedFingerprint();
  ASSERT_FALSE(fingerprint.isEmpty()) << TarvexLog().toStdString();
  RecordingProxy wire{quint16(hostPort_)};
  ASSERT_NO_FATAL_FAILURE(StartPelmora(wire.Port(), true, fingerprint));
  ASSERT_TRUE(WaitLoggedIn()) << TarvexLog().toStdString();
  QTest::qWait(200);  // the replies on their way back
  EXPECT_EQ(pelmora_.state(), QProcess::Running);  // logged in: no "Passwort falsch" end
  // Both ways a TLS stream (records of type 22, the handshake, first) ...
  ASSERT_GT(wire.toHost.size(), 5);
  ASSERT_GT(wire.toClient.size(), 5);
  EXPECT_EQ(wire.toHost.at(0), '\x16');
  EXPECT_EQ(wire.toClient.at(0), '\x16');
  // ... in which nothing of the protocol shows.
  for (const QByteArray& clear : {QByteArray(kSecret), QByteArray("SendChanges")})
    EXPECT_FALSE(wire.toHost.contains(clear)) << clear.toStdString();
  EXPECT_FALSE(wire.toClient.contains("Zugang erlaubt"));
  EXPECT_FALSE(TarvexLog().contains(kSecret));
}

TEST_F(TlsProgramsTest, ManInTheMiddleIsRefusedAndGetsNoPassword) {
  ASSERT_NO_FATAL_FAILURE(StartTarvex(true));
  const QString fingerprint = LoggedFingerprint();
  ASSERT_FALSE(fingerprint.isEmpty());
  TestIdentity other;
  ASSERT_TRUE(other.ok());
  MitmProxy mitm{other, quint16(hostPort_)};
  ASSERT_NO_FATAL_FAILURE(StartPelmora(mitm.Port(), true, fingerprint));
  // pelmora's message box naming both fingerprints: it saw the other certificate.
  ASSERT_TRUE(WindowShown("^Zertifikat$", 20000))
      << "handshakes at the proxy: " << mitm.clientHandshakes << "\npelmora: "
      << pelmora_.readAll().toStdString() << "\ntarvex: " << TarvexLog().toStdString();
  QTest::qWait(300);
  EXPECT_TRUE(mitm.fromClient.isEmpty()) << mitm.fromClient.toStdString();
  EXPECT_FALSE(TarvexLog().contains("SendChanges"));
  // The pin stays what the operator wrote.
  std::ifstream in(pelmoraIni_.toStdString(), std::ios::binary);
  const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(ini.find(fingerprint.toStdString()), std::string::npos);
  EXPECT_EQ(ini.find(other.Fingerprint().toStdString()), std::string::npos);
}

TEST_F(TlsProgramsTest, WithTlsOffBothProgramsSpeakExactlyThePlainProtocol) {
  ASSERT_NO_FATAL_FAILURE(StartTarvex(false));
  EXPECT_FALSE(TarvexLog().contains("TLS"));
  RecordingProxy wire{quint16(hostPort_)};
  ASSERT_NO_FATAL_FAILURE(StartPelmora(wire.Port(), false));
  ASSERT_TRUE(WaitLoggedIn()) << TarvexLog().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return wire.toClient.endsWith("ok"); }));
  QTest::qWait(200);
  // The password, then P and SendChanges (which may arrive as one text): nothing else.
  EXPECT_EQ(wire.toHost, QByteArray(kSecret) + "P" + "SendChanges");
  // The login's answer, the position report the P asked for, the ok of SendChanges.
  EXPECT_TRUE(QRegularExpression("^ok, Zugang erlaubt#-?\\d+,-?\\d+ok$")
                  .match(QString::fromLatin1(wire.toClient))
                  .hasMatch())
      << wire.toClient.toStdString();
  EXPECT_FALSE(std::filesystem::exists(dir_.filePath("tarvex-cert.pem").toStdString()));
}

}  // namespace
}  // namespace hostprocess
