#include "clientserver.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <algorithm>

#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

#include "acceptpause.h"
#include "clientlistener.h"
#include "deadpeer.h"
#include "descriptorroom.h"
#include "latin1.h"
#include "logintexts.h"
#include "motinter.h"
#include "peeraddress.h"
#include "protocol.h"

ClientServer::ClientServer(ClientServerHost& host, const PasswordCheck& password,
                           QObject* parent)
    : QObject(parent), host_(host), password_(password) {
  listener_ = new ClientListener(this);
  // Not newConnection: with TLS that comes also for connections still in their handshake.
  connect(listener_, &QTcpServer::pendingConnectionAvailable, this, &ClientServer::NewConnections);
  connect(listener_, &ClientListener::HandshakeFailed, this, &ClientServer::HandshakeFailed);
  acceptPause_ = new AcceptPause(listener_, [this](const QString& error) {
    SocketError(QStringLiteral("Kann keine Verbindung annehmen: ") + error);
  });
}

ClientServer::~ClientServer() { Stop(); }

// ---- Listening ----

TlsStart ClientServer::SetUpTls(const TlsSettings& settings, const std::filesystem::path& iniDir) {
  TlsStart start = PrepareClientListener(*listener_, settings, iniDir);
  if (!start.listen) closedWhy_ = start.logLines.empty() ? "TLS nicht m\xF6glich" : start.logLines.front();
  return start;
}

bool ClientServer::Listen(int port) {
  if (!closedWhy_.empty()) {
    // Never the clear instead: the operator asked for TLS.
    host_.ServerLog(closedWhy_);
    host_.ServerListenFailed();
    return false;
  }
  port_ = port;
  if (!listener_->isListening()) {
    // A port beyond 16 bits would otherwise be cut to some other port without a word.
    const bool portValid = port >= 0 && port <= 65535;
    if (!portValid || !listener_->listen(QHostAddress::Any, quint16(port))) {
      SocketError(portValid ? listener_->errorString()
                            : QStringLiteral("The port %1 is out of range").arg(port));
      host_.ServerListenFailed();
      return false;
    }
    // Each connection takes a descriptor; an accept refused for want of one would leave
    // the server spinning on the connection it cannot take.
    const int room = DescriptorsLeft() - kSpareDescriptors;
    connectionCap_ = std::clamp<std::size_t>(std::size_t(std::max(room, 1)), 1, kMaxConnections);
    acceptPause_->Watch();
    if (port == 0) {
      // The system chose the port: nobody could reach the host without being told which.
      const int bound = listener_->serverPort();
      host_.ServerLog("PORT=0: lausche auf Port " + std::to_string(bound));
      host_.ServerPortChosen(bound);
    }
  }
  host_.ServerStatus(QStringLiteral("Listening..."));
  return true;
}

void ClientServer::Stop() {
  for (Connection& connection : connections_) Close(connection);
  connections_.clear();
  acceptPause_->Cancel();
  listener_->AbortHandshakes();
  if (listener_->isListening()) listener_->close();
}

bool ClientServer::IsListening() const { return listener_->isListening(); }

int ClientServer::ListeningPort() const {
  return listener_->isListening() ? listener_->serverPort() : 0;
}

void ClientServer::NewConnections() {
  while (QTcpSocket* socket = listener_->nextPendingConnection()) {
    if (!listener_->isListening()) {
      // Its TLS handshake ended after the server stopped, which closed every connection.
      socket->abort();
      socket->deleteLater();
      continue;
    }
    acceptPause_->Accepted();
    handshakeFailLogged_ = false;
    Accept(socket);
  }
}

void ClientServer::HandshakeFailed(const QHostAddress& peer, const QString& why) {
  // Said once until a handshake succeeds again: a stream of strangers must not fill the log.
  if (handshakeFailLogged_) return;
  handshakeFailLogged_ = true;
  host_.ServerLog(HandshakeFailedLine(PeerAddressText(peer), why) +
                  " (weitere bis zum n\xE4" "chsten gelungenen Handshake nicht gemeldet)");
}

void ClientServer::Accept(QTcpSocket* socket) {
  if (connections_.size() >= connectionCap_ || !RoomForAnother(connections_.size())) {
    // The next one is closed at once, without a word; said once until there is room.
    socket->abort();
    socket->deleteLater();
    if (!refusingLogged_)
      host_.ServerLog("Verbindung abgewiesen: schon " + std::to_string(connections_.size()) +
                      " Verbindungen offen");
    refusingLogged_ = true;
    return;
  }
  socket->setParent(this);
  // Small texts go out at once: Nagle's wait would delay a reply and merge it with the
  // report right behind it into one text, which the client cannot tell apart.
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // Until it logs in, a connection is read at most this much per turn.
  socket->setReadBufferSize(qint64(kPreLoginReadLimit));
  if (motinter::StopOnDisconnect.load()) deadpeer::Watch(*socket);
  Connection connection;
  connection.socket = socket;
  connection.id = nextConnectionId_++;
  // Taken now: the socket forgets its peer once the connection closes, and what is
  // still pending of it must count under its own address.
  connection.peer = PeerAddressText(socket->peerAddress());
  const quint64 id = connection.id;
  connect(socket, &QTcpSocket::readyRead, this, [this, id] { Serve(id); });
  // Queued: a send may find the peer gone while a text is still being handled.
  connect(socket, &QTcpSocket::disconnected, this, [this, id] { Disconnected(id); },
          Qt::QueuedConnection);
  connect(socket, &QTcpSocket::errorOccurred, this,
          [this, socket](QAbstractSocket::SocketError error) {
            // A client closing or resetting its end is how a session ends, not a fault.
            if (error != QAbstractSocket::RemoteHostClosedError)
              SocketError(socket->errorString());
          });
  connections_.push_back(std::move(connection));
  host_.ServerAccepted(connections_.back().peer);
  if (socket->bytesAvailable() > 0) Serve(id);
}

// ---- Connections ending ----

void ClientServer::Close(Connection& connection) {
  // Its signals go first: a connection closed here raises no disconnect handling.
  disconnect(connection.socket, nullptr, this, nullptr);
  connection.socket->abort();
  connection.socket->deleteLater();  // it may be the one whose event is running
  connection.socket = nullptr;
  passwordGate_.Forget(connection.id);
}

void ClientServer::End(quint64 connectionId) {
  const auto it =
      std::find_if(connections_.begin(), connections_.end(),
                   [connectionId](const Connection& c) { return c.id == connectionId; });
  if (it == connections_.end()) return;
  const bool loggedIn = it->Authorized;
  Close(*it);
  connections_.erase(it);  // its login ends with it
  if (connections_.size() < connectionCap_) refusingLogged_ = false;
  if (loggedIn) host_.ServerLoggedInLeft();  // a safety option may end the move
}

void ClientServer::Disconnected(quint64 connectionId) {
  if (Find(connectionId) == nullptr) return;  // closed by the host already
  End(connectionId);
  host_.ServerLog("ServerSocketClientDisconnect");
  Listen(port_);
}

void ClientServer::Drop(quint64 connectionId, const std::string& why) {
  End(connectionId);
  host_.ServerLog(why);
  Listen(port_);
}

void ClientServer::SocketError(const QString& message) { host_.ServerError(Latin1Bytes(message)); }

// ---- Texts ----

void ClientServer::Serve(quint64 connectionId) {
  // Looked up anew each round: handling a text may close a connection.
  while (Connection* connection = Find(connectionId)) {
    if (!connection->checking && !connection->pending.empty()) {
      const std::string text = std::move(connection->pending.front());
      connection->pending.pop_front();
      HandleText(connectionId, text);
    } else if (!ReadOne(*connection)) {
      return;  // also while a check runs: what it sends is kept, up to kMaxPendingTexts
    }
  }
}

bool ClientServer::ReadOne(Connection& connection) {
  QTcpSocket* socket = connection.socket;
  if (!connection.Authorized) {
    // Its attempts wait for their answers; so does what it sends next (read when they
    // are answered; until then its socket fills and the peer has to wait).
    if (connection.pending.size() >= kMaxPendingTexts) return false;
    // A password attempt is at most 255 bytes; this is no client trying to log in.
    if (socket->bytesAvailable() >= qint64(kPreLoginReadLimit)) {
      Drop(connection.id, "Verbindung von " + Latin1Bytes(connection.peer) +
                              " geschlossen: " + std::to_string(kPreLoginReadLimit) +
                              " Bytes oder mehr vor der Anmeldung");
      return false;
    }
  }
  QByteArray bytes = socket->readAll();  // everything available is one message
  if (bytes.isEmpty()) return false;
  bytes.truncate(qsizetype(protocol::kMaxMessage));
  connection.pending.emplace_back(bytes.constData(), std::size_t(bytes.size()));
  return true;
}

void ClientServer::HandleText(quint64 connectionId, const std::string& text) {
  Connection* connection = Find(connectionId);
  if (connection == nullptr) return;
  if (connection->Authorized) {
    host_.ServerCommand(connectionId, text, loginSecret_.Is(text));
    return;
  }
  // A password attempt: never logged.
  connection->checking = true;
  const std::optional<bool> matches =
      passwordGate_.Check(connectionId, connection->peer, password_, text);
  if (matches) Answer(*connection, *matches, text);
}

void ClientServer::Answer(Connection& connection, bool matches, std::string_view attempt) {
  connection.checking = false;
  if (matches) {
    connection.Authorized = true;
    connection.loggedInAs = ++logins_;
    connection.socket->setReadBufferSize(0);  // a logged-in client is read whole
    loginSecret_.Remember(attempt);
  }
  // To the connection that tried, and to no other: a stranger learns nothing of another's
  // login, and the user's client sees its own answer.
  Send(connection.socket, matches ? login::kAccessGranted : login::kAccessDenied);
}

void ClientServer::Answered(quint64 connectionId, bool matches, const std::string& attempt) {
  if ((connectionId & kOtherAttempt) != 0) {
    const auto it = otherAttempts_.find(connectionId);
    if (it == otherAttempts_.end()) return;
    auto answer = std::move(it->second);
    otherAttempts_.erase(it);
    answer(matches);
    return;
  }
  Connection* connection = Find(connectionId);
  if (connection == nullptr) return;  // it closed while its attempt was checked
  Answer(*connection, matches, attempt);
  Serve(connectionId);  // what it sent meanwhile
}

// ---- Sending ----

bool ClientServer::HasClient() const { return Client() != nullptr; }

void ClientServer::Reply(quint64 connectionId, std::string_view text) {
  if (Connection* connection = Find(connectionId)) Send(connection->socket, text);
}

void ClientServer::SendToClient(std::string_view text) {
  if (const Connection* client = Client()) Send(client->socket, text);
}

void ClientServer::Send(QTcpSocket* socket, std::string_view text) {
  if (text.empty()) return;
  // A socket that has not yet taken the last text drops this one, as any unframed sender
  // does: replies to a peer that stops reading are not piled up in the host.
  if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0) return;
#if QT_CONFIG(ssl)
  // A TLS socket hands what it encrypted on to its own buffer at once: that is where the
  // texts of a peer that stops reading would pile up.
  if (const auto* tls = qobject_cast<const QSslSocket*>(socket); tls && tls->encryptedBytesToWrite() > 0)
    return;
#endif
  socket->write(text.data(), qint64(text.size()));
  socket->flush();  // now, not on the next turn of the event loop: replies are latency-bound
}

ClientServer::Connection* ClientServer::Find(quint64 connectionId) {
  for (Connection& connection : connections_)
    if (connection.id == connectionId) return &connection;
  return nullptr;
}

const ClientServer::Connection* ClientServer::Client() const {
  const Connection* client = nullptr;
  for (const Connection& connection : connections_)
    if (connection.Authorized && (client == nullptr || connection.loggedInAs < client->loggedInAs))
      client = &connection;
  return client;
}

// ---- Attempts of the host's other ports ----

void ClientServer::CheckOtherAttempt(quint64 attempt, const QString& peer, std::string text,
                                     std::function<void(bool)> answer) {
  const quint64 id = attempt | kOtherAttempt;
  otherAttempts_[id] = std::move(answer);
  if (const auto matches = passwordGate_.Check(id, peer, password_, std::move(text)))
    Answered(id, *matches, {});
}

void ClientServer::ForgetOtherAttempt(quint64 attempt) {
  passwordGate_.Forget(attempt | kOtherAttempt);
  otherAttempts_.erase(attempt | kOtherAttempt);
}

std::vector<ClientServer::Peer> ClientServer::Peers() const {
  std::vector<Peer> peers;
  for (const Connection& connection : connections_)
    if (connection.Authorized) peers.push_back({connection.peer, true});
  for (const Connection& connection : connections_)
    if (!connection.Authorized) peers.push_back({connection.peer, false});
  return peers;
}

QString ClientServer::ClientPeer() const {
  const Connection* client = Client();
  return client != nullptr ? client->peer : QString();
}
