// tarvex's web port as a program on its simulated module: off unless [WEB] Port is set
// (no port listens beyond the client port), on loopback when it is; and a logged-in
// client is served byte for byte as without it while a page watches, and holds control.
#include <QNetworkRequest>
#include <QtNetwork/qtnetworkglobal.h>  // QT_CONFIG(ssl)
#if QT_CONFIG(ssl)
#include <QSslCertificate>
#include <QSslSocket>
#endif
#include <QWebSocket>
#include <filesystem>
#include <set>
#include <vector>

#include "hostprocess_fixture.h"
#include "qt_loopback.h"

namespace hostprocess {
namespace {

// Every address, as /proc shows a dual-stack listener's.
constexpr const char* kAnyAddress = "00000000000000000000000000000000";

// The TCP ports process `pid` listens on, each with its local address as /proc shows it
// (e.g. "0100007F" for 127.0.0.1).
std::set<std::pair<std::string, int>> ListeningPorts(qint64 pid) {
  std::set<std::string> inodes;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::set<std::pair<std::string, int>> ports;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, skip, inode;
      fields >> slot >> local >> remote >> state;
      for (int i = 0; i < 5; ++i) fields >> skip;
      fields >> inode;
      if (state != "0A" || inodes.count(inode) == 0) continue;  // 0A: listening
      const std::size_t colon = local.rfind(':');
      ports.insert({local.substr(0, colon), std::stoi(local.substr(colon + 1), nullptr, 16)});
    }
  }
  return ports;
}

class HostWebTest : public HostProcessFixture {
 protected:
  std::string SimIni(const std::string& extra = "") const { return HostIni("sim") + extra; }

  // tarvex with a web port, tried on fresh ports until one is had.
  void StartHostWithWeb(const std::string& extraIni = "") {
    for (int attempt = 0; attempt < 10; ++attempt) {
      webPort_ = FreePort();
      ASSERT_NO_FATAL_FAILURE(StartHost(SimIni(extraIni + "[WEB]\nPort=" + std::to_string(webPort_) + "\n")));
      const QString listening = QStringLiteral("Web-Port %1 auf 127.0.0.1").arg(webPort_);
      ASSERT_TRUE(host_->WaitLog(listening)) << host_->Log().toStdString();
      if (!host_->Log().contains(listening + ":")) return;  // no error after it: it listens
      host_.reset();
    }
    FAIL() << "no free web port";
  }

  // A page: logged in with the password, its WebSocket open; what it receives is kept.
  void OpenPage() {
    QTcpSocket login;
    login.connectToHost(QHostAddress::LocalHost, quint16(webPort_));
    ASSERT_TRUE(login.waitForConnected(5000));
    login.write(QByteArray("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 6\r\n\r\n") + kPassword);
    QByteArray answer;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      answer += login.readAll();
      return answer.contains("\r\n\r\n");
    }));
    const qsizetype at = answer.indexOf("sitzung=");
    ASSERT_GE(at, 0) << answer.toStdString();
    page_ = std::make_unique<QWebSocket>(QStringLiteral("http://127.0.0.1:%1").arg(webPort_));
    QObject::connect(page_.get(), &QWebSocket::textMessageReceived,
                     [this](const QString& text) { pageReceived_ << text; });
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(webPort_)));
    request.setRawHeader("Cookie", answer.mid(at, 8 + 32));
    page_->open(request);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return page_->state() == QAbstractSocket::ConnectedState; }));
  }
  bool PageReceived(const QString& part, int ms = 5000) {
    return testsupport::WaitUntil([&] {
      return std::any_of(pageReceived_.begin(), pageReceived_.end(),
                         [&](const QString& text) { return text.contains(part); });
    }, ms);
  }

  // A client's session of commands whose answers do not depend on timing; what it
  // received after each, once nothing more came for a while.
  std::vector<QByteArray> ClientSession() {
    Client client;
    std::vector<QByteArray> received;
    if (!client.Connect(port_)) return received;
    const std::vector<std::pair<QByteArray, QByteArray>> steps = {
        {"falsch", "kein Zugang erlaubt"}, {kPassword, "ok, Zugang erlaubt"},
        {"P", "#"},                        {"NoChanges", "ok"},
        {"X", "??"},                       {"N12x", "huch, wat dat"},
        {"sendchanges", "huch, wat dat"},  {kPassword, "huch, wat dat"},
        {"S", "#"},                        {"SendChanges", "ok"}};
    for (const auto& [text, answer] : steps) {
      client.Send(text);
      client.WaitContains(answer);
      client.WaitUntil([](const QByteArray&) { return false; }, 200);  // anything more
      received.push_back(client.Received());
      client.Received().clear();
      testsupport::WaitUntil([] { return false; }, 1);  // the page's events too
    }
    // A move: its reply and, with running reports on, reports until it ends near 90.
    client.Send("N90");
    client.WaitUntil([](const QByteArray& r) { return r.endsWith(",90") && r.contains("ok Goto 90"); });
    received.push_back(client.Received().left(10));  // "ok Goto 90"
    return received;
  }

  int webPort_ = 0;
  std::unique_ptr<QWebSocket> page_;
  QStringList pageReceived_;
};

TEST_F(HostWebTest, WithoutWebKeysOnlyTheClientPortListensAndWithThemTheWebPortOnLoopback) {
  ASSERT_NO_FATAL_FAILURE(StartHost(SimIni()));
  EXPECT_EQ(ListeningPorts(host_->Pid()), (std::set<std::pair<std::string, int>>{{kAnyAddress, port_}}));
  EXPECT_FALSE(host_->Log().contains("Web"));
  host_.reset();

  ASSERT_NO_FATAL_FAILURE(StartHostWithWeb());
  EXPECT_EQ(ListeningPorts(host_->Pid()),
            (std::set<std::pair<std::string, int>>{{kAnyAddress, port_}, {"0100007F", webPort_}}));
}

TEST_F(HostWebTest, AnAddressThatIsNoneKeepsTheWebPortClosed) {
  ASSERT_NO_FATAL_FAILURE(StartHost(SimIni("[WEB]\nPort=8080\nAddress=localhost.example\n")));
  ASSERT_TRUE(host_->WaitLog("Web-Port 8080: Adresse localhost.example ist keine")) << host_->Log().toStdString();
  EXPECT_EQ(ListeningPorts(host_->Pid()), (std::set<std::pair<std::string, int>>{{kAnyAddress, port_}}));
}

TEST_F(HostWebTest, ALoggedInClientIsServedAsWithoutTheWebPortWhileAPageWatches) {
  ASSERT_NO_FATAL_FAILURE(StartHost(SimIni()));
  const std::vector<QByteArray> without = ClientSession();
  ASSERT_EQ(without.size(), 11u);
  host_.reset();

  ASSERT_NO_FATAL_FAILURE(StartHostWithWeb());
  ASSERT_NO_FATAL_FAILURE(OpenPage());
  ASSERT_TRUE(PageReceived("\"control\":true"));  // none else there: the page controls
  const std::vector<QByteArray> with = ClientSession();
  EXPECT_EQ(with, without);
  for (const QByteArray& text : with) EXPECT_FALSE(text.contains("Web")) << text.toStdString();

  // The page saw the client take control, watched the move, and may not move the shaft.
  EXPECT_TRUE(PageReceived("\"controller\":\"pelmora 127.0.0.1\""));
  EXPECT_TRUE(PageReceived("pelmora 127.0.0.1 angemeldet"));
  EXPECT_TRUE(PageReceived("\"soll\":90"));
  for (const char* move : {"goto 45", "left", "take"}) {
    pageReceived_.clear();
    page_->sendTextMessage(QString::fromLatin1(move));
    EXPECT_TRUE(PageReceived("Nur beobachten: pelmora 127.0.0.1 steuert")) << move;
  }
  EXPECT_FALSE(host_->Log().contains("Goto 45"));
}

TEST_F(HostWebTest, WithStopOnDisconnectThePageInControlLeavingEndsItsMove) {
  ASSERT_NO_FATAL_FAILURE(StartHostWithWeb("[SAFETY]\nStopOnDisconnect=1\n"));
  ASSERT_NO_FATAL_FAILURE(OpenPage());
  ASSERT_TRUE(PageReceived("\"control\":true"));
  page_->sendTextMessage(QStringLiteral("goto 20"));
  ASSERT_TRUE(PageReceived("\"z\":\"L\""));  // under way
  page_->close();
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    return host_->Log().contains(
        QString::fromLatin1("Motor aus: angemeldeter Client hat w\xE4hrend der Fahrt die Verbindung getrennt"));
  })) << host_->Log().toStdString();
  EXPECT_TRUE(host_->Log().contains("Webseite 1 (127.0.0.1): ok Goto 20"));
}

#if QT_CONFIG(ssl)
TEST_F(HostWebTest, UnderTlsTheWebPortShowsTheClientPortsCertificateAndSetsASecureCookie) {
  ASSERT_NO_FATAL_FAILURE(StartHostWithWeb("[TLS]\nOn=1\n"));
  ASSERT_TRUE(host_->Log().contains(QStringLiteral("Web-Port %1 auf 127.0.0.1 (TLS)").arg(webPort_)));
  // The pair kept beside tarvex.ini, the one the client port shows.
  const auto own = QSslCertificate::fromPath(dir_.filePath("tarvex-cert.pem"));
  ASSERT_EQ(own.size(), 1);

  QSslSocket page;
  page.setPeerVerifyMode(QSslSocket::VerifyNone);  // pinned below instead
  page.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(webPort_));
  ASSERT_TRUE(page.waitForEncrypted(5000)) << page.errorString().toStdString();
  EXPECT_EQ(page.peerCertificate(), own.front());
  QSslSocket client;  // the client port shows the same
  client.setPeerVerifyMode(QSslSocket::VerifyNone);
  client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(port_));
  ASSERT_TRUE(client.waitForEncrypted(5000)) << client.errorString().toStdString();
  EXPECT_EQ(client.peerCertificate(), own.front());
  page.write(QByteArray("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 6\r\n\r\n") + kPassword);
  QByteArray answer;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    answer += page.readAll();
    return answer.contains("\r\n\r\n");
  }));
  EXPECT_TRUE(answer.contains("; HttpOnly; SameSite=Strict; Secure")) << answer.toStdString();

  // In the clear the port serves nothing, not even the page.
  QTcpSocket plain;
  plain.connectToHost(QHostAddress::LocalHost, quint16(webPort_));
  ASSERT_TRUE(plain.waitForConnected(5000));
  plain.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray clear;
  testsupport::WaitUntil([&] {
    clear += plain.readAll();
    return plain.state() == QAbstractSocket::UnconnectedState;
  });
  EXPECT_FALSE(clear.contains("HTTP/1.1")) << clear.toStdString();
}
#endif

}  // namespace
}  // namespace hostprocess
