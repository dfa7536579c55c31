/*
 * Accepts rotator clients and moves bytes between each socket and its session. Accept builds a
 * connection, Serve reads one portion, feeds it to the session and writes the replies, then
 * arranges its own next call: through the event loop when more bytes are buffered, or through a
 * timer when the session left input untaken. Deferred calls carry the socket and look its
 * connection up again, because Forget or Close may have removed it meanwhile.
 */
#include "rotatorserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "acceptpause.h"
#include "descriptorroom.h"
#include "peeraddress.h"

RotatorServer::RotatorServer(const rotator::RotatorSettings& settings,
                             std::function<void(const std::string&)> log, QObject* parent)
    : QObject(parent), settings_(settings), log_(std::move(log)) {
  setObjectName(QStringLiteral("RotatorServer"));
  // Although it is a member, this is no double delete: server_ is destroyed before the QObject
  // base deletes children, and leaves the child list then.
  server_.setParent(this);  // found among the window's objects, like the host's own server
  connect(&server_, &QTcpServer::newConnection, this, &RotatorServer::Accept);
  acceptPause_ = new AcceptPause(&server_, [this](const QString& error) {
    log_("Rotator: kann keine Verbindung annehmen: " + error.toStdString());
  });
}

RotatorServer::~RotatorServer() { Close(); }

bool RotatorServer::Start() {
  const std::string where =
      "Rotator-Port " + std::to_string(settings_.port) + " auf " + settings_.address;
  QHostAddress address;
  if (!address.setAddress(QString::fromStdString(settings_.address))) {
    log_(where + ": Adresse ung\xFCltig");
    return false;
  }
  // Tested before the cast to quint16, which would wrap 70069 to 4533; port 0 would let the system
  // pick one.
  if (settings_.port < 1 || settings_.port > 65535) {
    log_(where + ": Port ung\xFCltig");
    return false;
  }
  if (!server_.listen(address, quint16(settings_.port))) {
    log_(where + ": " + server_.errorString().toStdString());
    return false;
  }
  acceptPause_->Watch();
  log_(where);
  emit ConnectionsChanged();
  return true;
}

void RotatorServer::Close() {
  for (auto& connection : connections_) {
    // Unhooked first, because abort() emits disconnected and would queue a Forget for every
    // socket.
    connection->socket->disconnect(this);
    connection->socket->abort();
    connection->socket->deleteLater();
  }
  connections_.clear();
  acceptPause_->Cancel();
  server_.close();
}

QString RotatorServer::Summary() const {
  QString text = QStringLiteral("Rotator %1:%2: %3 verbunden")
                     .arg(QString::fromStdString(settings_.address))
                     .arg(settings_.port)
                     .arg(connections_.size());
  if (refused_ > 0) text += QStringLiteral(", %1 abgewiesen").arg(refused_);
  return text;
}

void RotatorServer::Accept() {
  // One newConnection signal can stand for several waiting clients, so the queue is emptied.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    acceptPause_->Accepted();
    const std::string peer = PeerAddressText(socket->peerAddress()).toStdString();
    if (ConnectionCount() >= kMaxConnections || !RoomForAnother(std::size_t(ConnectionCount()))) {
      socket->write("RPRT -14\n");
      socket->disconnectFromHost();
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      // If the socket ended before the connect above, its disconnected signal has passed and
      // nobody else would delete it. A second deleteLater does no harm.
      if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
      ++refused_;
      // The timer is invalid until the first refusal, which is therefore logged at once; refused_
      // counts the silent ones too.
      if (!lastRefusalLog_.isValid() || lastRefusalLog_.elapsed() > 60000) {
        lastRefusalLog_.start();
        log_("Rotator: " + peer + " abgewiesen, schon " + std::to_string(ConnectionCount()) +
             " Verbindungen");
      }
      emit ConnectionsChanged();
      continue;
    }
    // Taken over from server_, which would otherwise own the socket as its child.
    socket->setParent(this);
    socket->setReadBufferSize(kReadBuffer);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    connection->backend = std::make_unique<rotator::MotorRotator>(settings_);
    connection->backend->SetActionObserver(
        [this, peer](const std::string& action) { log_("Rotator " + peer + ": " + action); });
    // The session works on the backend, so Connection declares the backend first and the session
    // is destroyed before it.
    connection->session = std::make_unique<rotator::RotatorSession>(*connection->backend);
    connection->peer = peer;
    connections_.push_back(std::move(connection));
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
    // Queued: a write can find the peer gone and end the socket inside Serve, which must
    // not lose its connection under it.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Forget(socket); },
            Qt::QueuedConnection);
    emit ConnectionsChanged();
    // Bytes that came before readyRead was connected raise no signal of their own.
    if (socket->bytesAvailable() > 0) Serve(socket);
  }
}

RotatorServer::Connection* RotatorServer::Find(QTcpSocket* socket) {
  for (auto& connection : connections_)
    if (connection->socket == socket) return connection.get();
  return nullptr;
}

void RotatorServer::Serve(QTcpSocket* socket) {
  Connection* connection = Find(socket);
  // While the budget is spent, new input waits for the timer like the untaken rest.
  if (connection == nullptr || connection->session->Closed() || connection->resumeTimed) return;
  std::string& input = connection->untaken;
  // Nothing is read while untaken input remains, so untaken never exceeds kReadPerTurn.
  if (input.empty()) {
    char buffer[kReadPerTurn];
    const qint64 got = socket->read(buffer, sizeof buffer);
    if (got > 0) input.assign(buffer, std::size_t(got));
  }
  if (!input.empty()) {
    std::string reply;
    // Feed returns how many bytes it took. If it takes 300 of 1024, the other 724 stay at the
    // front for the next window.
    input.erase(0, connection->session->Feed(input, reply, std::chrono::steady_clock::now()));
    if (!reply.empty()) {
      // All replies of this turn in one write: a tracking client reads each with one recv.
      socket->write(reply.data(), qint64(reply.size()));
      socket->flush();
    }
  }
  if (connection->session->Closed()) {
    socket->disconnectFromHost();  // after what is still to be sent
    return;
  }
  if (socket->bytesToWrite() > kMaxUnsent) {
    log_("Rotator " + connection->peer + ": liest nicht, getrennt");
    // Drops the unsent replies, unlike disconnectFromHost. The connection stays valid until the
    // queued Forget runs.
    socket->abort();
    return;
  }
  // Untaken input means the budget is spent and must wait for the timer; bytes still in the socket
  // only need another turn, for which no new readyRead may come.
  if (!input.empty())
    ResumeInNextWindow(*connection);
  else if (socket->bytesAvailable() > 0)
    QueueTurn(*connection);
}

void RotatorServer::QueueTurn(Connection& connection) {
  // readyRead can call Serve before the queued turn runs; the flag keeps a second turn from piling
  // up.
  if (connection.turnQueued) return;
  connection.turnQueued = true;
  QPointer<QTcpSocket> socket = connection.socket;
  QMetaObject::invokeMethod(
      this,
      [this, socket] {
        // The guarded pointer turns null when the socket is deleted; a raw one might match a newer
        // socket at the same address.
        if (socket.isNull()) return;
        if (Connection* c = Find(socket)) c->turnQueued = false;
        Serve(socket);
      },
      Qt::QueuedConnection);
}

void RotatorServer::ResumeInNextWindow(Connection& connection) {
  connection.resumeTimed = true;
  // Rounded up so that the timer does not fire before the window opens: 12.3 ms becomes 13. A
  // moment already past gives a negative wait, raised to 0 below.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
      connection.session->ResumeAt() - std::chrono::steady_clock::now());
  QPointer<QTcpSocket> socket = connection.socket;
  QTimer::singleShot(std::max(wait, std::chrono::milliseconds(0)), Qt::PreciseTimer, this,
                     [this, socket] {
                       if (socket.isNull()) return;
                       // Cleared before Serve, which returns at once while it is set.
                       if (Connection* c = Find(socket)) c->resumeTimed = false;
                       Serve(socket);
                     });
}

void RotatorServer::Forget(QTcpSocket* socket) {
  const auto it = std::find_if(connections_.begin(), connections_.end(),
                               [socket](const auto& c) { return c->socket == socket; });
  // Close may have emptied the list before this queued call arrives.
  if (it == connections_.end()) return;
  connections_.erase(it);
  socket->deleteLater();
  emit ConnectionsChanged();
}
