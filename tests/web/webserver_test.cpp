// The web port's server against loopback peers: raw HTTP requests and Qt's own
// WebSocket client, with a backend that records what the server asks of the host.
#include <gtest/gtest.h>

#include <QNetworkRequest>
#include <QTcpSocket>
#include <QWebSocket>
#include <memory>
#include <string>
#include <vector>

#include "qt_loopback.h"
#include "webbackend.h"
#include "webserver.h"

namespace {

using testsupport::WaitUntil;

// Answers a password check inside the call itself and appends passwords, commands and log lines to
// plain vectors. The tests send something, wait until a vector has grown, and compare its content.
class RecordingHost : public WebBackend {
 public:
  void CheckPassword(quint64, const QString&, std::string password,
                     std::function<void(bool)> answer) override {
    attempts.push_back(password);
    // The callback runs before CheckPassword returns, so the server has to cope with an immediate
    // answer. The second accepted password is two bytes long: g and the Latin-1 byte E4 for ä.
    answer(password == "geheim" || password == "g\xE4");
  }
  // No attempt stays pending here, because CheckPassword has already answered it, so there is
  // nothing to drop.
  void ForgetPassword(quint64) override {}
  void Goto(int degrees, const QString& who) override { Said("goto " + std::to_string(degrees), who); }
  void Stop(const QString& who) override { Said("stop", who); }
  void Left(const QString& who) override { Said("left", who); }
  void Right(const QString& who) override { Said("right", who); }
  void Log(const std::string& line) override { log.push_back(line); }

  void Said(const std::string& what, const QString& who) { commands.push_back(what + " " + who.toStdString()); }
  std::vector<std::string> attempts, commands, log;
};

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A port that was free when asked for can be taken by the time Start listens on it. A failed
    // start therefore discards the server and tries again with a new port, up to 20 times.
    for (int attempt = 0; attempt < 20 && !server_; ++attempt) {
      WebSettings settings;
      settings.port = quint16(testsupport::FreePort());
      server_ = std::make_unique<WebServer>(settings, host_);
      if (!server_->Start()) server_.reset();
    }
    // A fatal failure in SetUp keeps the test body from running, so the tests can use server_
    // without checking it.
    ASSERT_TRUE(server_);
  }

  QString Origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_->Port()); }

  // One request; the server's whole answer, read until it closes the connection.
  QByteArray Exchange(const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server_->Port());
    // No connection gives an empty answer, on which the callers' startsWith checks fail.
    if (!WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; })) return {};
    socket.write(request);
    QByteArray answer;
    // The condition also collects the bytes, so reading goes on during the wait. If the server
    // does not close in time, the caller gets what has arrived so far.
    WaitUntil([&] {
      answer += socket.readAll();
      return socket.state() == QAbstractSocket::UnconnectedState;
    });
    return answer + socket.readAll();
  }

  QByteArray Login(const QByteArray& password) {
    // Content-Length counts bytes, not characters: "g\xC3\xA4" is two characters but is announced
    // as 3.
    return Exchange("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                    QByteArray::number(password.size()) + "\r\n\r\n" + password);
  }

  // The session cookie's token from a login's answer.
  QByteArray Session() {
    const QByteArray answer = Login("geheim");
    const qsizetype at = answer.indexOf("sitzung=");
    // "sitzung=" has 8 characters, so the token starts at at + 8 and is 32 characters long. An
    // answer without the cookie gives an empty token.
    return at < 0 ? QByteArray() : answer.mid(at + 8, 32);
  }

  // A page's WebSocket with the given session and origin; connected or not after the wait.
  std::unique_ptr<QWebSocket> OpenPage(const QByteArray& session, const QString& origin) {
    // The constructor's argument becomes the Origin header of the handshake, which lets a test
    // pose as a page from another site.
    auto page = std::make_unique<QWebSocket>(origin);
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server_->Port())));
    if (!session.isEmpty()) request.setRawHeader("Cookie", "sitzung=" + session);
    // Connected before open, so that a message sent right after the handshake, such as the hello,
    // is not missed.
    QObject::connect(page.get(), &QWebSocket::textMessageReceived,
                     [this, p = page.get()](const QString& text) { received_[p].push_back(text); });
    page->open(request);
    // An accepted handshake ends in ConnectedState and a refused one in UnconnectedState. Either
    // ends the wait, and the caller checks which it was.
    WaitUntil([&] { return page->state() == QAbstractSocket::ConnectedState ||
                           page->state() == QAbstractSocket::UnconnectedState; });
    return page;
  }

  // Searches everything the page has received since it was opened, so a text that came before this
  // call counts too. It proves that a message came, not when.
  bool Received(QWebSocket* page, const QString& part) {
    return WaitUntil([&] {
      for (const QString& text : received_[page])
        if (text.contains(part)) return true;
      return false;
    });
  }

  // Declared before server_ and so destroyed after it, because the server holds on to this backend
  // for its calls.
  RecordingHost host_;
  std::unique_ptr<WebServer> server_;
  std::map<QWebSocket*, std::vector<QString>> received_;
};

TEST(WebServerOff, ListensOnNoPortUnlessOneIsSet) {
  RecordingHost host;
  WebServer server(WebSettings{}, host);
  // Default settings name no port. Start then returns false and, as the empty log shows, does not
  // report this as an error.
  EXPECT_FALSE(server.Start());
  EXPECT_FALSE(server.IsListening());
  EXPECT_TRUE(host.log.empty());
}

TEST_F(WebServerTest, ServesThePageFilesAndNothingElse) {
  const QByteArray page = Exchange("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(page.contains("Content-Security-Policy: default-src 'self'"));
  EXPECT_TRUE(page.contains("<canvas id=\"dial\""));
  EXPECT_TRUE(Exchange("GET /dialface.png HTTP/1.1\r\n\r\n").contains("Content-Type: image/png"));
  // Besides unknown names, the list has a known file with a query, known paths with the wrong
  // method, and /ws without an upgrade. The same 404 is expected for each, so the answer does not
  // tell these cases apart.
  for (const char* request :
       {"GET /index.html HTTP/1.1\r\n\r\n", "GET /../page.js HTTP/1.1\r\n\r\n",
        "GET /page.js?x=1 HTTP/1.1\r\n\r\n", "GET /etc/passwd HTTP/1.1\r\n\r\n",
        "GET /web/page.js HTTP/1.1\r\n\r\n", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
        "GET /ws HTTP/1.1\r\n\r\n", "GET /login HTTP/1.1\r\n\r\n",
        "DELETE /page.js HTTP/1.1\r\n\r\n"}) {
    SCOPED_TRACE(request);
    EXPECT_TRUE(Exchange(request).startsWith("HTTP/1.1 404 Not Found\r\n"));
  }
  // Bare line feeds do not end a head, so the 5000 bytes after them still count as part of it and
  // exceed its size limit.
  EXPECT_TRUE(Exchange("GET / HTTP/1.1\nHost: x\n\n" + QByteArray(5000, 'a'))
                  .startsWith("HTTP/1.1 431"));
  EXPECT_TRUE(Exchange("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n").startsWith("HTTP/1.1 400"));
}

TEST_F(WebServerTest, LoginChecksThePasswordAndHandsOutAStrictHttpOnlyCookie) {
  const QByteArray refused = Login("falsch");
  EXPECT_TRUE(refused.startsWith("HTTP/1.1 403 Forbidden\r\n"));
  EXPECT_TRUE(refused.endsWith("kein Zugang erlaubt"));
  EXPECT_FALSE(refused.contains("Set-Cookie"));
  const QByteArray accepted = Login("geheim");
  EXPECT_TRUE(accepted.startsWith("HTTP/1.1 204 No Content\r\n"));
  EXPECT_TRUE(QRegularExpression("\r\nSet-Cookie: sitzung=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict\r\n")
                  .match(QString::fromLatin1(accepted)).hasMatch());
  // The page sends UTF-8; the host's password is 8-bit text.
  EXPECT_TRUE(Login("g\xC3\xA4").startsWith("HTTP/1.1 204"));
  // The body bytes C3 A4 reach the host as the single byte E4, so the server converts UTF-8 to
  // Latin-1 before it asks. Three logins make three attempts, in order.
  EXPECT_EQ(host_.attempts, (std::vector<std::string>{"falsch", "geheim", "g\xE4"}));
  // A character beyond Latin-1 can match no password.
  EXPECT_TRUE(Login("\xE2\x82\xAC").startsWith("HTTP/1.1 403"));
  // The euro sign has no Latin-1 byte, so the host gets the UTF-8 bytes behind a zero byte. The
  // length 4 must be given, since a string built from the bare literal would end at that zero and
  // be empty.
  EXPECT_EQ(host_.attempts.back(), std::string("\0\xE2\x82\xAC", 4));
  // Nor is the password read from anywhere but the body.
  EXPECT_TRUE(Exchange("GET /login?geheim HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 404"));
  // No body is sent at all: the announced length alone brings the refusal.
  EXPECT_TRUE(Exchange("POST /login HTTP/1.1\r\nContent-Length: 2000\r\n\r\n").startsWith("HTTP/1.1 413"));
}

TEST_F(WebServerTest, AWebSocketNeedsASessionAndThisSitesOrigin) {
  const QByteArray session = Session();
  // Without a real token the foreign origin below would be refused for its missing session, and
  // that check would prove nothing.
  ASSERT_EQ(session.size(), 32);
  EXPECT_EQ(OpenPage({}, Origin())->state(), QAbstractSocket::UnconnectedState);
  // 32 times 'a' has the right form for a token, so it is refused because the server never issued
  // it.
  EXPECT_EQ(OpenPage(QByteArray(32, 'a'), Origin())->state(), QAbstractSocket::UnconnectedState);
  EXPECT_EQ(OpenPage(session, QStringLiteral("http://evil.example"))->state(),
            QAbstractSocket::UnconnectedState);
  EXPECT_EQ(server_->PageCount(), 0);
  auto page = OpenPage(session, Origin());
  EXPECT_EQ(page->state(), QAbstractSocket::ConnectedState);
  EXPECT_TRUE(Received(page.get(), "\"t\":\"hello\""));
}

TEST_F(WebServerTest, OnePageControlsTheOthersWatchAndMayStop) {
  const QByteArray session = Session();
  auto first = OpenPage(session, Origin());
  auto second = OpenPage(session, Origin());
  ASSERT_TRUE(WaitUntil([&] { return server_->PageCount() == 2; }));
  EXPECT_TRUE(Received(second.get(), "\"control\":false"));
  second->sendTextMessage("goto 90");
  second->sendTextMessage("left");
  second->sendTextMessage("stop");
  // Messages on one connection arrive in order, so once the stop is here the goto and left before
  // it have been handled. A single command means that neither was passed on.
  ASSERT_TRUE(WaitUntil([&] { return host_.commands.size() == 1; }));
  first->sendTextMessage("goto 91");
  first->sendTextMessage("goto 400");  // out of range: refused, nothing done
  ASSERT_TRUE(WaitUntil([&] { return host_.commands.size() == 2; }));
  EXPECT_TRUE(Received(second.get(), "Nur beobachten: Webseite 1 (127.0.0.1) steuert"));
  EXPECT_TRUE(Received(first.get(), "Nachricht nicht verstanden"));
  second->sendTextMessage("take");
  // Waiting for this message settles that control has changed hands before the next two commands
  // go out on separate connections.
  EXPECT_TRUE(Received(first.get(), "\"controller\":\"Webseite 2 (127.0.0.1)\""));
  second->sendTextMessage("right");
  first->sendTextMessage("left");
  ASSERT_TRUE(WaitUntil([&] { return host_.commands.size() == 3; }));
  // The left from the first page travels on its own connection, so the arrival of right says
  // nothing about it. The pause gives a wrongly accepted left time to show up.
  QTest::qWait(50);
  EXPECT_EQ(host_.commands, (std::vector<std::string>{"stop Webseite 2 (127.0.0.1)", "goto 91 Webseite 1 (127.0.0.1)",
                                                      "right Webseite 2 (127.0.0.1)"}));
  server_->ShowPosition(91, 91, 'B');
  // The log line is Latin-1, where B0 is the degree sign. The page must receive it as proper text.
  server_->ShowLogLine("Ziel 91\xB0");
  EXPECT_TRUE(Received(first.get(), "{\"ist\":91,\"soll\":91,\"t\":\"pos\",\"z\":\"B\"}"));
  EXPECT_TRUE(Received(second.get(), "Ziel 91°"));
  // The page in control leaves: nobody controls until a page takes it.
  second->close();
  EXPECT_TRUE(Received(first.get(), "\"control\":false,\"controller\":\"\""));
  first->sendTextMessage("goto 10");
  // This reply also shows that goto 10 has been handled, so the count of 3 below is final.
  EXPECT_TRUE(Received(first.get(), "erst Steuerung"));
  EXPECT_EQ(host_.commands.size(), 3u);
}

TEST_F(WebServerTest, APageThatFloodsOrSendsTooMuchIsClosed) {
  const QByteArray session = Session();
  auto flood = OpenPage(session, Origin());
  auto big = OpenPage(session, Origin());
  ASSERT_TRUE(WaitUntil([&] { return server_->PageCount() == 2; }));
  // Stop is allowed to a page with or without control, so each message within the limit becomes
  // one command. The command count then equals the limit exactly, and the message after it closes
  // the page.
  for (int i = 0; i < 100; ++i) flood->sendTextMessage("stop");
  EXPECT_TRUE(WaitUntil([&] { return flood->state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(host_.commands.size(), std::size_t(WebServer::kMaxMessagesPerSecond));
  EXPECT_NE(std::find(host_.log.begin(), host_.log.end(),
                      "Webseite 1 (127.0.0.1): zu viele Nachrichten, getrennt"),
            host_.log.end());
  // An overlong message closes the connection, unlike goto 400 in the test above, which is merely
  // answered as not understood.
  big->sendTextMessage(QString(100, 'x'));
  EXPECT_TRUE(WaitUntil([&] { return big->state() == QAbstractSocket::UnconnectedState; }));
  // The client's state and the server's count change in separate events, so the count needs a wait
  // of its own.
  EXPECT_TRUE(WaitUntil([&] { return server_->PageCount() == 0; }));
}

TEST_F(WebServerTest, ConnectionsBeyondTheBoundAreClosedAtOnce) {
  std::vector<std::unique_ptr<QTcpSocket>> open;
  // The bound is the sum of both limits. These connections send nothing, yet they use it up
  // completely.
  for (int i = 0; i < WebServer::kMaxHttpConnections + WebServer::kMaxPages; ++i) {
    open.push_back(std::make_unique<QTcpSocket>());
    open.back()->connectToHost(QHostAddress::LocalHost, server_->Port());
  }
  ASSERT_TRUE(WaitUntil([&] {
    return std::all_of(open.begin(), open.end(),
                       [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; });
  }));
  QTcpSocket extra;
  extra.connectToHost(QHostAddress::LocalHost, server_->Port());
  // The system can complete a connection before the server sees it, so the test waits for the
  // close and not for a failed connect.
  EXPECT_TRUE(WaitUntil([&] { return extra.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(extra.readAll(), QByteArray());
  // The ones within the bound are still served.
  open.front()->write("GET /nothing HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(WaitUntil([&] { return open.front()->bytesAvailable() > 0; }));
  EXPECT_TRUE(open.front()->readAll().startsWith("HTTP/1.1 404"));
}

TEST_F(WebServerTest, APageThatNeverReadsIsDropped) {
  const QByteArray session = Session();
  // A WebSocket handshake by hand, then nothing is ever read.
  QTcpSocket page;
  page.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
  // Without this bound Qt would take in the data during the waits below, and the page would count
  // as one that reads.
  page.setReadBufferSize(1024);  // Qt stops taking from the system beyond it
  page.connectToHost(QHostAddress::LocalHost, server_->Port());
  ASSERT_TRUE(WaitUntil([&] { return page.state() == QAbstractSocket::ConnectedState; }));
  // Written by hand because QWebSocket would read the frames by itself. Session and origin must be
  // valid, or the server would refuse the page before it could fall behind.
  page.write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server_->Port()) +
             "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " + Origin().toLatin1() +
             "\r\nCookie: sitzung=" + session + "\r\n\r\n");
  ASSERT_TRUE(WaitUntil([&] { return server_->PageCount() == 1; }));
  const std::string dropped = "Webseite 1 (127.0.0.1): liest nicht, getrennt";
  EXPECT_TRUE(WaitUntil(
      [&] {
        // Each round sends at least 40,000 characters. The system's buffers swallow the first of
        // them, so the rounds go on until the server notices the backlog, with up to 20 seconds
        // for it.
        for (int i = 0; i < 200; ++i) server_->ShowLogLine(std::string(200, 'x'));
        return std::find(host_.log.begin(), host_.log.end(), dropped) != host_.log.end();
      },
      20000));
  EXPECT_TRUE(WaitUntil([&] { return server_->PageCount() == 0; }));
}

TEST_F(WebServerTest, AHeadThatNeverEndsIsClosedAfterTheHeadTimeout) {
  QTcpSocket slow;
  slow.connectToHost(QHostAddress::LocalHost, server_->Port());
  ASSERT_TRUE(WaitUntil([&] { return slow.state() == QAbstractSocket::ConnectedState; }));
  slow.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // and never the empty line
  const int timeoutMs = int(WebServer::kHeadTimeout.count());
  // The connection must survive half the timeout, which rules out an early close. The second wait
  // then allows a full timeout more, so the close may come up to half a timeout late.
  EXPECT_FALSE(WaitUntil([&] { return slow.state() == QAbstractSocket::UnconnectedState; }, timeoutMs / 2));
  EXPECT_TRUE(WaitUntil([&] { return slow.state() == QAbstractSocket::UnconnectedState; }, timeoutMs));
  EXPECT_TRUE(slow.readAll().isEmpty());  // closed without an answer
}

}  // namespace
