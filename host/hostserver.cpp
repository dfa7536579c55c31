// The host window's server: listening, the connections it accepts, what it reads from
// them and sends to the client. What a connection's texts do is in hostsession.cpp.
#include <QHostAddress>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

#include "acceptpause.h"
#include "deadpeer.h"
#include "descriptorroom.h"
#include "hostdialogs.h"
#include "hostmain.h"
#include "latin1.h"
#include "motinter.h"
#include "peeraddress.h"
#include "protocol.h"

// ---- Server ----

void TMotorForm::CreateServer() {
  ServerSocket = new QTcpServer(this);
  connect(ServerSocket, &QTcpServer::newConnection, this, &TMotorForm::ServerNewConnection);
  acceptPause_ = new AcceptPause(ServerSocket, [this](const QString& error) {
    ReportSocketError(QStringLiteral("Kann keine Verbindung annehmen: ") + error);
  });
}

void TMotorForm::Listen() {
  if (!ServerSocket->isListening()) {
    // A port beyond 16 bits would otherwise be cut to some other port without a word.
    const bool portValid = port_ >= 0 && port_ <= 65535;
    if (!portValid || !ServerSocket->listen(QHostAddress::Any, quint16(port_))) {
      // The menu must not claim a server that is not there; choosing the item again retries.
      ListenItem->setChecked(false);
      ReportSocketError(portValid ? ServerSocket->errorString()
                                  : QStringLiteral("The port %1 is out of range").arg(port_));
      return;
    }
    // Each connection takes a descriptor; an accept refused for want of one would leave
    // the server spinning on the connection it cannot take.
    const int room = DescriptorsLeft() - kSpareDescriptors;
    connectionCap_ = std::clamp<std::size_t>(std::size_t(std::max(room, 1)), 1, kMaxConnections);
    acceptPause_->Watch();
    if (port_ == 0) {
      // The system chose the port: nobody could reach the host without being told which.
      const int bound = ServerSocket->serverPort();
      WriteLn("PORT=0: lausche auf Port " + std::to_string(bound));
      ShowPort(bound);
    }
  }
  statusPanels_[0]->setText(QStringLiteral("Listening..."));
}

int TMotorForm::ListeningPort() const {
  return ServerSocket->isListening() ? ServerSocket->serverPort() : 0;
}

void TMotorForm::CloseConnection(Connection& connection) {
  // Its signals go first: a connection closed here raises no disconnect handling.
  disconnect(connection.socket, nullptr, this, nullptr);
  connection.socket->abort();
  connection.socket->deleteLater();  // it may be the one whose event is running
  connection.socket = nullptr;
  passwordGate_.Forget(connection.id);
}

void TMotorForm::StopServer() {
  for (Connection& connection : connections_) CloseConnection(connection);
  connections_.clear();
  acceptPause_->Cancel();
  if (ServerSocket->isListening()) ServerSocket->close();
}

void TMotorForm::ListenItemClick() {
  if (ListenItem->isChecked()) {
    Listen();
  } else {
    StopServer();
    statusPanels_[0]->clear();
  }
}

void TMotorForm::Disconnect1Click() {
  WriteLn("Disconnect clicked");
  ListenItem->trigger();
}

void TMotorForm::Exit1Click() {
  StopServer();
  close();
}

void TMotorForm::ServerNewConnection() {
  while (QTcpSocket* socket = ServerSocket->nextPendingConnection()) {
    acceptPause_->Accepted();
    if (connections_.size() >= connectionCap_ || !RoomForAnother(connections_.size())) {
      // The next one is closed at once, without a word; said once until there is room.
      socket->abort();
      socket->deleteLater();
      if (!refusingLogged_)
        WriteLn("Verbindung abgewiesen: schon " + std::to_string(connections_.size()) +
                " Verbindungen offen");
      refusingLogged_ = true;
      continue;
    }
    // Small texts go out at once: Nagle's wait would delay a reply and merge it with the
    // report right behind it into one text, which the client cannot tell apart.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Until it logs in, a connection is read at most this much per turn.
    socket->setReadBufferSize(qint64(kPreLoginReadLimit));
    // A move that must end when its client goes must also see a client that vanished.
    if (motinter::StopOnDisconnect.load()) deadpeer::Watch(*socket);
    Connection connection;
    connection.socket = socket;
    connection.id = nextConnectionId_++;
    // Taken now: the socket forgets its peer once the connection closes, and what is
    // still pending of it must count under its own address.
    connection.peer = PeerAddressText(socket->peerAddress());
    const quint64 id = connection.id;
    connect(socket, &QTcpSocket::readyRead, this, [this, id] { ServerSocketClientRead(id); });
    // Queued: a send may find the peer gone while a text is still being handled.
    connect(socket, &QTcpSocket::disconnected, this,
            [this, id] { ServerSocketClientDisconnect(id); }, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError error) {
              // A client closing or resetting its end is how a session ends, not a fault.
              if (error != QAbstractSocket::RemoteHostClosedError)
                ReportSocketError(socket->errorString());
            });
    connections_.push_back(std::move(connection));
    ServerSocketClientConnect();
    ServerSocketAccept(connections_.back());
  }
}

void TMotorForm::ServerSocketClientConnect() { ClrScr(); }

void TMotorForm::ServerSocketAccept(const Connection& connection) {
  statusPanels_[0]->setText(QStringLiteral("Connected to: ") + connection.peer);
}

void TMotorForm::EndConnection(quint64 connectionId) {
  const auto it =
      std::find_if(connections_.begin(), connections_.end(),
                   [connectionId](const Connection& c) { return c.id == connectionId; });
  if (it == connections_.end()) return;
  if (it->Authorized) motinter::LoggedInClientLeft();  // a safety option may end the move
  CloseConnection(*it);
  connections_.erase(it);  // its login ends with it
  if (connections_.size() < connectionCap_) refusingLogged_ = false;
}

void TMotorForm::ServerSocketClientDisconnect(quint64 connectionId) {
  if (FindConnection(connectionId) == nullptr) return;  // closed by the host already
  EndConnection(connectionId);
  WriteLn("ServerSocketClientDisconnect");
  Listen();
}

void TMotorForm::DropConnection(quint64 connectionId, const std::string& why) {
  EndConnection(connectionId);
  WriteLn(why);
  Listen();
}

void TMotorForm::ReportSocketError(const QString& message) {
  const std::string text = Latin1Bytes(message);
  WriteLn(text);
  ShowErrorBox(this, text);
}

bool TMotorForm::ClientAuthorized() const {
  return !connections_.empty() && connections_.front().Authorized;
}

void TMotorForm::SendToClient(std::string_view text) {
  if (connections_.empty() || text.empty()) return;
  QTcpSocket* client = connections_.front().socket;
  // A socket that has not yet taken the last text drops this one, as any unframed sender
  // does: replies to a peer that stops reading are not piled up in the host.
  if (client->state() != QAbstractSocket::ConnectedState || client->bytesToWrite() > 0) return;
  client->write(text.data(), qint64(text.size()));
  client->flush();  // now, not on the next turn of the event loop: replies are latency-bound
}

TMotorForm::Connection* TMotorForm::FindConnection(quint64 connectionId) {
  for (Connection& connection : connections_)
    if (connection.id == connectionId) return &connection;
  return nullptr;
}

void TMotorForm::ServerSocketClientRead(quint64 connectionId) {
  Connection* connection = FindConnection(connectionId);
  if (connection == nullptr) return;
  QTcpSocket* socket = connection->socket;
  if (!connection->Authorized) {
    // Its attempts wait for their answers; so does what it sends next (read when they
    // are answered; until then its socket fills and the peer has to wait).
    if (connection->pending.size() >= kMaxPendingTexts) return;
    // A password attempt is at most 255 bytes; this is no client trying to log in.
    if (socket->bytesAvailable() >= qint64(kPreLoginReadLimit)) {
      DropConnection(connectionId, "Verbindung von " + Latin1Bytes(connection->peer) +
                                       " geschlossen: " + std::to_string(kPreLoginReadLimit) +
                                       " Bytes oder mehr vor der Anmeldung");
      return;
    }
  }
  QByteArray bytes = socket->readAll();  // everything available is one message
  if (bytes.isEmpty()) return;
  bytes.truncate(qsizetype(protocol::kMaxMessage));
  const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
  if (connection->checking || !connection->pending.empty()) {
    connection->pending.emplace_back(text);
    ProcessPending(connectionId);
  } else {
    ClientText(connectionId, text);
  }
}
