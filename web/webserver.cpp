/*
 * Serves the page's files over HTTP, logs pages in and carries commands and state between them and
 * the host. A connection starts as an entry in requests_, where Read waits for a whole request and
 * then answers through Respond, starts Login or hands the socket to Upgrade. A login that succeeds
 * adds a token to sessions_; the page sends it back as a cookie with /ws, and PageConnected makes
 * the finished handshake an entry in pages_. At most one page is controller_, and none while
 * heldElsewhere_ names a holder. Entries are looked up again by id or socket in every callback,
 * because they may have gone meanwhile.
 */
#include "webserver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>

#include "httprequest.h"
#include "tlsstart.h"
#include "pagemessage.h"
#include "peeraddress.h"
#include "webbackend.h"

namespace {

struct PageFile {
  const char* target;
  const char* resource;
  const char* contentType;
};

// The page's own files; every other target is 404.
constexpr PageFile kFiles[] = {
    {"/", ":/web/index.html", "text/html; charset=utf-8"},
    {"/page.js", ":/web/page.js", "text/javascript; charset=utf-8"},
    {"/page.css", ":/web/page.css", "text/css; charset=utf-8"},
    {"/dialface.png", ":/web/dialface.png", "image/png"},
};

// Nothing but this site's own files, never inside another site's frame.
constexpr char kPageHeaders[] =
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Content-Security-Policy: default-src 'self'; frame-ancestors 'none'; form-action 'self'\r\n";

// A status without a case of its own goes out as 503, so a new one needs its line here.
QByteArray StatusLine(int status) {
  switch (status) {
    case 200: return "200 OK";
    case 204: return "204 No Content";
    case 400: return "400 Bad Request";
    case 403: return "403 Forbidden";
    case 404: return "404 Not Found";
    case 413: return "413 Content Too Large";
    case 431: return "431 Request Header Fields Too Large";
    default: return "503 Service Unavailable";
  }
}

QByteArray Json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Like every message to a page, this is one JSON object whose "t" names its kind.
QByteArray TextMessage(const QString& kind, const QString& text) {
  return Json({{"t", kind}, {"text", text}});
}

}  // namespace

WebServer::WebServer(const WebSettings& settings, WebBackend& backend, QObject* parent)
    : QObject(parent),
      settings_(settings),
      backend_(backend),
      sockets_(QStringLiteral("tarvex"), QWebSocketServer::NonSecureMode) {
  // As members, both servers are destroyed before the QObject base and leave its list of children
  // then, so having this as parent does not delete them twice.
  http_.setParent(this);
  sockets_.setParent(this);
  sockets_.setMaxPendingConnections(kMaxPages);
#if QT_CONFIG(ssl)
  if (settings_.tls) http_.SetTls(settings_.tlsConfiguration);
#endif
  // Under TLS a connection comes only once its handshake is done.
  connect(&http_, &QTcpServer::pendingConnectionAvailable, this, &WebServer::Accept);
  connect(&http_, &ClientListener::HandshakeFailed, this,
          [this](const QHostAddress& peer, const QString& why) {
            backend_.Log("Web-Port: " + HandshakeFailedLine(PeerAddressText(peer), why));
          });
  connect(&sockets_, &QWebSocketServer::newConnection, this, &WebServer::PageConnected);
}

WebServer::~WebServer() { Close(); }

// Cuts only the two signals that belong to the request phase. The destroyed handlers hang on
// lifetime_ and stay, so the socket is still counted until it is gone. The head timer stays too,
// but finds no entry under its id.
void WebServer::Detach(QTcpSocket* socket) {
  disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
  disconnect(socket, &QTcpSocket::disconnected, this, nullptr);
}

// False means that nothing listens: silently for port 0, with a log line when listening fails.
bool WebServer::Start() {
  if (settings_.port == 0) return false;  // no web port: nothing listens
  const std::string where = "Web-Port " + std::to_string(settings_.port) + " auf " +
                            PeerAddressText(settings_.address).toStdString() +
                            (settings_.tls ? " (TLS)" : "");
  if (!http_.listen(settings_.address, settings_.port)) {
    backend_.Log(where + ": " + http_.errorString().toStdString());
    return false;
  }
  backend_.Log(where);
  return true;
}

// Signals are cut before each abort, so no close handler is set off for an entry being cleared.
// The host therefore gets no ControllerLeft from here, but it must be told to forget password
// checks still running. sessions_ stays, so cookies already handed out still count if Start is
// called again.
void WebServer::Close() {
  for (Request& request : requests_) {
    Detach(request.socket);
    if (request.checking) backend_.ForgetPassword(request.id);
    request.socket->abort();
    request.socket->deleteLater();
  }
  requests_.clear();
  for (Page& page : pages_) {
    disconnect(page.socket, nullptr, this, nullptr);
    page.socket->abort();
    page.socket->deleteLater();
  }
  pages_.clear();
  controller_ = nullptr;
  upgrading_.clear();
  http_.close();
}

// ---- Requests ----

void WebServer::Accept() {
  while (QTcpSocket* socket = http_.nextPendingConnection()) {
    // The count covers every socket not yet destroyed: open requests, responses on their way out
    // and upgraded pages. That is why the limit is the sum of both maxima.
    if (openSockets_ >= kMaxHttpConnections + kMaxPages) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++openSockets_;
    // Counted down on destruction, not on disconnect, since a socket outlives its entry in
    // requests_. With lifetime_ as context the lambda cannot run once that member is gone.
    connect(socket, &QObject::destroyed, &lifetime_, [this] { --openSockets_; });
    // Read only peeks, so unread bytes pile up here. The bound must hold the largest accepted
    // request, 4096 + 1024 = 5120 bytes; with less, Read would wait for a body that can never
    // arrive in full.
    socket->setReadBufferSize(qint64(web::kMaxRequestHead + web::kMaxRequestBody));
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Request request;
    request.socket = socket;
    request.id = nextRequest_++;
    request.peer = PeerAddressText(socket->peerAddress());
    // The lambdas keep the id rather than a reference, which would dangle once the entry is
    // erased.
    const quint64 id = request.id;
    requests_.push_back(request);
    connect(socket, &QTcpSocket::readyRead, this, [this, id] { Read(id); });
    // Queued, so that a disconnect noticed inside a socket call does not erase the entry under the
    // code that made the call.
    connect(socket, &QTcpSocket::disconnected, this, [this, id] { DropRequest(id); },
            Qt::QueuedConnection);
    // A head that takes longer is no browser's.
    QTimer::singleShot(kHeadTimeout, socket, [this, id] { DropRequest(id); });
    // Bytes that came before readyRead was connected raise no further signal by themselves, so
    // they are read here.
    if (socket->bytesAvailable() > 0) Read(id);
  }
}

WebServer::Request* WebServer::FindRequest(quint64 id) {
  for (Request& request : requests_)
    if (request.id == id) return &request;
  return nullptr;
}

// Does nothing once Respond or Upgrade has taken the entry, which is how a late timer or
// disconnect ends. The timer runs on after the head is complete, so it also ends a request that
// still waits for its body or its password answer.
void WebServer::DropRequest(quint64 id) {
  const auto it = std::find_if(requests_.begin(), requests_.end(),
                               [id](const Request& r) { return r.id == id; });
  if (it == requests_.end()) return;
  Detach(it->socket);
  if (it->checking) backend_.ForgetPassword(id);
  it->socket->abort();
  it->socket->deleteLater();
  requests_.erase(it);
}

// Runs again for each arrival and parses from the first byte every time, as nothing has been taken
// from the socket. Respond and Upgrade erase the entry, so `request` must not be used after
// either.
void WebServer::Read(quint64 id) {
  Request* request = FindRequest(id);
  if (request == nullptr || request->checking) return;  // one request per connection
  QTcpSocket* socket = request->socket;
  // Peeked, not read: an upgrade goes to the WebSocket server with its head unread.
  const QByteArray received = socket->peek(socket->bytesAvailable());
  const web::RequestHead head =
      web::ReadRequestHead(std::string_view(received.constData(), std::size_t(received.size())));
  switch (head.status) {
    case web::HeadStatus::Incomplete: return;
    case web::HeadStatus::TooLarge:
      Respond(*request, head.request.contentLength > 0 ? 413 : 431, {}, {}, {});
      return;
    case web::HeadStatus::Bad: Respond(*request, 400, {}, {}, {}); return;
    case web::HeadStatus::Complete: break;
  }
  const web::HttpRequest& http = head.request;
  if (http.method == "POST" && http.target == "/login") {
    // Example: a head of 120 bytes with a Content-Length of 8 needs 128 bytes, and the password is
    // the 8 bytes from offset 120.
    const qint64 total = qint64(head.headLength + http.contentLength);
    if (received.size() < total) return;  // the body is still on its way
    Login(id, received.mid(qsizetype(head.headLength), qsizetype(http.contentLength)));
    return;
  }
  if (http.method == "GET" && http.target == "/ws" && http.upgradeWebSocket) {
    // Only this site's own page, with a session that logged in.
    const QString scheme = settings_.tls ? QStringLiteral("https://") : QStringLiteral("http://");
    const bool sameSite = !http.host.empty() && QString::fromStdString(http.origin) ==
                                                   scheme + QString::fromStdString(http.host);
    const bool known = !http.session.empty() &&
                       std::find(sessions_.begin(), sessions_.end(), http.session) != sessions_.end();
    if (!sameSite || !known) {
      Respond(*request, 403, {}, "text/plain; charset=utf-8", "kein Zugang erlaubt");
      return;
    }
    // Handshakes still under way count as pages, or several started together could pass the limit.
    if (int(pages_.size() + upgrading_.size()) >= kMaxPages) {
      Respond(*request, 503, {}, "text/plain; charset=utf-8", "zu viele Seiten verbunden");
      return;
    }
    Upgrade(*request, http.session);
    return;
  }
  if (http.method == "GET" && http.contentLength == 0) {
    for (const PageFile& file : kFiles) {
      // The target is compared whole, so "/page.js?1" is not found. It only selects a row and
      // never becomes part of a resource path.
      if (http.target != file.target) continue;
      QFile resource(QString::fromLatin1(file.resource));
      if (!resource.open(QIODevice::ReadOnly)) break;
      Respond(*request, 200, kPageHeaders, file.contentType, resource.readAll());
      return;
    }
  }
  Respond(*request, 404, {}, "text/plain; charset=utf-8", "nicht gefunden");
}

// Answers and ends the connection. `request` is erased on the way, so callers return right after
// it; the id is copied first because the reference dies with the entry. From then on the socket
// looks after its own deletion.
void WebServer::Respond(Request& request, int status, const QByteArray& extraHeaders,
                        const QByteArray& contentType, const QByteArray& body) {
  QByteArray response = "HTTP/1.1 " + StatusLine(status) + "\r\n";
  if (!contentType.isEmpty()) response += "Content-Type: " + contentType + "\r\n";
  response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  response += extraHeaders;
  response += "Connection: close\r\n\r\n";
  response += body;
  QTcpSocket* socket = request.socket;
  const quint64 id = request.id;
  Detach(socket);
  requests_.erase(std::find_if(requests_.begin(), requests_.end(),
                               [id](const Request& r) { return r.id == id; }));
  socket->write(response);
  socket->disconnectFromHost();  // after the response has gone
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  // A peer that does not take the response is not waited for long.
  QTimer::singleShot(kHeadTimeout, socket, [socket] { socket->abort(); });
  // If the socket was already closed, or closed within disconnectFromHost, its disconnected signal
  // came before the connection above and would never delete it.
  if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
}

void WebServer::Login(quint64 id, const QByteArray& body) {
  Request* request = FindRequest(id);
  // Set before the gate is asked, because the answer may come within that very call. It also keeps
  // Read from starting a second check when more bytes arrive.
  request->checking = true;
  // The host's password is 8-bit text; a page sends UTF-8. A character beyond Latin-1
  // cannot be in the password: such an attempt starts with a NUL byte, which no password
  // read from the configuration holds, so it fails through the gate like any other.
  const QString text = QString::fromUtf8(body);
  // Example: "ü" is U+00FC and becomes the single byte 0xFC; "€" is U+20AC, beyond 0xFF, and takes
  // the other branch.
  const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
  std::string attempt = latin1 ? text.toLatin1().toStdString()
                               : std::string(1, '\0') + body.toStdString();
  const QString peer = request->peer;
  backend_.CheckPassword(id, peer, std::move(attempt), [this, id, peer](bool matches) {
    // Looked up again, because the answer may come long after Login has returned and the pointer
    // from there may be stale.
    Request* request = FindRequest(id);
    if (request == nullptr) return;  // it closed meanwhile
    request->checking = false;
    if (!matches) {
      backend_.Log("Webseite " + peer.toStdString() + ": Passwort falsch");
      Respond(*request, 403, {}, "text/plain; charset=utf-8", "kein Zugang erlaubt");
      return;
    }
    const QString token = NewSession();
    const QByteArray cookie = "Set-Cookie: " +
                              QByteArray::fromStdString(web::SessionCookieHeader(
                                  token.toStdString(), settings_.tls)) + "\r\n";
    Respond(*request, 204, cookie, {}, {});
  });
}

// Four 32-bit words from the system's generator are 16 bytes, thus 32 lower-case hexadecimal
// digits. That is the form IsSessionToken demands, so the two must change together.
QString WebServer::NewSession() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  const QString token =
      QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
  sessions_.push_back(token.toStdString());
  // The oldest login gives way. Its open pages stay connected, since a session is looked at only
  // when a WebSocket is requested.
  if (sessions_.size() > kMaxSessions) sessions_.pop_front();
  return token;
}

void WebServer::Upgrade(Request& request, const std::string& session) {
  QTcpSocket* socket = request.socket;
  const quint64 id = request.id;
  Detach(socket);
  requests_.erase(std::find_if(requests_.begin(), requests_.end(),
                               [id](const Request& r) { return r.id == id; }));
  // The WebSocket server gives back a QWebSocket and not this socket, so the peer's address and
  // port serve to recognise the connection in PageConnected.
  const auto key = std::make_pair(socket->peerAddress().toString(), socket->peerPort());
  // Entered before the handover: PageConnected drops any socket whose key it does not find. The
  // destroyed handler clears up after a failed handshake and finds nothing after a successful one.
  upgrading_[key] = session;
  // A handshake that fails ends the socket; its entry goes with it.
  connect(socket, &QObject::destroyed, &lifetime_, [this, key] { upgrading_.erase(key); });
  sockets_.handleConnection(socket);
}

// ---- Pages ----

void WebServer::PageConnected() {
  while (QWebSocket* socket = sockets_.nextPendingConnection()) {
    const auto key = std::make_pair(socket->peerAddress().toString(), socket->peerPort());
    // Checks and claims in one step: erase returns 0 for an unknown key, and a known one stops
    // counting as a handshake just before it becomes a page.
    if (upgrading_.erase(key) == 0) {  // not one this server handed over
      socket->abort();
      socket->deleteLater();
      continue;
    }
    socket->setParent(this);
    // Larger messages are stopped by the WebSocket layer, before they are ever passed on as text.
    socket->setMaxAllowedIncomingMessageSize(web::kMaxPageMessage);
    socket->setMaxAllowedIncomingFrameSize(web::kMaxPageMessage);
    Page page;
    page.socket = socket;
    // The running number keeps names apart when several pages come from the same address.
    page.name = QStringLiteral("Webseite %1 (%2)").arg(nextPage_++).arg(PeerAddressText(socket->peerAddress()));
    pages_.push_back(page);
    // The first page gets control without asking. Later ones watch until they send "take", unless
    // control happens to be free when they connect.
    if (controller_ == nullptr && heldElsewhere_.isEmpty()) controller_ = socket;
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { PageMessage(socket, text); });
    // A binary message is passed on as a text that is no command, so it counts towards the rate
    // limit and is refused like other nonsense.
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray&) { PageMessage(socket, QStringLiteral("\x01")); });
    // Queued: a send may find the page gone while the server walks its list of pages.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { PageClosed(socket); },
            Qt::QueuedConnection);
    backend_.Log(page.name.toStdString() + ": verbunden");
    Page& added = pages_.back();
    QJsonArray lines;
    for (const QString& line : logLines_) lines.append(line);
    // The new page first learns its own name and the recent log, then the last position if there
    // is one. SendWho follows for all pages, as the list has changed for everyone.
    SendTo(added, Json({{"t", "hello"}, {"you", added.name}, {"log", lines}}));
    if (!lastPosition_.isEmpty()) SendTo(added, lastPosition_);
    SendWho();
  }
}

// A null socket matches no page, so looking up controller_ while nobody holds control gives
// nullptr.
WebServer::Page* WebServer::FindPage(QWebSocket* socket) {
  for (Page& page : pages_)
    if (page.socket == socket) return &page;
  return nullptr;
}

void WebServer::PageMessage(QWebSocket* socket, const QString& text) {
  Page* page = FindPage(socket);
  if (page == nullptr) return;
  // The window begins with a page's first message and starts afresh with the first one that comes
  // a second or more later.
  if (!page->window.isValid() || page->window.elapsed() >= 1000) {
    page->window.start();
    page->messagesInWindow = 0;
  }
  if (++page->messagesInWindow > kMaxMessagesPerSecond) {
    // Only the first message over the limit logs and aborts. Others that still arrive before
    // PageClosed runs are dropped without a word.
    if (page->messagesInWindow == kMaxMessagesPerSecond + 1) {
      backend_.Log(page->name.toStdString() + ": zu viele Nachrichten, getrennt");
      socket->abort();
    }
    return;
  }
  const QByteArray bytes = text.toUtf8();
  const auto message = web::ReadPageMessage(std::string_view(bytes.constData(), std::size_t(bytes.size())));
  if (!message) {
    SendTo(*page, TextMessage("refused", QStringLiteral("Nachricht nicht verstanden")));
    return;
  }
  // The commands open to every page are dealt with here and return; what is left needs control,
  // which is checked before the second switch.
  switch (message->command) {
    case web::PageCommand::Stop: backend_.Stop(page->name); return;  // every page may stop
    case web::PageCommand::TakeControl:
      if (!heldElsewhere_.isEmpty()) {
        SendTo(*page, TextMessage("refused", QStringLiteral("Nur beobachten: %1 steuert").arg(heldElsewhere_)));
        return;
      }
      // Another page's control is taken without asking it; SendWho tells the former holder. A page
      // that already has control causes no log line and no message.
      if (controller_ != socket) {
        controller_ = socket;
        // The literal is split because a hexadecimal escape runs on through every hex digit, and
        // the "b" and "e" that follow would be read as part of it.
        backend_.Log(page->name.toStdString() + ": \xFC" "bernimmt die Steuerung");
        SendWho();
      }
      return;
    default: break;
  }
  if (controller_ != socket) {
    // Three cases: another page holds control, a client outside the web port does, or nobody does.
    // In the last the name is empty and the page is told to take control first.
    const Page* holder = FindPage(controller_);
    const QString name = holder != nullptr ? holder->name : heldElsewhere_;
    SendTo(*page, TextMessage("refused", !name.isEmpty()
                                             ? QStringLiteral("Nur beobachten: %1 steuert").arg(name)
                                             : QStringLiteral("Nur beobachten: erst Steuerung übernehmen")));
    return;
  }
  switch (message->command) {
    case web::PageCommand::Goto: backend_.Goto(message->angle, page->name); break;
    case web::PageCommand::Left: backend_.Left(page->name); break;
    case web::PageCommand::Right: backend_.Right(page->name); break;
    default: break;
  }
}

void WebServer::PageClosed(QWebSocket* socket) {
  const auto it = std::find_if(pages_.begin(), pages_.end(),
                               [socket](const Page& p) { return p.socket == socket; });
  if (it == pages_.end()) return;
  backend_.Log(it->name.toStdString() + ": getrennt");
  // Copied, because the entry and its name are gone after the erase, while ControllerLeft still
  // needs it.
  const QString name = it->name;
  pages_.erase(it);
  if (controller_ == socket) {
    // Control does not pass to another open page. It stays free until one sends "take" or a new
    // page connects.
    controller_ = nullptr;
    backend_.ControllerLeft(name);
  }
  socket->deleteLater();
  SendWho();
}

void WebServer::SendTo(Page& page, const QByteArray& json) {
  // A closed page stays in pages_ until its queued PageClosed runs, so sends must pass over it.
  if (page.socket->state() != QAbstractSocket::ConnectedState) return;
  if (page.socket->bytesToWrite() > kMaxUnsent) {
    backend_.Log(page.name.toStdString() + ": liest nicht, getrennt");
    // The abort leaves the entry in place for the queued PageClosed, so the loops over pages_ that
    // call SendTo stay valid.
    page.socket->abort();
    return;
  }
  page.socket->sendTextMessage(QString::fromUtf8(json));
}

void WebServer::SendToAll(const QByteArray& json) {
  for (Page& page : pages_) SendTo(page, json);
}

// Builds one message per page, since "control" differs: with A in control of A and B, both read A
// as "controller", but only A gets true.
void WebServer::SendWho() {
  const Page* holder = FindPage(controller_);
  QJsonArray names;
  for (const Page& page : pages_) names.append(page.name);
  QJsonArray others;
  for (const QString& other : others_) others.append(other);
  for (Page& page : pages_)
    SendTo(page, Json({{"t", "who"},
                       {"pages", names},
                       {"others", others},
                       {"controller", holder != nullptr ? holder->name : heldElsewhere_},
                       {"control", page.socket == controller_}}));
}

// ---- From the host ----

void WebServer::ShowPosition(int position, int target, char letter) {
  // Kept so that a page connecting later shows a position at once instead of waiting for the next
  // one.
  lastPosition_ = Json({{"t", "pos"},
                        {"ist", position},
                        {"soll", target},
                        {"z", QString(QChar::fromLatin1(letter))}});
  SendToAll(lastPosition_);
}

void WebServer::ShowLogLine(const std::string& line) {
  // Host log lines are 8-bit, one byte to a character: 0xFC becomes "ü" here and goes out as UTF-8
  // within the JSON.
  const QString text = QString::fromLatin1(line.data(), qsizetype(line.size()));
  logLines_.push_back(text);
  if (logLines_.size() > kLogLines) logLines_.pop_front();
  SendToAll(Json({{"t", "log"}, {"line", text}}));
}

void WebServer::ShowOtherClients(const QStringList& clients) {
  if (clients == others_) return;  // the host asks often; the pages hear of changes only
  others_ = clients;
  SendWho();
}

// A new holder takes control away from the page that has it, without a ControllerLeft to the host.
// An empty holder only lifts the bar: no page gets control back by itself. In both cases the pages
// are told.
void WebServer::SetControlHeldElsewhere(const QString& holder) {
  if (holder == heldElsewhere_) return;
  heldElsewhere_ = holder;
  if (!holder.isEmpty() && controller_ != nullptr) {
    if (const Page* page = FindPage(controller_))
      backend_.Log(page->name.toStdString() + ": beobachtet, " + holder.toStdString() + " steuert");
    controller_ = nullptr;
  }
  SendWho();
}
